/*
 * Binds the menu's hero sheets to their layout entities and keeps them in step with the loadouts
 * in the menu's m_heroConfigs. Bind has to run first, since the other methods use the entity
 * pointers it stores. A change by the player, such as another hero or perk, is written into the
 * selected loadout, and RefreshPlayerSheet then redraws the sheet, the perk boxes and the class
 * description from it. Drawing also corrects the loadout in place: portraits that fail to load,
 * unknown items and perks without a level are dropped from it. UploadHeroConfigs validates and
 * saves the result, and sends loadout list 0 to the server.
 */
#include "client/menu/character_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/app/item_frame.h"
#include "client/app/perk_text.h"
#include "client/duel/card_visual.h"
#include "client/menu/arena_menu.h"
#include "client/menu/inventory.h"
#include "client/menu/lobby_menu.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "client/menu/solo_play_menu.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/radio_group.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"

namespace {

// The slot labels' size at the sheet's full scale: 36 units draw capitals
// 12 pixels high in a 1280 x 720 window.
constexpr float kSlotLabelSize = 36.0f;
// The worn items' names while customising, at the sheet's full scale.
constexpr float kItemNameSize = 26.0f;
// The equipment title's and the Inventory button's size on the full-size sheet.
constexpr uint32_t kSheetHeadingSize = 36;

}  // namespace

// ---- Binding ---------------------------------------------------------------------

void CharacterSheet::BindSheet(Sheet& sheet, Entity* root) {
  // Fills one Sheet from the layout under root. It touches no member of the class, so the same
  // code can bind any sheet whose layout has these child names.
  sheet.root = root;
  sheet.portraitRoot = RequireChild(root, "portrait_root", "portraitRoot");
  sheet.equipmentGrp = RequireChild(root, "character_sheet_equipment", "equipmentGrp");
  sheet.classSelectorsRoot =
      RequireChild(root, "character_sheet_class_selector", "classSelectorsRoot");
  sheet.classSelectorArrows[0] =
      RequireChild(sheet.classSelectorsRoot, "class_prev_button", "classSelectorArrows[0]");
  sheet.classSelectorArrows[1] =
      RequireChild(sheet.classSelectorsRoot, "class_next_button", "classSelectorArrows[1]");
  sheet.classLogo = RequireChild<Sprite>(sheet.classSelectorsRoot, "class_logo", "classLogo");
  sheet.lockedStateContainer =
      RequireChild(sheet.equipmentGrp, "class_lock_container", "lockedStateContainer");
  Entity* items = RequireChild(sheet.equipmentGrp, "items", "items");
  sheet.equipmentTitle = RequireChild<TextArea>(items, "equipment_title", "equipmentTitle");
  sheet.craftMessage = RequireChild<TextArea>(items, "craft_message", "craftMessage");
  for (int i = 0; i < kSlots; ++i) {
    char name[32];
    // The children of a slot are numbered from 0, as in item_0, item_name_0, slot_name_0 and
    // forge_item_0 for the first slot. The perk boxes and class perk icons bound further down
    // count from 1.
    snprintf(name, sizeof(name), "item_%d", i);
    sheet.items[i] = RequireChild<ItemFrame>(items, name, "items[i]");
    snprintf(name, sizeof(name), "item_name_%d", i);
    sheet.itemNames[i] = RequireChild<TextArea>(items, name, "itemNames[i]");
    snprintf(name, sizeof(name), "slot_name_%d", i);
    sheet.slotNames[i] = RequireChild<TextArea>(items, name, "slotNames[i]");
    snprintf(name, sizeof(name), "forge_item_%d", i);
    sheet.forgeItems[i] = RequireChild(items, name, "forgeItems[i]");
    // The sheet starts in its plain view, with slot labels shown and item names and forge items
    // hidden. SetSheetEquipmentMode switches the same entities later, so the two must agree on
    // what the plain view is.
    sheet.items[i]->SetVisible(true);
    sheet.items[i]->SetDisplayMode(0);
    sheet.itemNames[i]->SetVisible(false);
    sheet.forgeItems[i]->SetVisible(false);
    sheet.slotNames[i]->SetVisible(true);
  }
  sheet.perkIconRoot = RequireChild(sheet.equipmentGrp, "perk_icon", "perkIcon");
  sheet.perkIcon.Init(sheet.perkIconRoot);
  sheet.ready = RequireChild(sheet.equipmentGrp, "ready", "ready");
  // Both texts are optional. A layout that lacks one, or has a child of another type under that
  // name, leaves the pointer null, and ShowHeroOnSheet tests it before each use.
  sheet.heroName = dynamic_cast<TextArea*>(sheet.classSelectorsRoot->FindChild("hero_name"));
  sheet.perkName = dynamic_cast<TextArea*>(sheet.equipmentGrp->FindChild("perk_name"));
  // Heroes are never locked here.
  sheet.lockedStateContainer->SetVisible(false);
  sheet.craftMessage->SetVisible(false);
  sheet.equipmentTitle->SetVisible(true);
}

