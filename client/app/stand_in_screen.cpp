/*
 * Loads a scene from "client.pak" and fills in its texts once the XML is read: the build's version
 * and, with a session, the two players and their heroes. The screen owns the session and deletes
 * it at its end. Text entities that the description lacks are skipped.
 */
#include "client/app/stand_in_screen.h"

#include <cstring>
#include <string>

#include "client/sessions/game_session.h"
#include "engine/entity/entity.h"
#include "engine/platform/log.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"
#include "pellux_config.h"

StandInScreen::StandInScreen(const char* description, GameSession* session) : m_session(session) {
  if (!StartLoading("client.pak", description)) {
    PLOG_ERROR("Cannot start loading '%s'.", description);
  }
}

StandInScreen::~StandInScreen() { delete m_session; }

bool StandInScreen::LoadFromXML(XMLNode* element) {
  if (!Scene::LoadFromXML(element)) return false;
  if (auto* version = dynamic_cast<TextArea*>(FindEntity("version"))) {
    TextAreaBuffer text;
    text.Append("Version ");
    text.Append(kCorvelineVersionText);
    version->SetText(text);
  }
  if (!m_session) return true;
  const char* const kLabels[2] = {"player_side.label", "opponent_side.label"};
  for (int index = 0; index < 2; ++index) {
    auto* label = dynamic_cast<TextArea*>(FindEntity(kLabels[index]));
    if (!label) continue;
    const GamePlayerInfo& player = m_session->playerInfo(index);
    const Deck* hero = g_playMaterialDB.findHero(player.hero);
    TextAreaBuffer text;
    // Players are numbered from one: an unnamed player at index 0 reads "Player 1".
    text.AppendString(player.name.empty() ? "Player " + std::to_string(index + 1) : player.name);
    text.Append("\n");
    text.AppendCode(TextEscape_Style, 0);
    // A hero that the play material does not know is shown by its id.
    text.AppendString(hero ? hero->name : player.hero);
    text.AppendCode(TextEscape_ResetStyle);
    label->SetText(text);
  }
  return true;
}

void StandInScreen::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (strcmp(name, "fade_out") == 0) {
    Entity* fader = FindEntity("fader");
    // A fader that lacks the state is logged in the same way as a missing fader.
    if (!fader || !fader->EnterState("fade_out", true)) {
      PLOG_ERROR("Screen '%s' has no fader with a 'fade_out' state.", GetName().c_str());
    }
    return;
  }
  Scene::ProcessMessage(name, arguments, sender);
}
