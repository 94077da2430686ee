// What the duel screen tells the next menu about the duel that just ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LastGameRecord {
  static constexpr int32_t kNoGame = 9;

  int32_t gameMode = kNoGame;                  // a GameMode; kNoGame when no duel is recorded
  int32_t result = 0;                          // 0 none, 1 victory, 2 defeat, 3 draw
  std::string upgradedPerkId;                  // the perk that gained a level; empty for none
  std::vector<std::string> completedQuestIds;  // daily quests, in order of completion

  LastGameRecord() { completedQuestIds.reserve(3); }
  void Clear() {
    gameMode = kNoGame;
    result = 0;
    upgradedPerkId.clear();
    completedQuestIds.clear();
  }
};