// With full false, just the root, selection and contents are looked up and the other pointers keep
// their initial values. Such a box must not be passed to ShowPerkBox, which writes to all of them.
void CharacterSheet::BindPerkBox(PerkBox& box, Entity* root, bool full) {
  box.root = root;
  box.selection = RequireChild(root, "selection", "box.selection");
  box.contents = RequireChild(root, "contents", "box.contents");
  if (!full) return;
  box.name = RequireChild<TextArea>(box.contents, "name", "box.name");
  box.icon = RequireChild<Sprite>(box.contents, "icon", "box.icon");
  box.iconBorder = RequireChild<Sprite>(box.contents, "icon_border", "box.iconBorder");
  box.level = RequireChild<TextArea>(box.contents, "level", "box.level");
  box.description = RequireChild<TextArea>(box.contents, "description", "box.description");
  box.statName = RequireChild<TextArea>(box.contents, "stat_name", "box.statName");
  box.levelIndicator = RequireChild(box.contents, "level_indicator", "box.levelIndicator");
  for (int i = 0; i < kLevels; ++i) {
    // Threshold names count from 1 while the array counts from 0: statThresholds[0] is
    // "stat_threshold_1", the value of level 1.
    const std::string name = "stat_threshold_" + std::to_string(i + 1);
    box.statThresholds[i] =
        RequireChild<TextArea>(box.contents, name.c_str(), "box.statThresholds");
  }
}

// The menu must have set m_playerSheetRoot before this call, because everything here is looked up
// beneath it.
void CharacterSheet::Bind() {
  Entity* root = m_menu.m_playerSheetRoot;
  PCHECK(root != nullptr);
  BindSheet(m_player, root);
  m_modeButtons = RequireChild<RadioGroup>(root, "mode_buttons", "modeButtons");
  m_modeTitleBg = RequireChild(root, "mode_title_bg", "modeTitleBg");
  m_modeTitle = RequireChild<TextArea>(m_modeTitleBg, "title", "modeTitle");
  m_classDescGrp = RequireChild(root, "class_desc_grp", "classDescGrp");
  m_perksGrp = RequireChild(root, "perks_grp", "perksGrp");
  m_toggleClassDescButton = RequireChild(root, "toggle_class_desc_button", "toggleClassDescButton");
  m_toggleClassDescButton->SetVisible(false);
  m_customizeButton = RequireChild(root, "customize_button", "customizeButton");
  m_customizeButtonText =
      RequireChild<TextArea>(m_customizeButton, "new_items_text", "customizeButtonTextArea");
  m_appearanceButton = RequireChild(root, "appearance_button", "appearanceButton");
  m_orangeButton = RequireChild(root, "locked_button_orange", "orangeButton");
  m_greenButton = RequireChild(root, "locked_button_green", "greenButton");
  m_classDescText = RequireChild<TextArea>(m_classDescGrp, "class_desc_text", "classDescText");
  m_stateNameText = RequireChild<TextArea>(m_classDescGrp, "state_name_text", "stateNameText");
  // Optional, unlike its neighbours: ShowClassDescription skips the state text when this is null.
  m_stateDescText = dynamic_cast<TextArea*>(m_classDescGrp->FindChild("state_desc_text"));
  m_classDescStateRoot = RequireChild(m_classDescGrp, "special_state_root", "classDescStateRoot");
  m_classDescTokenBack =
      RequireChild<CardVisual>(m_classDescGrp, "token_back", "classDescTokenBack");
  for (int k = 0; k < kPerks; ++k) {
    const std::string name = "class_perk_" + std::to_string(k + 1);
    m_classPerkRoots[k] = RequireChild(m_classDescGrp, name.c_str(), "classPerkIcons");
    m_classPerkIcons[k].Init(m_classPerkRoots[k]);
  }
  // The header row is built like a perk box but shows no perk. It is bound into a local box just
  // long enough to hide its contents, and nothing keeps a pointer to it.
  PerkBox header;
  BindPerkBox(header, RequireChild(m_perksGrp, "perks_header", "perksHeader"), false);
  header.contents->SetVisible(false);
  for (int k = 0; k < kPerks; ++k) {
    const std::string name = "perk_" + std::to_string(k + 1);
    BindPerkBox(m_perkBoxes[k], RequireChild(m_perksGrp, name.c_str(), "perkBoxes"), true);
  }
}

// Returns null for a slot outside 0 to kSlots - 1, so callers have to test the result.
Entity* CharacterSheet::GetSlotEntity(int slot) const {
  return slot >= 0 && slot < kSlots ? m_player.items[slot] : nullptr;
}

// ---- Levels ---------------------------------------------------------------------------

int CharacterSheet::GetHeroLevel(const std::string& heroId) const {
  // The level is clamped to the range 1 to levels.size() - 1. With 11 entries in levels, a stat of
  // 0 or a missing stat gives 1, and a stat of 25 gives 10. An unknown hero always reads as level
  // 1, and the inner max keeps the upper bound at 1 when the list is empty.
  const Deck* deck = g_playMaterialDB.findHero(heroId);
  const int top = deck ? static_cast<int>(deck->levels.size()) - 1 : 1;
  const JsonValue& stat = m_menu.m_stats.get(heroId + "_level");
  const int64_t level = stat.type() == JsonValue::Type_Null ? 0 : stat.asInt64();
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(level, std::max(top, 1))));
}

