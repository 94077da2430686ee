/*
 * Keeps one loadout per hero in a map keyed by hero id, plus the id of the selected hero, and
 * moves both between JSON and memory. Load, Reset and a successful LoadFromJson give every hero of
 * the play material an entry and select one of them if there are any, so g_playMaterialDB must be
 * filled first. LoadFromJson checks hero ids and the shape of each field; Validate is a separate
 * call that tests the ids against ownership, hero restrictions and perk levels. Save writes
 * ToJsonText, while ToJson puts the same fields into a JSON value.
 */
#include "client/app/hero_configs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/support/json.h"
#include "game/play_material_db.h"
#include "game/player_config.h"

namespace {

// Ids are written escaped: an id holding a quote or a backslash must not
// break the file. Ordinary ids come out exactly as they are.
void AppendQuoted(std::string& out, const std::string& text) {
  // Relies on write adding to the end of `out`, since ToJsonText builds the whole file on one
  // string.
  JsonValue value;
  value.setString(std::string_view(text));
  value.write(out);
}

int32_t TrinketSlotsTaken(const Item* item) { return item != nullptr ? item->disableSlots : 0; }

// Portraits are numbered with two digits in their file names.
constexpr int64_t kMaxPortraitIndex = 99;
// Longer than any id the play material holds; longer ones are refused whole.
constexpr size_t kMaxIdLength = 128;

// An id is a string of a sane length, or missing (empty). Whether it names
// anything is for Validate to say.
bool IsIdOrEmpty(const JsonValue& value) {
  if (value.type() == JsonValue::Type_Null) return true;
  return value.type() == JsonValue::Type_String && value.stringValue().size() <= kMaxIdLength;
}

void RefuseField(const std::string& heroId, const char* field, const JsonValue& value) {
  std::string text;
  value.write(text);
  // A refused value can be very long, so the log gets its first 64 bytes and three dots.
  if (text.size() > 64) text = text.substr(0, 64) + "...";
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  PLOG_WARNING("Refusing the '%s' of the loadout of hero '%s': '%s'; using the default.", field,
               heroId.c_str(), text.c_str());
}

}  // namespace

void HeroConfig::FromPlayerConfig(const PlayerConfig& config) {
  heroId = config.hero;
  for (int i = 0; i < kSlots; ++i) items[i] = config.items[i];
  perk = config.perk;
  cosmetic = config.cosmetic;
  portraitIndex = config.portraitIndex;
}

std::string PerkStatKey(const std::string& perkId) { return "perk_" + perkId; }

std::string HeroConfigs::FileName(uint32_t index) {
  char name[64];
  // The longest name, for index 4294967295, has 27 characters and fits with room to spare.
  snprintf(name, sizeof(name), "hero_config_%u.json", index);
  return name;
}

void HeroConfigs::SetDefaults(HeroConfig& config, const Deck& hero) {
  // The package may name more than the four slots; the loader refuses fewer.
  PCHECK(hero.defaultItems.size() >= HeroConfig::kSlots);
  config.heroId = hero.id;
  for (int i = 0; i < HeroConfig::kSlots; ++i) config.items[i] = hero.defaultItems[i];
  // A caller that wants to keep a perk must set it after this call, as LoadFromJson does.
  config.perk.clear();
}

void HeroConfigs::AddMissingHeroes() {
  for (const auto& deck : g_playMaterialDB.decks) {
    HeroConfig& config = m_configs[deck->id];
    // A new map entry starts with an empty heroId, so the mismatch marks it as just created;
    // loaded entries keep their contents.
    if (config.heroId != deck->id) SetDefaults(config, *deck);
  }
}

void HeroConfigs::SelectFirstHero() {
  if (g_playMaterialDB.decks.empty()) {
    m_selectedHeroId.clear();
  } else {
    m_selectedHeroId = g_playMaterialDB.decks.front()->id;
  }
}

void HeroConfigs::Load(uint32_t index) {
  std::string name = FileName(index);
  if (PFileExists(name.c_str()) == 1) {
    Json json;
    // Text that parses but is not an object, such as an array, falls through to the defaults just
    // like a missing or broken file.
    if (json.parseFile(name.c_str()) && LoadFromJson(json)) return;
  }
  m_configs.clear();
  AddMissingHeroes();
  SelectFirstHero();
}

