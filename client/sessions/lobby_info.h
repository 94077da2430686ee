// The client's picture of a private lobby on the matchmaker: both seats,
// their ready flags and the chat, kept up to date from the matchmaker's
// lobby-update and lobby-chat frames. The menus show it; it is copyable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LobbyUpdate;

struct ChatMessage {
  static constexpr uint32_t kSystemSender = 2;

  uint32_t sender = kSystemSender;  // 0 owner, 1 guest, 2 the system
  std::string name;                 // empty for the system
  std::string text;                 // ends with a newline
};

struct LobbyInfo {
  uint64_t lobbyId = 0;
  std::string lobbyName;
  std::string playerNames[2];    // owner, guest
  std::string playerConfigs[2];  // loadout texts; empty while the seat is free
  bool ready[2] = {false, false};
  uint32_t localIndex = 0;  // the receiving player's seat
  std::vector<ChatMessage> chat;
  bool unread = false;  // a chat line arrived since the menu last looked

  // A line from the system; marks the chat unread.
  void AddSystemMessage(const std::string& text);
  // A line from the player in `sender`'s seat (0 or 1); marks the chat unread.
  void AddPlayerMessage(uint32_t sender, const std::string& text);
  // Takes the matchmaker's new picture of the lobby and tells the chat who
  // joined, left or changed their ready flag, and when the countdown starts.
  void ApplyUpdate(const LobbyUpdate& update);
};
