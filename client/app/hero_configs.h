// Hero loadouts: what each hero of one local player carries into a duel (four
// item slots, a perk, a cosmetic and a portrait), and which hero is selected.
//
// The menu keeps two sets: index 0 for the signed-in player, kept in step
// with the web API, and index 1 for the second player of a tavern game, kept
// only in its file. The index is the number in the file name
// "hero_config_<index>.json" in the user folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

class Deck;
class JsonValue;
class PlayerConfig;

struct HeroConfig {
  static constexpr int kSlots = 4;

  std::string heroId;
  // Main hand, off hand, trinket 1, trinket 2; "" is an empty slot.
  std::string items[kSlots];
  std::string perk;
  std::string cosmetic;
  uint32_t portraitIndex = 0;

  // Shows a lobby opponent's loadout.
  void FromPlayerConfig(const PlayerConfig& config);
};

// The account statistic that holds the player's level of a perk.
std::string PerkStatKey(const std::string& perkId);

class HeroConfigs {
 public:
  // The file name of an index.
  static std::string FileName(uint32_t index);

  // Reads the file of that index (user folder, then install folder); any
  // trouble with it gives the defaults.
  void Load(uint32_t index);
  // Replaces everything from a JSON object; false, with nothing changed, for
  // any other value.
  bool LoadFromJson(const JsonValue& value);
  // Writes the file of that index whole; a file that cannot be written is
  // logged and the loadouts stay in memory (false).
  bool Save(uint32_t index) const;
  // Whether the hero of a loadout has the portrait it names.
  using PortraitCheck = std::function<bool(const HeroConfig&)>;
  // Repairs every loadout against what the player owns and has earned, and
  // against the play material and, with a check, the portraits shipped.
  void Validate(const std::set<std::string>& ownedItems, const JsonValue& accountStats,
                const PortraitCheck& portraitExists);
  // Adds the loadouts to a JSON object value (the upload body).
  void ToJson(JsonValue& target, bool withSelection) const;
  // The file text.
  std::string ToJsonText(bool withSelection) const;
  // A default loadout for every hero, the first one selected.
  void Reset();

  void SelectHero(const std::string& heroId);
  HeroConfig& GetSelected();
  const std::string& GetSelectedHeroId() const { return m_selectedHeroId; }
  std::set<std::string> GetHeroItems(const std::string& heroId) const;
  std::set<std::string> GetAllEquippedItems() const;
  const std::map<std::string, HeroConfig>& GetConfigs() const { return m_configs; }
  // Null for a hero without an entry.
  HeroConfig* Find(const std::string& heroId);

  // The hero's default items and no perk; the cosmetic and portrait stay.
  static void SetDefaults(HeroConfig& config, const Deck& hero);

 private:
  void AddMissingHeroes();
  void SelectFirstHero();

  std::map<std::string, HeroConfig> m_configs;
  std::string m_selectedHeroId;
};