// Unlike a hero's level, a perk's may be 0, which the rest of the code treats as locked, and the
// top is levels.size() itself. With five levels, a missing stat or -2 gives 0 and a stat of 7
// gives 5.
int CharacterSheet::GetPerkLevel(const Perk& perk) const {
  const JsonValue& stat = m_menu.m_stats.get(PerkStatKey(perk.id));
  const int64_t level = stat.type() == JsonValue::Type_Null ? 0 : stat.asInt64();
  return static_cast<int>(
      std::max<int64_t>(0, std::min<int64_t>(level, static_cast<int64_t>(perk.levels.size()))));
}

// ---- Showing a loadout -------------------------------------------------------------------

std::string CharacterSheet::PortraitFileName(const std::string& heroId, uint32_t portraitIndex) {
  // The id becomes part of a file name: only a known hero with a plain id.
  if (!g_playMaterialDB.findHero(heroId) || heroId.empty()) return "";
  // Lower-case letters, digits and underscores are the whole permitted set, so neither a path
  // separator nor a dot can get from an id into the file name. An empty result means refusal, and
  // callers test for it.
  for (char c : heroId) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return "";
  }
  char name[160];
  // The index is padded to two digits: hero "knight" with portrait 3 gives
  // "knight_menu_portrait_03.xml".
  snprintf(name, sizeof(name), "%s_menu_portrait_%02u.xml", heroId.c_str(), portraitIndex);
  return name;
}

HeroConfigs::PortraitCheck CharacterSheet::PortraitsIn(Package* package) {
  // The returned function keeps the bare package pointer, so the package has to outlive it. With a
  // null package, or for a hero PortraitFileName refuses, the answer is false.
  return [package](const HeroConfig& config) {
    const std::string file = PortraitFileName(config.heroId, config.portraitIndex);
    return !file.empty() && package != nullptr && package->Exists(file.c_str());
  };
}

// The config is taken by reference because showing it may correct it: a portrait that fails to
// load becomes 0, unknown items are cleared, and a perk without a level becomes "none". A
// perkLevel of -1 means the player's own level from the stats; any other value is used as given,
// for loadouts that are not the player's.
void CharacterSheet::ShowHeroOnSheet(Sheet& sheet, HeroConfig& config, int perkLevel) {
  const char* const kNoPerk = "No perk";
  const Deck* deck = g_playMaterialDB.findHero(config.heroId);
  if (sheet.heroName) SetPlainText(sheet.heroName, deck ? deck->name : config.heroId);
  const std::string file = PortraitFileName(config.heroId, config.portraitIndex);
  // Everything left from the hero shown before is emptied here, or the sheet would mix two
  // loadouts. The config itself is left unchanged on this path.
  if (file.empty()) {
    PLOG_ERROR("Not showing a loadout of an unknown hero.");
    sheet.portraitRoot->DeleteChildren();
    for (int i = 0; i < kSlots; ++i) {
      sheet.items[i]->SetEmpty(false);
      sheet.itemNames[i]->SetText("");
    }
    sheet.perkIcon.SetVisible(false);
    if (sheet.perkName) SetPlainText(sheet.perkName, kNoPerk);
    return;
  }
  // The portrait entity's name doubles as a record of what is loaded, such as "knight_2" for
  // portrait 2 of "knight". When it matches, the entity stays as it is, so a refresh after an item
  // or perk change does not reload the portrait.
  const std::string wanted = config.heroId + "_" + std::to_string(config.portraitIndex);
  const std::vector<Entity*>& children = sheet.portraitRoot->GetChildren();
  if (children.empty() || children.front()->GetName() != wanted) {
    sheet.portraitRoot->DeleteChildren();
    Entity* portrait = Entity::LoadFromFile(m_menu.GetPackage(), file.c_str(), &m_menu);
    if (!portrait && config.portraitIndex != 0) {
      // A portrait the install lacks: the hero's first one, and the loadout
      // forgets the missing one.
      PLOG_WARNING("Cannot show portrait '%s'; showing the hero's first.", file.c_str());
      config.portraitIndex = 0;
      portrait = Entity::LoadFromFile(m_menu.GetPackage(),
                                      PortraitFileName(config.heroId, 0).c_str(), &m_menu);
    }
    if (portrait) {
      sheet.portraitRoot->AddChild(portrait);
      // The name is built again instead of taken from wanted, since the fallback may have set the
      // index to 0. The next call then computes the same name and finds its portrait already in
      // place.
      portrait->SetName((config.heroId + "_" + std::to_string(config.portraitIndex)).c_str());
    } else {
      PLOG_ERROR("Cannot show a portrait of hero '%s'.", config.heroId.c_str());
    }
  }
  sheet.classLogo->SetBaseSlot(("class_logo_" + config.heroId).c_str());
  for (int i = 0; i < kSlots; ++i) {
    const Item* item =
        config.items[i].empty() ? nullptr : g_playMaterialDB.findItem(config.items[i]);
    if (item) {
      sheet.items[i]->SetItem(item, 1, -1, -1, item->charges, false, 100, true, false);
      SetPlainText(sheet.itemNames[i], item->name);
    } else {
      // This branch serves both an empty slot and an item id the database does not know; the
      // unknown id is cleared from the loadout below. If the slot is not available the label stays
      // empty, which also wipes the name of an item shown there earlier.
      const bool available = IsItemSlotAvailable(config, i);
      sheet.items[i]->SetEmpty(!available);
      config.items[i].clear();
      // While customising, an empty slot says which it is, dimmed: a player
      // sees where an item goes.
      TextAreaBuffer label;
      if (available) {
        const std::vector<unsigned char>& slotName = sheet.slotNames[i]->GetTextBytes();
        label.AppendCode(TextEscape_Color, 150, 150, 150, 255);
        label.AppendPlainUntrusted(reinterpret_cast<const char*>(slotName.data()), slotName.size());
      }
      sheet.itemNames[i]->SetText(label.bytes);
    }
  }
  bool showPerk = false;
  std::string perkText = kNoPerk;
  if (!config.perk.empty() && config.perk != "none") {
    // A lobby opponent's loadout comes from the server as it is.
    const Perk* perk = g_playMaterialDB.findPerk(config.perk);
    if (!perk) PLOG_WARNING("Not showing unknown perk '%s'.", config.perk.c_str());
    // An unknown perk counts as level 0 and so takes the same path as a locked one: the loadout's
    // perk becomes "none" and the icon is hidden. With perkLevel 3, the text is the perk's name
    // followed by "(level 3)".
    const int level = !perk ? 0 : perkLevel == -1 ? GetPerkLevel(*perk) : perkLevel;
    if (level <= 0) {
      config.perk = "none";
    } else {
      sheet.perkIcon.SetPerk(perk->id, level);
      showPerk = true;
      perkText = perk->name + "  (level " + std::to_string(level) + ")";
    }
  }
  sheet.perkIcon.SetVisible(showPerk);
  if (sheet.perkName) SetPlainText(sheet.perkName, perkText);
}

