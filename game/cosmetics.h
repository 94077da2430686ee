// Presentation and shop tables: hero skins, chat emotes, season reward items
// and store boxes. The rules scripts never read them.
#pragma once

#include <cstdint>
#include <string>

struct CosmeticItem {
  std::string id;
  std::string name;
  bool isDefault = false;
  int32_t portraitIndex = 0;
  // The hero the cosmetic belongs to.
  std::string deck;
  std::string blazon;
  std::string dirt;
  // Prefix of the card-token images ("_bg", "_back" and "_fg" follow).
  std::string token;
  std::string glow;
  std::string description;
};

struct Emote {
  std::string deck;
  // The kind by which feedback messages and the duel screen pick it.
  int32_t type = -1;
  std::string shortText;
  std::string longText;
};

struct SeasonRewardItem {
  std::string id;
  std::string starSprite;
  std::string starsState;
  std::string barSprite;
};

struct StoreBox {
  std::string name;
  std::string description;
  int32_t index = 0;
  int32_t purchasedCount = 0;
  int32_t bonusCount = 0;
  int32_t goldPrice = 0;
  int32_t price = 0;
  std::string chestType;
  std::string storeItemID;
};
