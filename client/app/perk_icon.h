// A perk wherever the game shows one (the duel's player areas, the character
// sheet, the perk list, the reward box): its picture, greyed until unlocked,
// the level, a glow when it fires, and a tooltip written for the hero.
#pragma once

#include <string>

class Entity;
class Popup;
class Sprite;
class TextArea;

class PerkIcon {
 public:
  // Binds "icon", "icon_border", "level" and "perk_glow" below `root`.
  void Init(Entity* root);
  // Level 0 or less: not unlocked.
  void SetPerk(const std::string& perkId, int level);
  void SetVisible(bool show);
  void PlayGlow();
  // The popup's root, or null (the popup untouched) for an unknown perk.
  Entity* ShowTooltip(Popup& popup, const std::string& heroId, float rotation) const;

  const std::string& GetPerkId() const { return m_perkId; }
  int GetLevel() const { return m_level; }
  Sprite* GetIcon() const { return m_icon; }
  Sprite* GetBorder() const { return m_border; }
  TextArea* GetLevelText() const { return m_levelTxt; }

 private:
  Entity* m_root = nullptr;
  Sprite* m_icon = nullptr;
  Sprite* m_border = nullptr;
  Entity* m_glowBgr = nullptr;
  TextArea* m_levelTxt = nullptr;
  std::string m_perkId;
  int m_level = 0;
};