// ShowHeroOnSheet has to come before ShowPerkBoxes, as both may change config.perk. The first
// turns an unusable perk into "none"; the second finds no box matching that and clears it to an
// empty string. Both values mean no perk.
void CharacterSheet::RefreshPlayerSheet(int configIndex) {
  HeroConfigs& configs = m_menu.m_heroConfigs[configIndex];
  HeroConfig& config = configs.GetSelected();
  ShowHeroOnSheet(m_player, config, -1);
  ShowPerkBoxes(config);
  ShowClassDescription();
  const bool customizing = !m_menu.m_submenuStack.empty() &&
                           m_menu.m_submenuStack.back() == MenuScreen::Submenu_Customize;
  if (customizing) m_modeButtons->SetVisible(true);
  const Deck* deck = g_playMaterialDB.findHero(config.heroId);
  // The particle colours come from the hero's deck, so an unknown hero, which ShowHeroOnSheet
  // would merely show as an empty sheet, fails a check here at the latest.
  if (!deck) PFailedCheck("heroDeck", __FILE__, __LINE__);
  for (int i = 0; i < 4; ++i) m_particleColor[i] = deck->menuParticleColor[i];
  m_particleTransition = 0;
  m_customizeButtonText->SetText("INVENTORY");
  if (m_customizeButtonText->FindState("idle")) m_customizeButtonText->EnterState("idle", false);
  m_orangeButton->SetVisible(false);
  m_greenButton->SetVisible(false);
  m_menu.Coffers().UpdateCurrencyHeader();
}

void CharacterSheet::ShowPerkBoxes(HeroConfig& config) {
  const std::vector<Perk>& perks = g_playMaterialDB.perks;
  // Boxes and perks are paired by position, so the database must hold exactly as many perks as
  // there are boxes.
  if (perks.size() != kPerks) PFailedCheck("perks.size() == 3", __FILE__, __LINE__);
  bool anySelected = false;
  for (int k = 0; k < kPerks; ++k) {
    const int level = GetPerkLevel(perks[k]);
    // A perk at level 0 is not selected even if the loadout names it. As no other box can match
    // that id, the loadout's perk is then cleared after the loop.
    const bool selected = level > 0 && perks[k].id == config.perk;
    anySelected = anySelected || selected;
    ShowPerkBox(m_perkBoxes[k], perks[k], selected, config, level);
  }
  if (!anySelected) config.perk.clear();
}