bool HeroConfigs::LoadFromJson(const JsonValue& value) {
  // Tested before anything is cleared, so a refused value leaves the current loadouts as they
  // were.
  if (value.type() != JsonValue::Type_Object) return false;
  m_configs.clear();
  m_selectedHeroId.clear();
  for (const auto& [name, member] : value.members()) {
    const std::string key(name);
    // The selection shares the object with the hero ids. It is checked only after the loop, so its
    // place among the members does not matter.
    if (key == "__selected") {
      m_selectedHeroId = member.asString();
      continue;
    }
    const Deck* hero = g_playMaterialDB.findHero(key);
    // An entry for a hero the play material lacks is dropped, and is then absent from the next
    // Save too.
    if (hero == nullptr) continue;
    HeroConfig& config = m_configs[key];
    config.heroId = key;
    // The file and the server's copy are both outside bytes: a field of the
    // wrong kind or out of range takes its default and is logged.
    const JsonValue& items = member.get("items");
    // All four slots are checked before one is copied. A list with a bad third id therefore gives
    // the hero its whole default set, not a mix of both.
    bool itemsValid = items.type() == JsonValue::Type_Array && items.size() == HeroConfig::kSlots;
    for (int i = 0; itemsValid && i < HeroConfig::kSlots; ++i) {
      itemsValid = IsIdOrEmpty(items.get(static_cast<size_t>(i)));
    }
    if (itemsValid) {
      for (int i = 0; i < HeroConfig::kSlots; ++i) {
        config.items[i] = items.get(static_cast<size_t>(i)).stringValue();
      }
    } else {
      // Missing is the ordinary way to ask for the defaults.
      if (items.type() != JsonValue::Type_Null) RefuseField(key, "items", items);
      // Must stay above the perk step: SetDefaults clears the perk, and a good perk should survive
      // a bad item list.
      SetDefaults(config, *hero);
    }
    const JsonValue& perk = member.get("perk");
    if (IsIdOrEmpty(perk)) {
      config.perk = perk.stringValue();
    } else {
      RefuseField(key, "perk", perk);
    }
    const JsonValue& cosmetic = member.get("cosmetic");
    if (IsIdOrEmpty(cosmetic)) {
      config.cosmetic = cosmetic.stringValue();
    } else {
      RefuseField(key, "cosmetic", cosmetic);
    }
    const JsonValue& portrait = member.get("portraitIndex");
    int64_t portraitIndex = 0;
    if (portrait.type() == JsonValue::Type_Int) {
      portraitIndex = portrait.asInt64();
    } else if (portrait.type() == JsonValue::Type_Float) {
      // A whole number written as 2.0 is still that number.
      double number = portrait.asFloat();
      // The value -1 means refused and fails the range test below: 2.0 becomes 2, while 2.5 and
      // 120.0 become -1. The size is tested before the cast because converting a double too large
      // for int64_t is undefined.
      portraitIndex = number == std::floor(number) && std::fabs(number) <= kMaxPortraitIndex
                          ? static_cast<int64_t>(number)
                          : -1;
    } else if (portrait.type() != JsonValue::Type_Null) {
      portraitIndex = -1;
    }
    // Integers meet their range test here, before the narrowing to uint32_t: 99 stays, 100 and -5
    // are refused and become 0.
    if (portraitIndex >= 0 && portraitIndex <= kMaxPortraitIndex) {
      config.portraitIndex = static_cast<uint32_t>(portraitIndex);
    } else {
      RefuseField(key, "portraitIndex", portrait);
      config.portraitIndex = 0;
    }
  }
  AddMissingHeroes();
  if (g_playMaterialDB.findHero(m_selectedHeroId) == nullptr) SelectFirstHero();
  return true;
}

