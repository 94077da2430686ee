// The character sheet: one hero's loadout as the menu shows it (portrait,
// class logo, four item frames with their names, the active perk). The same
// sheet record serves the player's own sheet, the practice bot sheet and the
// tavern's second sheet. The player's own sheet adds the hero arrows, the
// three perk boxes the active perk is chosen from, the class description
// with the hero's special state, and the page tabs (inventory, perks,
// description). Leaving the customise submenu validates, saves and uploads
// the edited loadouts.
#pragma once

#include <cstdint>
#include <string>

#include "client/app/hero_configs.h"
#include "client/app/perk_icon.h"
#include "engine/support/vector_math.h"

class CardVisual;
class Entity;
class ItemFrame;
class MenuScreen;
class Perk;
class Package;
class RadioGroup;
class Sprite;
class TextArea;
struct TextAreaBuffer;
class Deck;

class CharacterSheet {
 public:
  // The loadout's equipment slots, one frame each.
  static constexpr int kSlots = HeroConfig::kSlots;
  static constexpr int kPerks = 3;
  static constexpr int kLevels = 5;

  struct Sheet {
    Entity* root = nullptr;
    Entity* portraitRoot = nullptr;
    Entity* equipmentGrp = nullptr;
    Entity* classSelectorsRoot = nullptr;
    Entity* classSelectorArrows[2] = {};
    Sprite* classLogo = nullptr;
    Entity* lockedStateContainer = nullptr;
    TextArea* equipmentTitle = nullptr;
    TextArea* craftMessage = nullptr;
    ItemFrame* items[kSlots] = {};
    TextArea* itemNames[kSlots] = {};
    TextArea* slotNames[kSlots] = {};
    Entity* forgeItems[kSlots] = {};
    PerkIcon perkIcon;
    Entity* perkIconRoot = nullptr;
    Entity* ready = nullptr;
    // Optional: the hero's name ("hero_name" in the class selector) and the
    // perk's name with its level ("perk_name" in the equipment group), on
    // the sheets that show them in words.
    TextArea* heroName = nullptr;
    TextArea* perkName = nullptr;
  };

  struct PerkBox {
    Entity* root = nullptr;
    Entity* selection = nullptr;
    Entity* contents = nullptr;
    TextArea* name = nullptr;
    Sprite* icon = nullptr;
    Sprite* iconBorder = nullptr;
    TextArea* level = nullptr;
    TextArea* description = nullptr;
    TextArea* statName = nullptr;
    Entity* levelIndicator = nullptr;
    TextArea* statThresholds[kLevels] = {};
  };

  explicit CharacterSheet(MenuScreen& menu) : m_menu(menu) {}

  // Binds any sheet's common parts below `root`; a missing one stops the
  // program.
  static void BindSheet(Sheet& sheet, Entity* root);
  // The player's own sheet ("player_sheet" of the main layer).
  void Bind();

  // Shows a loadout on a sheet; `perkLevel` -1 reads the player's level.
  void ShowHeroOnSheet(Sheet& sheet, HeroConfig& config, int perkLevel);
  void RefreshPlayerSheet(int configIndex);
  // The edited configuration again (after equipping, an upgrade).
  void ShowEditedHero() { RefreshPlayerSheet(m_selectedHeroConfig); }
  void ShowPerkBoxes(HeroConfig& config);
  void ShowPerkBox(PerkBox& box, const Perk& perk, bool selected, const HeroConfig& config,
                   int level);
  void TouchPerkBox(const char* sender);
  // The tooltip of the perk icon that sent it: the active perk or a class perk.
  void ShowPerkTooltip(const char* sender);
  void SelectNextHero(int configIndex, int step);
  // Whether an arrow message's sender lies within the sheet's class selector
  // (a click comes from the button's image, a script may name the button).
  static bool IsWithinClassSelector(const Sheet& sheet, const Entity* sender);
  // False when the sender is not an arrow of the player's sheet.
  bool SwitchHero(const char* sender, int step);
  void ShowClassDescription();
  // The hero's special state, its name in the keyword colour; `size` 0
  // keeps the text's own size.
  static void BuildStateDescription(TextAreaBuffer& text, const Deck& deck, int size);
  void UploadHeroConfigs();
  void SelectMode(int mode);
  void SetEquipmentMode(bool customize, bool forge) {
    SetSheetEquipmentMode(m_player, customize, forge);
  }
  // Item and slot names, forge markers and the titles for the mode; the
  // plain look is neither customize nor forge.
  static void SetSheetEquipmentMode(Sheet& sheet, bool customize, bool forge);
  void CustomizePlayer(int configIndex);
  // The main menu shows the sheet small beside its buttons; the submenus
  // at full size on the left.
  void PlaceForSubmenu(int submenu);

