#include "client/app/stand_in_screen.h"

#include <cstring>

#include "client/sessions/game_session.h"
#include "engine/entity/entity.h"
#include "engine/platform/log.h"

StandInScreen::StandInScreen(const char* description, GameSession* session) : m_session(session) {
  if (!StartLoading("client.pak", description)) {
    PLOG_ERROR("Cannot start loading '%s'.", description);
  }
}

StandInScreen::~StandInScreen() { delete m_session; }

void StandInScreen::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (strcmp(name, "fade_out") == 0) {
    Entity* fader = FindEntity("fader");
    if (!fader || !fader->EnterState("fade_out", true)) {
      PLOG_ERROR("Screen '%s' has no fader with a 'fade_out' state.", GetName().c_str());
    }
    return;
  }
  Scene::ProcessMessage(name, arguments, sender);
}