void CharacterSheet::ShowPerkBox(PerkBox& box, const Perk& perk, bool selected,
                                 const HeroConfig& config, int level) {
  // The threshold loop below reads perk.levels[0] to perk.levels[kLevels - 1], so a shorter list
  // would be read past its end.
  if (perk.levels.size() != kLevels) PFailedCheck("perk.levels.size() == 5", __FILE__, __LINE__);
  box.selection->SetVisible(level > 0 && selected);
  box.iconBorder->SetBaseSlot(selected ? "perk_border_enabled" : "perk_border_disabled");
  box.icon->SetBaseSlot(("perk_icon_" + perk.id).c_str());
  box.icon->SetColorTransform(level <= 0 ? 0.0f : 1.0f, 1.0f, 1.0f);
  SetPlainText(box.name, perk.name);
  SetPlainText(box.statName, perk.statName);
  if (level <= 0) {
    box.levelIndicator->SetVisible(false);
  } else {
    box.levelIndicator->SetVisible(true);
    const std::string state = "level_" + std::to_string(level);
    // The state is entered only if the layout defines it; otherwise the indicator stays visible in
    // the state it had.
    if (box.levelIndicator->FindState(state.c_str())) {
      box.levelIndicator->EnterState(state.c_str(), true);
    }
  }
  for (int i = 0; i < kLevels; ++i) {
    TextArea* threshold = box.statThresholds[i];
    // Levels count from 1 and the array from 0, so level 3 highlights the entry at index 2. At
    // level 0 no entry is highlighted, and all get the regular style.
    const bool current = i + 1 == level;
    threshold->SetFontStyle(current ? FontStyle_Bold : FontStyle_Regular);
    threshold->SetFontSize(current ? 26 : 22);
    threshold->SetColor(current ? Vector4{0.314f, 1.0f, 0.314f, 1.0f}
                                : Vector4{0.5f, 0.792f, 0.925f, 1.0f});
    threshold->SetText(std::to_string(perk.levels[i].statVal).c_str());
  }
  // The boxes are reused on each refresh, so both branches set the same properties: style, size,
  // colour, stroke and description colour. Setting one in a single branch would let it linger when
  // a perk changes between locked and unlocked. A locked perk shows its unlock condition where the
  // level would be.
  if (level <= 0) {
    box.level->SetFontStyle(FontStyle_Regular);
    box.level->SetFontSize(22);
    box.level->SetColor({1, 1, 1, 1});
    box.level->SetStroke(false, {0, 0, 0, 1});
    SetPlainText(box.level, perk.unlockDescription);
    box.description->SetColor({0.7f, 0.7f, 0.7f, 1.0f});
  } else {
    box.level->SetFontStyle(FontStyle_Bold);
    box.level->SetFontSize(38);
    box.level->SetColor({1.0f, 0.66f, 0.0f, 1.0f});
    box.level->SetStroke(true, {0, 0, 0, 1});
    // One text area shows two looks: the digit takes the area's size 38 and orange colour, then
    // the escapes switch to white at size 26 for "/5". The escapes must therefore stand between
    // the two parts.
    TextAreaBuffer text;
    text.Append(std::to_string(level).c_str());
    text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
    text.AppendCode(TextEscape_Size, 26);
    text.Append("/5");
    box.level->SetText(text.bytes);
    box.description->SetColor({1, 1, 1, 1});
  }
  TextAreaBuffer description;
  BuildPerkDescription(description, perk, config.heroId, level);
  box.description->SetText(description.bytes);
}

// The sender may be a dotted path, of which the part after the last dot counts: a path ending in
// ".perk_2" gives index 1. Names such as "perks_header", and a null sender, do not start with
// "perk_" and are ignored. A suffix that is not a number reads as 0, gives index -1 and is refused
// with a log entry.
void CharacterSheet::TouchPerkBox(const char* sender) {
  std::string name = sender ? sender : "";
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  if (name.compare(0, 5, "perk_") != 0) return;
  const int index = atoi(name.c_str() + 5) - 1;
  const std::vector<Perk>& perks = g_playMaterialDB.perks;
  if (index < 0 || index >= static_cast<int>(perks.size())) {
    PLOG_ERROR("Invalid perk index %d", index);
    return;
  }
  if (GetPerkLevel(perks[index]) <= 0) return;
  HeroConfig& config = m_menu.m_heroConfigs[m_selectedHeroConfig].GetSelected();
  // Touching the selected perk again deselects it. The loadout changes in memory only;
  // UploadHeroConfigs is what validates and saves it.
  config.perk = config.perk == perks[index].id ? "" : perks[index].id;
  RefreshPlayerSheet(m_selectedHeroConfig);
}

void CharacterSheet::ShowPerkTooltip(const char* sender) {
  Entity* entity = sender ? m_menu.FindEntity(sender) : nullptr;
  // Walks from the sender up through its parents, so hovering any part nested in an icon counts as
  // hovering the icon. A null root matches nothing, because the walk ends before comparing a null
  // entity.
  auto within = [entity](Entity* root) {
    for (Entity* e = entity; e; e = e->GetParent()) {
      if (e == root) return true;
    }
    return false;
  };
  // The perk's description depends on the hero of the sheet that shows it.
  const PerkIcon* icon = nullptr;
  std::string heroId;
  SoloPlayMenu& solo = m_menu.m_soloPlay;
  if (entity && within(m_player.perkIconRoot)) {
    icon = &m_player.perkIcon;
    const bool customizing = !m_menu.m_submenuStack.empty() &&
                             m_menu.m_submenuStack.back() == MenuScreen::Submenu_Customize;
    // Outside customising the sheet is taken to show list 0. m_selectedHeroConfig may still hold
    // the index of the last customised list, so it is used only while that submenu is on top.
    heroId = m_menu.m_heroConfigs[customizing ? m_selectedHeroConfig : 0].GetSelectedHeroId();
  } else if (entity && within(solo.GetBotSheet().perkIconRoot)) {
    const BotConfig* bot = solo.SelectedBot();
    // Without a selected bot there is no hero to describe the perk for, so no tooltip is shown.
    if (!bot) return;
    icon = &solo.GetBotSheet().perkIcon;
    heroId = bot->deck;
  } else if (entity && within(solo.GetTavernSheet().perkIconRoot)) {
    icon = &solo.GetTavernSheet().perkIcon;
    heroId = m_menu.m_heroConfigs[1].GetSelectedHeroId();
  }
  // Reached without an icon only when none of the sheets matched. The hero is that of list 0, the
  // same one ShowClassDescription draws these icons for.
  for (int k = 0; k < kPerks && entity && !icon; ++k) {
    if (within(m_classPerkRoots[k])) {
      icon = &m_classPerkIcons[k];
      heroId = m_menu.m_heroConfigs[0].GetSelectedHeroId();
    }
  }
  // Beside the icon, as in the duel: placed over the icon it would take the
  // mouse that hovers the icon.
  if (icon) icon->ShowTooltip(m_menu.m_tooltipPopup, heroId, 0.0f);
}

