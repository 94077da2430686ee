// The duel screen's lasting effects: a row of effect icons beside each
// blazon, added, removed, flashed and changed by the rules, with their
// combat-log lines. Other handlers name effects by the id the rules chose.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity.h"
#include "engine/platform/log.h"
#include "engine/render/text_markup.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/item.h"
#include "game/perk.h"
#include "game/play_material_db.h"

namespace {

// Keeps one row of effect icons per player and writes the matching log lines. In effectIcons the
// first shownEffects entries are on screen and the rest are hidden spares, a split that adding and
// removing both preserve. ProcessEffectAdded takes a spare or loads a new icon; the other handlers
// find theirs by effect id and do nothing when it is unknown. Removal takes two steps:
// ProcessEffectRemoved starts the hide animation, and the icon leaves the row when
// RemoveEffectIcon runs.
std::string ActionName(const Action* action) {
  if (const auto* card = dynamic_cast<const Card*>(action)) return card->name;
  if (const auto* item = dynamic_cast<const Item*>(action)) return item->name;
  if (const auto* perk = dynamic_cast<const Perk*>(action)) return perk->name;
  return {};
}

}  // namespace

const Action* GameScreen::FindEffectAction(int type, const std::string& id) {
  switch (type) {
    case 0: {
      // "deck id/card name"; anything else names no card.
      const size_t slash = id.find('/');
      // Exactly one slash is accepted: "witch/Hex" splits into deck "witch" and card "Hex", while
      // "witch" and "a/b/c" give null.
      if (slash == std::string::npos || id.find('/', slash + 1) != std::string::npos) {
        return nullptr;
      }
      const Deck* deck = g_playMaterialDB.findHero(id.substr(0, slash));
      if (!deck) return nullptr;
      const std::string name = id.substr(slash + 1);
      for (const Card& card : deck->cards) {
        if (card.name == name) return &card;
      }
      return nullptr;
    }
    case 1:
      return g_playMaterialDB.findItem(id);
    case 2:
      return g_playMaterialDB.findPerk(id);
    default:
      return nullptr;
  }
}

void GameScreen::ProcessEffectAdded(int p, const EffectAddedPayload& payload) {
  if (payload.sourceType > 2) {
    PLOG_ERROR("Invalid action type %d.", payload.sourceType);
    return;
  }
  // The reader has refused an action that does not resolve.
  const Action* action = FindEffectAction(payload.sourceType, payload.sourceId);
  if (!action) return;
  PlayerArea& area = m_players[p];
  // Every loaded icon is in use, so one more is created. Rows grow to the largest number shown at
  // once and then reuse their icons.
  if (area.shownEffects >= static_cast<int>(area.effectIcons.size())) {
    Entity* entity = Entity::LoadFromFile(GetPackage(), "effect.xml", this);
    auto* icon = dynamic_cast<EffectIcon*>(entity);
    if (!icon) {
      delete entity;
      PFailedCheck("freeIcon", __FILE__, __LINE__);
    }
    // The index is added before the icon joins the list, so the first gets 0. RemoveEffectIcon can
    // look an icon up by path, which needs distinct names.
    icon->SetName((icon->GetName() + std::to_string(area.effectIcons.size())).c_str());
    area.firstEffectAnchor->AddChild(icon);
    area.effectIcons.push_back(icon);
  }
  // Takes the first spare and moves the boundary past it in one step.
  EffectIcon* icon = area.effectIcons[area.shownEffects++];
  icon->SetVisible(true);
  icon->EnterState("show", true);
  icon->SetEffect(static_cast<int>(payload.effectId), action, payload.duration, payload.value,
                  payload.polarity, payload.delayed != 0, payload.description);
  icon->SetRotation2D(0.0f);
  LayoutEffectRow(area);

  // Either marker keeps the effect out of the log, though its icon is already in the row.
  if (payload.description == 255 || payload.logText == "NONE") return;
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Text;
  entry.effectId = payload.effectId;
  entry.text =
      payload.logText.empty() ? PlainTextOf(icon->GetDescription().bytes) : payload.logText;
  // Without a current turn in the log the line is held back. The return is needed, as the entry
  // has just been moved from.
  if (m_logCurrentTurnRoot == nullptr) {
    m_logOpeningLines.push_back(std::move(entry));
    return;
  }
  AppendLogEntry(entry);
}

void GameScreen::RemoveEffectIcon(int p, EffectIcon* icon) {
  PlayerArea& area = m_players[p];
  int index = -1;
  for (int i = 0; i < area.shownEffects; ++i) {
    if (area.effectIcons[i] == icon) index = i;
  }
  if (index == -1) return;
  // With A B C shown and D spare, removing B gives A C, then B and D as spares. The count drops
  // before the insertion, so B lands at index 2, just past the shown icons.
  area.effectIcons.erase(area.effectIcons.begin() + index);
  --area.shownEffects;
  // Parked just past the icons in use, for the next effect.
  area.effectIcons.insert(area.effectIcons.begin() + area.shownEffects, icon);
  icon->SetVisible(false);
  LayoutEffectRow(area);
}

void GameScreen::ProcessEffectRemoved(int p, const EffectIdPayload& payload) {
  // Hidden before the lookup, so an open tooltip closes even if the id is unknown.
  m_tooltipPopup.Hide();
  int owner = 0;
  EffectIcon* icon = FindEffectIcon(payload.effectId, &owner);
  if (!icon) return;
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Text;
  entry.effectId = payload.effectId;
  // The name is read from the icon while it still holds its action.
  entry.text = "effect of " + ActionName(icon->GetAction()) + " removed.";
  AppendLogEntry(entry);
  // Its hide animation reports "effect_hidden", and then it leaves the row.
  icon->EnterState("hide", true);
}

void GameScreen::RemoveEffectIcon(const char* path) {
  // The player digit is the ninth character of the path. The length test guards that read, and a
  // digit other than 0 or 1 is refused below.
  const int p = strlen(path) > 8 ? path[8] - '0' : -1;
  auto* icon = dynamic_cast<EffectIcon*>(LayerRoot(SceneLayer_Board)->FindChild(path));
  if ((p != 0 && p != 1) || !icon) {
    PLOG_ERROR("'%s' is no effect icon of a player's row; nothing removed.", path);
    return;
  }
  RemoveEffectIcon(p, icon);
}

void GameScreen::ProcessEffectTriggered(int, const EffectIdPayload& payload) {
  if (EffectIcon* icon = FindEffectIcon(payload.effectId)) icon->HideDelayedIcon();
}

void GameScreen::ProcessEffectPulse(int, const EffectIdPayload& payload) {
  if (EffectIcon* icon = FindEffectIcon(payload.effectId)) icon->PlayActivateEffect();
}

void GameScreen::ProcessEffectDuration(int, const EffectDurationPayload& payload) {
  if (EffectIcon* icon = FindEffectIcon(payload.effectId)) icon->SetDuration(payload.duration);
}

void GameScreen::ProcessEffectValue(int p, const EffectValuePayload& payload) {
  EffectIcon* icon = FindEffectIcon(payload.effectId);
  if (!icon) return;
  icon->SetValue(payload.value);
  // Zero changes the icon's value without a log line.
  if (payload.descriptionValue == 0) return;
  LogEntryDesc entry;
  entry.type = LogEntryType_EffectFeedback;
  entry.player = p;
  entry.feedbackKind = FeedbackType_Text;
  entry.effectId = payload.effectId;
  entry.text = icon->BuildEffectDescription(payload.descriptionValue);
  AppendLogEntry(entry);
}