void HeroConfigs::Validate(const std::set<std::string>& ownedItems, const JsonValue& accountStats,
                           const PortraitCheck& portraitExists) {
  for (auto& [key, config] : m_configs) {
    const Deck* hero = g_playMaterialDB.findHero(key);
    if (hero == nullptr) continue;
    std::string* slot = config.items;
    // The rules below take slot 2 as the first trinket, so a lone trinket in slot 3 moves forward.
    if (slot[2].empty() && !slot[3].empty()) slot[2].swap(slot[3]);

    int32_t freeTrinketSlots = 2;
    for (int i = 0; i < HeroConfig::kSlots; ++i) {
      if (slot[i].empty()) continue;
      const Item* item = g_playMaterialDB.findItem(slot[i]);
      // The null test has to come first, as the restriction test reads the item.
      if (item == nullptr || ownedItems.count(slot[i]) == 0 ||
          !matchesRestriction(item->heroes, hero->itemRestrictionCode, false)) {
        slot[i].clear();
      } else if (i < 2) {
        // Only hand items that passed the test take trinket room. A main hand with disableSlots 1
        // and an off hand with 0 leave 2 - 1 - 0 = 1.
        freeTrinketSlots -= item->disableSlots;
      }
    }

    if (!slot[2].empty() && slot[3] == slot[2]) slot[3].clear();
    // The loop may have emptied slot 2 and kept slot 3, so the gap is closed again: "" and B
    // become B and "".
    if (slot[2].empty() && !slot[3].empty()) slot[2].swap(slot[3]);

    const Item* first = slot[2].empty() ? nullptr : g_playMaterialDB.findItem(slot[2]);
    const Item* second = slot[3].empty() ? nullptr : g_playMaterialDB.findItem(slot[3]);
    // Two trinkets need both places free and neither may disable a slot. Otherwise the second one
    // goes and the first is judged alone below.
    if (second != nullptr &&
        (freeTrinketSlots < 2 || TrinketSlotsTaken(first) > 0 || TrinketSlotsTaken(second) > 0)) {
      slot[3].clear();
    }
    // A trinket that disables a slot needs two free places, an ordinary one needs one. With one
    // place left the ordinary trinket stays and the other is cleared.
    if (first != nullptr && freeTrinketSlots < (first->disableSlots > 0 ? 2 : 1)) slot[2].clear();

    // A loadout without a main hand is replaced whole. SetDefaults clears the perk as well, so the
    // perk step then has nothing to test.
    if (slot[0].empty()) SetDefaults(config, *hero);

    if (!config.perk.empty()) {
      const Perk* perk = g_playMaterialDB.findPerk(config.perk);
      int64_t level = 0;
      if (perk != nullptr) {
        level = accountStats.get(PerkStatKey(config.perk)).asInt64();
        // The upper bound decides the outcome only for a perk without levels: a statistic of 3 is
        // cut to 0 and the perk is cleared. An unknown perk keeps level 0 and goes the same way.
        level = std::clamp<int64_t>(level, 0, static_cast<int64_t>(perk->levels.size()));
      }
      if (level < 1) config.perk.clear();
    }

    if (!config.cosmetic.empty()) {
      const CosmeticItem* cosmetic = g_playMaterialDB.findCosmeticItem(config.cosmetic);
      if (cosmetic == nullptr || cosmetic->deck != key) {
        PLOG_WARNING("Dropping cosmetic '%s' from hero '%s': not one of its cosmetics.",
                     config.cosmetic.c_str(), key.c_str());
        config.cosmetic.clear();
      }
    }
    // Portrait 0 is the fallback and is not looked up, and an empty function skips the test. This
    // runs after the cosmetic step so that the check sees the cosmetic that remains.
    if (config.portraitIndex != 0 && portraitExists && !portraitExists(config)) {
      PLOG_WARNING("Hero '%s' has no portrait %u; showing its first.", key.c_str(),
                   config.portraitIndex);
      config.portraitIndex = 0;
    }
  }
}

void HeroConfigs::ToJson(JsonValue& target, bool withSelection) const {
  if (withSelection) target.member("__selected").setString(std::string_view(m_selectedHeroId));
  for (const auto& [key, config] : m_configs) {
    JsonValue& entry = target.member(key);
    JsonValue& items = entry.member("items");
    // Assigning a fresh array drops items already in the target, so filling the same body twice
    // still gives four.
    items = JsonValue(JsonValue::Type_Array);
    for (const std::string& item : config.items) {
      items.append(JsonValue::Type_String).setString(std::string_view(item));
    }
    entry.member("perk").setString(std::string_view(config.perk));
    entry.member("cosmetic").setString(std::string_view(config.cosmetic));
    entry.member("portraitIndex").setInt64(config.portraitIndex);
  }
}

