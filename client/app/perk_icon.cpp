/*
 * Drives a perk widget whose entities are already loaded: Init looks them up, SetPerk shows a perk
 * and its level, and ShowTooltip describes the perk set last. Init has to come first, because the
 * other methods use the found entities without checking them.
 */
#include "client/app/perk_icon.h"

#include "client/app/perk_text.h"
#include "client/app/popup.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"

namespace {

constexpr unsigned kBodySize = 26;
constexpr int kWidth = 475;

}  // namespace

void PerkIcon::Init(Entity* root) {
  PCHECK(root);
  m_root = root;
  m_icon = dynamic_cast<Sprite*>(root->FindChild("icon"));
  m_border = dynamic_cast<Sprite*>(root->FindChild("icon_border"));
  m_levelTxt = dynamic_cast<TextArea*>(root->FindChild("level"));
  // The casts give null for a missing child as well as for one of the wrong type, so this check
  // covers both.
  PCHECK(m_icon && m_border && m_levelTxt);
  m_glowBgr = root->FindChild("perk_glow");
  PCHECK(m_glowBgr);
}

void PerkIcon::SetPerk(const std::string& perkId, int level) {
  m_perkId = perkId;
  m_level = level;
  m_icon->SetBaseSlot(("perk_icon_" + perkId).c_str());
  // Level 0 or below means locked: the icon's first colour value drops to -1, brightness and
  // contrast are passed back unchanged, and the level text is hidden.
  bool unlocked = level > 0;
  m_icon->SetColorTransform(unlocked ? 0.0f : -1.0f, m_icon->GetBrightness(),
                            m_icon->GetContrast());
  m_border->SetBaseSlot(unlocked ? "perk_border_enabled" : "perk_border_disabled");
  m_levelTxt->SetVisible(unlocked);
  if (unlocked) m_levelTxt->SetText(std::to_string(level).c_str());
}

void PerkIcon::SetVisible(bool show) { m_root->SetVisible(show); }

void PerkIcon::PlayGlow() { m_glowBgr->EnterState("play", false); }

Entity* PerkIcon::ShowTooltip(Popup& popup, const std::string& heroId, float rotation) const {
  const Perk* perk = g_playMaterialDB.findPerk(m_perkId);
  // An unknown perk id leaves the popup untouched.
  if (perk == nullptr) return nullptr;
  TextAreaBuffer text;
  BuildPerkTooltip(text, *perk, heroId, m_level);
  popup.SetRichText(text);
  popup.SetTextFont(nullptr, 0, kBodySize);
  popup.SetSize(kWidth, 100, true);
  Vector2 size = m_icon->GetSize();
  // The tooltip points at the icon's centre: a 64 by 64 icon gives the local point (32, 32), which
  // the world matrix then places on the screen.
  Vector3 point = m_icon->GetWorldMatrix(true).TransformPoint({size.x * 0.5f, size.y * 0.5f, 0.0f});
  return popup.ShowTooltip({point.x, point.y}, rotation, {60.0f, 70.0f});
}