// Moves the selection by step through the decks in database order. It neither redraws nor saves;
// SwitchHero does both as the open submenu requires.
void CharacterSheet::SelectNextHero(int configIndex, int step) {
  HeroConfigs& configs = m_menu.m_heroConfigs[configIndex];
  auto found = g_playMaterialDB.heroIndex.find(configs.GetSelectedHeroId());
  if (found == g_playMaterialDB.heroIndex.end()) PFailedCheck("heroDeck", __FILE__, __LINE__);
  const int count = static_cast<int>(g_playMaterialDB.decks.size());
  int next = found->second + step;
  // Wraps round at both ends: with five heroes, index 4 plus 1 becomes 0, and index 0 minus 1
  // becomes 4. The count is added or subtracted just once, so step must not be larger than the
  // number of heroes.
  if (next < 0) next += count;
  if (next >= count) next -= count;
  const Deck& deck = *g_playMaterialDB.decks[next];
  for (int i = 0; i < 4; ++i) m_particleColor[i] = deck.menuParticleColor[i];
  m_particleTransition = 0;
  configs.SelectHero(deck.id);
}

// The selector's root counts as within itself. A sheet that has not been bound has a null root and
// contains nothing.
bool CharacterSheet::IsWithinClassSelector(const Sheet& sheet, const Entity* sender) {
  if (!sheet.classSelectorsRoot) return false;
  for (const Entity* e = sender; e; e = e->GetParent()) {
    if (e == sheet.classSelectorsRoot) return true;
  }
  return false;
}

bool CharacterSheet::SwitchHero(const char* sender, int step) {
  Entity* entity = sender ? m_menu.FindEntity(sender) : nullptr;
  if (!entity) PFailedCheck("sender", __FILE__, __LINE__);
  Entity* parent = entity->GetParent();
  if (!parent) PFailedCheck("parent", __FILE__, __LINE__);
  if (!parent->GetParent()) PFailedCheck("grandparent", __FILE__, __LINE__);
  // False tells the caller that the sender is not in the player sheet's selector, and nothing has
  // been changed by then.
  if (!IsWithinClassSelector(m_player, entity)) return false;
  const std::vector<int32_t>& stack = m_menu.m_submenuStack;
  const int32_t top = stack.empty() ? -1 : stack.back();
  const bool customizing = top == MenuScreen::Submenu_Customize;
  const int index = customizing ? m_selectedHeroConfig : 0;
  SelectNextHero(index, step);
  // While customising, the inventory is refreshed for the new hero and no save is made here;
  // UploadHeroConfigs does that. On other screens the new choice in list 0 is saved at once.
  if (customizing) {
    m_menu.m_inventory.Refresh();
  } else {
    m_menu.m_heroConfigs[0].Save(0);
  }
  if (top == MenuScreen::Submenu_Practice) {
    // The practice screen starts over for the new hero: its sheet, its
    // progress and the stage it reaches.
    m_menu.m_soloPlay.EnterPracticeMenu();
  } else if (top == MenuScreen::Submenu_Arena) {
    // The arena sets belong to the hero, so they are shown again after the new one is selected.
    // The sheet goes back to its plain view, without item names or forge items.
    RefreshPlayerSheet(0);
    SetEquipmentMode(false, false);
    m_menu.m_arena->ShowArenaSets();
  } else {
    RefreshPlayerSheet(index);
    SetEquipmentMode(customizing,
                     customizing && m_menu.m_inventory.GetMode() == InventoryMode_Forge);
  }
  // The other player of a private lobby sees the new loadout at once.
  if (top == MenuScreen::Submenu_PrivateLobby) m_menu.m_lobby->ResendLoadout();
  return true;
}

