#include "client/sessions/lobby_info.h"

#include "client/sessions/protocol.h"

void LobbyInfo::AddSystemMessage(const std::string& text) {
  chat.push_back({ChatMessage::kSystemSender, std::string(), text + "\n"});
  unread = true;
}

void LobbyInfo::AddPlayerMessage(uint32_t sender, const std::string& text) {
  chat.push_back({sender, sender < 2 ? playerNames[sender] : std::string(), text + "\n"});
  unread = true;
}

void LobbyInfo::ApplyUpdate(const LobbyUpdate& update) {
  // A guest arriving or leaving shows as its loadout text appearing or
  // disappearing; the old name is needed to say who left.
  const std::string oldGuestName = playerNames[1];
  const std::string oldGuestConfig = playerConfigs[1];
  const bool wasReady[2] = {ready[0], ready[1]};

  lobbyId = update.lobbyId;
  lobbyName = update.lobbyName;
  for (int i = 0; i < 2; ++i) {
    playerNames[i] = update.playerNames[i];
    playerConfigs[i] = update.playerConfigs[i];
    ready[i] = update.ready[i];
  }
  localIndex = update.localIndex;

  if (playerConfigs[1] != oldGuestConfig) {
    if (!oldGuestConfig.empty()) {
      AddSystemMessage(oldGuestName + " has left the lobby.");
    } else {
      AddSystemMessage(playerNames[1] + " has joined the lobby.");
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (ready[i] != wasReady[i]) {
      AddSystemMessage(playerNames[i] + (ready[i] ? " is ready." : " is not ready."));
    }
  }
  if (ready[0] && ready[1] && !(wasReady[0] && wasReady[1])) {
    AddSystemMessage("Both players are ready, starting the game countdown.");
  }
}
