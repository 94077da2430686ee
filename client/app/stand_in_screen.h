// A small screen of "client.pak" that stands in for the menu or the duel
// screen until those exist: it shows its description, keeps the duel's
// session (which it deletes, as the duel screen will), and fades out when
// told "fade_out" by its description or a scripted message.
#pragma once

#include "engine/render/scene.h"

class GameSession;

class StandInScreen : public Scene {
 public:
  // Starts loading `description` from "client.pak"; takes `session` (may be null).
  StandInScreen(const char* description, GameSession* session);
  ~StandInScreen() override;

  // "fade_out": the entity "fader" enters its state "fade_out", which ends by
  // posting "fade_out_done" to "APP". Everything else goes to the script.
  void ProcessMessage(const char* name, const char* arguments, const char* sender) override;
  // "version" shows the build's version; with a session, "player_side.label"
  // and "opponent_side.label" name the two players and their heroes.
  bool LoadFromXML(XMLNode* element) override;

  GameSession* GetSession() const { return m_session; }

 private:
  GameSession* m_session;
};