// Colour components run from 0 to 1 and are scaled to whole bytes with the fraction cut off, so
// 0.5 becomes 127. A size of 0 leaves the text area's own size in force; a positive one applies to
// the whole text, as it is not reset.
void CharacterSheet::BuildStateDescription(TextAreaBuffer& text, const Deck& deck, int size) {
  if (size > 0) text.AppendCode(TextEscape_Size, size);
  text.AppendCode(TextEscape_Style, 1);
  text.AppendCode(TextEscape_Color, static_cast<int>(deck.keywordColor[0] * 255),
                  static_cast<int>(deck.keywordColor[1] * 255),
                  static_cast<int>(deck.keywordColor[2] * 255), 255);
  text.AppendString(deck.stateName);
  text.Append(": ");
  // These resets limit the style and keyword colour to the state's name and the colon; the
  // description follows in the area's own look.
  text.AppendCode(TextEscape_ResetStyle);
  text.AppendCode(TextEscape_ResetColor);
  text.AppendEscaped(deck.stateDescription.c_str());
}

// Always describes the hero of list 0, even when RefreshPlayerSheet was called for another list.
void CharacterSheet::ShowClassDescription() {
  const Deck* deck = g_playMaterialDB.findHero(m_menu.m_heroConfigs[0].GetSelectedHeroId());
  if (!deck) PFailedCheck("selDeck", __FILE__, __LINE__);
  // The play material's texts carry their own markup escapes.
  TextAreaBuffer classText;
  classText.AppendEscaped(deck->classDescription.c_str());
  m_classDescText->SetText(classText.bytes);
  SetPlainText(m_stateNameText, deck->stateName);
  m_stateNameText->SetColor(
      {deck->keywordColor[0], deck->keywordColor[1], deck->keywordColor[2], 1.0f});
  if (m_stateDescText) {
    TextAreaBuffer text;
    BuildStateDescription(text, *deck, 0);
    m_stateDescText->SetText(text.bytes);
  }
  ShowFaceDownCard(*deck);
  // At most the state loaded by the previous call may be here, as all children are deleted below.
  // Anything else attached to this root would be lost with it.
  if (m_classDescStateRoot->GetChildren().size() > 1) {
    PFailedCheck("classDescStateRoot holds one state", __FILE__, __LINE__);
  }
  // The hero's special state: the id is checked like a portrait's.
  const std::string portrait = PortraitFileName(deck->id, 0);
  m_classDescStateRoot->DeleteChildren();
  if (!portrait.empty()) {
    const std::string file = "special_state_" + deck->id + ".xml";
    Entity* state = Entity::LoadFromFile(m_menu.GetPackage(), file.c_str(), &m_menu);
    if (!state) PFailedCheck("crClassState", __FILE__, __LINE__);
    m_classDescStateRoot->AddChild(state);
    if (state->FindState("active_quiet")) state->EnterState("active_quiet", true);
  }
  const std::vector<Perk>& perks = g_playMaterialDB.perks;
  if (perks.size() != kPerks) PFailedCheck("allPerks.size() == 3", __FILE__, __LINE__);
  for (int k = 0; k < kPerks; ++k) m_classPerkIcons[k].SetPerk(perks[k].id, GetPerkLevel(perks[k]));
}

// The hero's first card, face down, drawn with the upgrades of level 1. A
// package without the hero's cards or their atlas hides it and says why.
void CharacterSheet::ShowFaceDownCard(const Deck& deck) {
  // Hidden before anything can fail, so that each early return leaves no card rather than the
  // previous hero's.
  m_classDescTokenBack->SetVisible(false);
  if (deck.cards.empty()) {
    PLOG_ERROR("Hero '%s' has no cards to show face down.", deck.id.c_str());
    return;
  }
  // A successful Get gives this method a reference, which it returns with Release once the card
  // has been set. The null path has nothing to release.
  Atlas* cards = Atlas::Get(m_menu.GetPackage(), (deck.id + "_cards").c_str());
  if (!cards) {
    PLOG_ERROR("No atlas '%s_cards' for the class description's card.", deck.id.c_str());
    return;
  }
  std::map<std::string, int32_t> values;
  deck.computeValues(&values, 1);
  const Card& first = deck.cards.front();
  m_classDescTokenBack->SetCard(&first, cards, 0, first.cost, nullptr, values, "");
  // The card holds a reference of its own.
  cards->Release();
  m_classDescTokenBack->SetVisible(true);
  if (m_classDescTokenBack->FindState("classdesc_face_down")) {
    m_classDescTokenBack->EnterState("classdesc_face_down", true);
  }
}

// ---- Modes and upload ------------------------------------------------------------------