// The file keeps the layout the client has always written (the odd tabs of
// the "cosmetic" and "portraitIndex" lines included), so files compare equal
// across versions.
std::string HeroConfigs::ToJsonText(bool withSelection) const {
  std::string out = "{\n";
  if (withSelection) {
    out += "    \"__selected\" : ";
    AppendQuoted(out, m_selectedHeroId);
    out += ",\n";
  }
  // Counted down so that the last entry gets no comma: with three heroes the tests see 2, 1 and 0.
  // The map walks its keys in sorted order, which keeps the text the same for the same loadouts.
  size_t remaining = m_configs.size();
  for (const auto& [key, config] : m_configs) {
    out += "    ";
    AppendQuoted(out, key);
    out += " : {\n        \"items\": [ ";
    for (int i = 0; i < HeroConfig::kSlots; ++i) {
      if (i > 0) out += ", ";
      AppendQuoted(out, config.items[i]);
    }
    out += " ],\n        \"perk\": ";
    AppendQuoted(out, config.perk);
    out += ",\n    \t\"cosmetic\": ";
    AppendQuoted(out, config.cosmetic);
    out += ",\n\t\"portraitIndex\": " + std::to_string(config.portraitIndex) + "\n    }";
    out += --remaining > 0 ? ",\n" : "\n";
  }
  out += "}\n";
  return out;
}

bool HeroConfigs::Save(uint32_t index) const {
  // Written beside the file and swapped in, so a failed write leaves the old
  // loadouts whole.
  std::string name = FileName(index);
  std::string temporary = name + ".tmp";
  FILE* file = POpenUserFilePrivate(temporary.c_str());
  if (file == nullptr) {
    PLOG_ERROR("Cannot open file '%s' for writing.", name.c_str());
    return false;
  }
  std::string text = ToJsonText(true);
  bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  // PCommitFile stands first so that it runs even after a short write; the temporary file replaces
  // the old one only when both succeeded.
  if (!PCommitFile(file) || !written || !PReplaceFile(name.c_str(), temporary.c_str())) {
    PLOG_ERROR("Cannot write file '%s'.", name.c_str());
    PDeleteFile(temporary.c_str());
    return false;
  }
  return true;
}

void HeroConfigs::Reset() {
  m_configs.clear();
  AddMissingHeroes();
  SelectFirstHero();
}

void HeroConfigs::SelectHero(const std::string& heroId) {
  // The caller must pass a hero of the play material; an id from outside has to be looked up
  // first.
  PCHECK(g_playMaterialDB.findHero(heroId) != nullptr);
  m_selectedHeroId = heroId;
}

HeroConfig& HeroConfigs::GetSelected() {
  HeroConfig& cfg = m_configs[m_selectedHeroId];
  // If a non-empty selected id has no loadout, operator[] above adds a blank one, whose empty
  // heroId fails this check.
  PCHECK(cfg.heroId == m_selectedHeroId);
  return cfg;
}

// The pointer goes stale when Load, LoadFromJson or Reset clears the map, so look it up again
// after those.
HeroConfig* HeroConfigs::Find(const std::string& heroId) {
  auto found = m_configs.find(heroId);
  return found != m_configs.end() ? &found->second : nullptr;
}

std::set<std::string> HeroConfigs::GetHeroItems(const std::string& heroId) const {
  std::set<std::string> items;
  auto found = m_configs.find(heroId);
  // A hero without an entry gives an empty set, while an empty slot of a known hero puts "" into
  // it.
  if (found != m_configs.end())
    items.insert(std::begin(found->second.items), std::end(found->second.items));
  return items;
}

std::set<std::string> HeroConfigs::GetAllEquippedItems() const {
  std::set<std::string> items;
  // An item carried by several heroes appears once in the set, and empty slots again show up as
  // "".
  for (const auto& [key, config] : m_configs) {
    items.insert(std::begin(config.items), std::end(config.items));
  }
  return items;
}