  int GetHeroLevel(const std::string& heroId) const;
  int GetPerkLevel(const Perk& perk) const;

  int GetSelectedConfig() const { return m_selectedHeroConfig; }
  void SetSelectedConfig(int index) { m_selectedHeroConfig = index; }
  Entity* GetSlotEntity(int slot) const;
  Sheet& GetPlayerSheet() { return m_player; }
  PerkBox& GetPerkBox(int i) { return m_perkBoxes[i]; }
  TextArea* GetModeTitle() const { return m_modeTitle; }
  Entity* GetPerksGroup() const { return m_perksGrp; }
  RadioGroup* GetModeButtons() const { return m_modeButtons; }
  Entity* GetClassDescGroup() const { return m_classDescGrp; }
  Entity* GetClassStateRoot() const { return m_classDescStateRoot; }
  TextArea* GetClassDescText() const { return m_classDescText; }
  CardVisual* GetClassDescTokenBack() const { return m_classDescTokenBack; }
  TextArea* GetCustomizeButtonText() const { return m_customizeButtonText; }
  Entity* GetCustomizeButton() const { return m_customizeButton; }
  int GetMode() const { return m_mode; }
  // The selected hero's mist colour once after each change of hero: the
  // menu fades its mists to it.
  bool TakeParticleColor(Vector4* color) {
    if (m_particleTransition != 0) return false;
    m_particleTransition = 1;
    *color = {m_particleColor[0], m_particleColor[1], m_particleColor[2], m_particleColor[3]};
    return true;
  }

  // "<hero>_menu_portrait_<nn>.xml" for a hero the play material knows whose
  // id is plain lower-case letters, digits and "_"; "" for any other.
  static std::string PortraitFileName(const std::string& heroId, uint32_t portraitIndex);
  // Whether the package holds the portrait a loadout names (for HeroConfigs::Validate).
  static HeroConfigs::PortraitCheck PortraitsIn(Package* package);

 private:
  static void BindPerkBox(PerkBox& box, Entity* root, bool full);
  void ShowFaceDownCard(const Deck& deck);

  MenuScreen& m_menu;
  Sheet m_player;
  PerkBox m_perkBoxes[kPerks];
  PerkIcon m_classPerkIcons[kPerks];
  Entity* m_classPerkRoots[kPerks] = {};
  RadioGroup* m_modeButtons = nullptr;
  Entity* m_modeTitleBg = nullptr;
  TextArea* m_modeTitle = nullptr;
  Entity* m_classDescGrp = nullptr;
  Entity* m_perksGrp = nullptr;
  Entity* m_toggleClassDescButton = nullptr;
  Entity* m_customizeButton = nullptr;
  TextArea* m_customizeButtonText = nullptr;
  Entity* m_appearanceButton = nullptr;
  Entity* m_orangeButton = nullptr;
  Entity* m_greenButton = nullptr;
  TextArea* m_classDescText = nullptr;
  TextArea* m_stateNameText = nullptr;
  TextArea* m_stateDescText = nullptr;
  Entity* m_classDescStateRoot = nullptr;
  // The hero's first card, face down.
  CardVisual* m_classDescTokenBack = nullptr;
  int m_selectedHeroConfig = 0;
  int m_mode = 0;
  float m_particleColor[4] = {};
  int m_particleTransition = 1;
};