void CharacterSheet::SelectMode(int mode) {
  if (!g_playMaterialDB.findHero(m_menu.m_heroConfigs[0].GetSelectedHeroId())) {
    PFailedCheck("heroDeck", __FILE__, __LINE__);
  }
  // The tabs' two x positions come from animation channels of the layout. The value pointer is
  // untyped, so the channel's type is checked before it is read as a float; a missing or different
  // channel leaves 0.
  float normalX = 0.0f, selectedX = 0.0f;
  AnimationChannel normal = m_modeButtons->FindChannel("tab_x_normal");
  AnimationChannel selected = m_modeButtons->FindChannel("tab_x_selected");
  if (normal.IsValid() && normal.type == ChannelType_Float) {
    normalX = *static_cast<const float*>(normal.value);
  }
  if (selected.IsValid() && selected.type == ChannelType_Float) {
    selectedX = *static_cast<const float*>(selected.value);
  }
  m_player.equipmentGrp->SetVisible(false);
  m_perksGrp->SetVisible(false);
  m_classDescGrp->SetVisible(false);
  const std::vector<Entity*>& tabs = m_modeButtons->GetChildren();
  // All tabs go back to the normal position first, so the one selected before needs no separate
  // handling. Just the chosen tab is then moved to selectedX.
  for (size_t i = 0; i < tabs.size() && i < 3; ++i) {
    Vector3 p = tabs[i]->GetPosition();
    p.x = normalX;
    tabs[i]->SetPosition(p);
  }
  if (auto* label = dynamic_cast<TextArea*>(m_toggleClassDescButton->FindChild("text"))) {
    label->SetText("Show Description");
    label->SetColor({1, 1, 1, 1});
  }
  // Mode 1 is the perks, 2 the description, and every other value falls back to the inventory.
  // m_mode stores the resulting tab, so mode 7 is kept as 0.
  const char* title = "Inventory";
  int tab = 0;
  if (mode == 1) {
    m_perksGrp->SetVisible(true);
    tab = 1;
    title = "Perks";
  } else if (mode == 2) {
    m_classDescGrp->SetVisible(true);
    tab = 2;
    title = "Description";
  } else {
    m_player.equipmentGrp->SetVisible(true);
  }
  m_mode = tab;
  m_modeButtons->SetSelection(tab);
  if (tab < static_cast<int>(tabs.size())) {
    Vector3 p = tabs[tab]->GetPosition();
    p.x = selectedX;
    tabs[tab]->SetPosition(p);
  }
  m_modeTitle->SetText(title);
}

// The forge flag counts only together with customize: (false, true) gives the same sheet as
// (false, false). Item names and slot labels are never shown at once.
void CharacterSheet::SetSheetEquipmentMode(Sheet& sheet, bool customize, bool forge) {
  for (int i = 0; i < kSlots; ++i) {
    sheet.itemNames[i]->SetVisible(customize);
    sheet.slotNames[i]->SetVisible(!customize);
    sheet.forgeItems[i]->SetVisible(customize && forge);
  }
  sheet.craftMessage->SetVisible(customize && forge);
  // While customising, the mode title above heads the sheet: a second
  // heading under it would stack two titles.
  sheet.equipmentTitle->SetVisible(!customize);
}

// Sets position and scale together with the font sizes that make up for the scale. A submenu
// without a case of its own gets the first position and a scale of 0.9.
void CharacterSheet::PlaceForSubmenu(int submenu) {
  Vector3 position{60, 200, 0};
  // Its bottom clear of the BACK button docked at the window's lower left,
  // which a 4:3 window brings under the sheet.
  float scale = 0.9f;
  if (submenu == MenuScreen::Submenu_Main) {
    // Beside the buttons, above the coffers button.
    position = {1540, 290, 0};
    scale = 0.56f;
  } else if (submenu == MenuScreen::Submenu_Practice) {
    // Left of the mission grid.
    position = {40, 260, 0};
    scale = 0.7f;
  }
  m_player.root->SetPosition(position);
  m_player.root->SetScale({scale, scale, 1.0f});
  // The slot labels keep their drawn size however small the sheet is.
  const auto labelSize = static_cast<uint32_t>(std::ceil(kSlotLabelSize / scale));
  for (TextArea* label : m_player.slotNames) label->SetFontSize(labelSize);
  const auto nameSize = static_cast<uint32_t>(std::ceil(kItemNameSize / scale));
  for (TextArea* name : m_player.itemNames) name->SetFontSize(nameSize);
  // So do the equipment title and the Inventory button's label, which are
  // drawn larger on the full-size sheet.
  m_player.equipmentTitle->SetFontSize(std::max(kSheetHeadingSize, labelSize));
  m_customizeButtonText->SetFontSize(std::max(kSheetHeadingSize, labelSize));
}

void CharacterSheet::CustomizePlayer(int configIndex) {
  // The index has to be set before the submenu is pushed: once Submenu_Customize is on top,
  // SwitchHero and ShowPerkTooltip take the loadout list from it.
  m_selectedHeroConfig = configIndex;
  m_menu.PushSubmenu(MenuScreen::Submenu_Customize);
}

void CharacterSheet::UploadHeroConfigs() {
  HeroConfigs& configs = m_menu.m_heroConfigs[m_selectedHeroConfig];
  // Validation runs before both the save and the request, so the stored and the sent loadouts are
  // the validated ones. It checks against the owned items, the stats and the portraits found in
  // the package.
  configs.Validate(m_menu.GetOwnedItems(), m_menu.m_stats, PortraitsIn(m_menu.GetPackage()));
  configs.Save(m_selectedHeroConfig);
  g_app->SetPref("seenItems", g_playMaterialDB.seenItemsString().c_str());
  g_app->SavePrefs();
  // Only list 0 goes to the server. The other lists, and the seen items above, are stored locally
  // and end here.
  if (m_selectedHeroConfig != 0) return;
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  configs.ToJson(body.member("heroConfigs"), false);
  // The reply is ignored, so the sheet neither waits for the server nor changes with its answer.
  g_clientApp->LobbyRequest("updateHeroConfigs", body, [](JsonValue&) {});
}
