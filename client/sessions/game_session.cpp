#include "client/sessions/game_session.h"

void GamePlayerInfo::assignConfig(const PlayerConfig& config) {
  hero = config.hero;
  for (int i = 0; i < PlayerConfig::kItemSlots; ++i) items[i] = config.items[i];
  perk = config.perk;
  cosmetic = config.cosmetic;
  portraitIndex = config.portraitIndex;
}

int32_t IntAccountStat(const PlayerConfig& config, const std::string& name, int32_t fallback) {
  for (const AccountStat& stat : config.accountStats) {
    if (stat.type == AccountStat::Type_Int && stat.name == name) return stat.intValue;
  }
  return fallback;
}
