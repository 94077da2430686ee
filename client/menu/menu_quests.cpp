/*
 * Draws the daily quest rows, the premium reward row and the season reward panels from the account
 * state held by MenuScreen, and sends the requests that change that state. Replies are stored
 * through UpdatePlayerData before anything is drawn from them. Refresh compares the account's
 * quests with g_dailyQuestSlots, the memory of what was shown last, and picks a plain display or
 * an animated swap, which CheckAnimationDone and DisappearDone carry on. The season panels advance
 * one state at a time until a claim request closes them. Bind has to come first, because the
 * drawing methods use its pointers without testing them.
 */
#include "client/menu/menu_quests.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/app/corveline_app.h"
#include "client/menu/menu_replies.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"
#include "pellux_config.h"

namespace {

// Indexed by the season state, so the order must follow the enum. The empty first entry has no
// panel behind it, which is why the loop in Bind starts at Season_Rank.
const char* const kPanelNames[MenuQuests::Season_NUM] = {"",
                                                         "season_rank_panel",
                                                         "season_overlay_panel",
                                                         "season_items_panel",
                                                         "season_gold_panel",
                                                         "season_newrank_panel"};

// A null entity, or one whose description lacks the state, is passed over, so callers need not
// check for either.
void Enter(Entity* entity, const char* state) {
  if (entity && entity->FindState(state)) entity->EnterState(state, true);
}

// The slot number at the end of an entity name ("daily_quest_2"), or -1.
int TrailingSlot(const std::string& name) {
  // Only the last character is read, so slot numbers must stay within 0 to 9. The cast keeps
  // isdigit defined for bytes above 127.
  if (name.empty() || !isdigit(static_cast<unsigned char>(name.back()))) return -1;
  return name.back() - '0';
}

// Gives the part after the last dot: "frame.daily_quest_1" becomes "daily_quest_1", and a path
// without a dot comes back whole.
std::string LastName(const char* path) {
  const char* dot = strrchr(path, '.');
  return dot ? dot + 1 : path;
}

// Null and non-sprite entities are both ignored, since the cast gives null for either.
void SetSlot(Entity* entity, const char* slot) {
  if (auto* sprite = dynamic_cast<Sprite*>(entity)) sprite->SetBaseSlot(slot);
}

TextAreaBuffer Coloured(const std::string& text, int r, int g, int b) {
  TextAreaBuffer buffer;
  buffer.AppendCode(TextEscape_Color, r, g, b, 255);
  buffer.AppendString(text);
  // The reset keeps the colour from running on into what a caller appends next, such as the shard
  // icon of the premium row.
  buffer.AppendCode(TextEscape_ResetColor);
  return buffer;
}

}  // namespace

// Rounds to the nearest unit, with halves going up, and changes to hours above 3600 seconds. 90
// gives 1 + 1 = "2 minutes", 3600 gives "60 minutes", 3601 gives "1 hour" and 5400 gives 1 + 1 =
// "2 hours".
std::string MenuQuests::DurationText(int64_t seconds) {
  int64_t number;
  const char* unit;
  if (seconds <= 3600) {
    number = seconds / 60 + (seconds % 60 >= 30 ? 1 : 0);
    unit = "minute";
  } else {
    number = seconds / 3600 + (seconds % 3600 >= 1800 ? 1 : 0);
    unit = "hour";
  }
  std::string text = std::to_string(number) + " " + unit;
  if (number > 1) text += "s";
  return text;
}

// ---- Binding ---------------------------------------------------------------

void MenuQuests::BindItem(Entity* root, QuestItem* item, bool premium) {
  item->root = root;
  item->icon = FindChildAs<Sprite>(root, "icon");
  item->description = FindChildAs<TextArea>(root, "description");
  item->reward = FindChildAs<TextArea>(root, "reward");
  item->progress = FindChildAs<TextArea>(root, "progress");
  item->checkMark = root->FindChild("check_mark");
  item->upgradeButton = root->FindChild("upgrade_button");
  Button* reroll = FindChildAs<Button>(root, "reroll_button");
  Button* claim = FindChildAs<Button>(root, "claim_button");
  // Each row's description holds both buttons. The premium row acts through claim and a quest row
  // through reroll; the one not used is hidden below.
  item->actionButton = premium ? claim : reroll;
  item->claimButton = claim;
  // This check has to stay ahead of the calls below, which use the buttons and the icon without
  // testing them.
  RequireBound(item->description && item->reward && item->progress && item->checkMark &&
                   item->actionButton && claim && item->upgradeButton && item->icon && reroll,
               "item.description && item.reward && item.progress && item.checkMark && "
               "item.actionButton && claimButton && item.upgradeButton && item.icon");
  if (premium) {
    reroll->SetVisible(false);
    // The factor is applied to the current scale, so binding the same row twice would shrink the
    // icon to 0.64 of its size.
    item->icon->SetScale(item->icon->GetScale() * 0.8f);
  } else {
    item->upgradeButton->SetVisible(false);
    claim->SetVisible(false);
  }
}

void MenuQuests::Bind() {
  Entity* layer = m_menu.LayerRoot(MenuScreen::SceneLayer_DailyQuests);
  Entity* popup = RequireChild(layer, "daily_quests_popup", "m_dailyQuestsPopup.root");
  m_background = popup->FindChild("bg");
  m_sound = popup->FindChild("sound");
  m_frame = popup->FindChild("frame");
  RequireBound(m_background && m_sound && m_frame,
               "m_dailyQuestsPopup.background && m_dailyQuestsPopup.sound && frame");
  m_info = RequireChild<TextArea>(m_frame, "info", "m_dailyQuestsPopup.infoText");
  for (int i = 0; i < kMaxDailyQuests; ++i) {
    Entity* root = RequireChild(m_frame, ("daily_quest_" + std::to_string(i)).c_str(), "item.root");
    BindItem(root, &m_items[i], false);
    // The three rows share one description: each button is told its slot
    // here, or every CHANGE would change the first quest.
    m_items[i].actionButton->SetMessage("SCENE", "daily_quest_reroll", std::to_string(i).c_str());
  }
  // The premium row is named like the quest rows but is kept outside m_items, so the animation
  // handlers must drop its trailing digit 3 before they index that array.
  Entity* premium = RequireChild(m_frame, "daily_quest_3", "m_dailyQuestsPopup.premiumReward.root");
  BindItem(premium, &m_premium, true);

  Entity* seasons = m_menu.LayerRoot(MenuScreen::SceneLayer_SeasonReward);
  Entity* season = RequireChild(seasons, "season_reward_popup", "m_seasonRewardPopup.root");
  m_seasonBackground = season->FindChild("bg");
  m_seasonFrame = season->FindChild("frame");
  RequireBound(m_seasonBackground && season->FindChild("sound") && m_seasonFrame,
               "m_seasonRewardPopup.background && m_seasonRewardPopup.sound && "
               "m_seasonRewardPopup.frame");
  m_seasonTitle = RequireChild<TextArea>(m_seasonFrame, "title", "m_seasonRewardPopup.title");
  for (int state = Season_Rank; state < Season_NUM; ++state) {
    m_panels[state] =
        RequireChild(m_seasonFrame, kPanelNames[state], "m_seasonRewardPopup.panels[i]");
    m_panelButtons[state] =
        RequireChild(m_panels[state], "button", "m_seasonRewardPopup.buttons[i]");
    // Panels and buttons start hidden. A button appears only through ShowSeasonButton, and
    // PressSeasonButton ignores it until then.
    m_panels[state]->SetVisible(false);
    m_panelButtons[state]->SetVisible(false);
  }
  // The result is dropped: the call is here because FillSeasonRewardPanels uses this child without
  // a null test.
  RequireChild(m_panels[Season_Overlay], "blazon", "blazon");
  m_seasonState = Season_Inactive;
}

// ---- Daily quests ----------------------------------------------------------

bool MenuQuests::IsPremium() const {
  // A premium account is marked by a negative booster end rather than by a flag of its own: -1
  // gives true, 0 gives false.
  return static_cast<int32_t>(m_menu.m_stats.get("gold_booster_until").asInt64()) < 0;
}

// Returns null in two cases: for a slot out of range, with the outputs untouched, and for a quest
// ID the database does not know, with the outputs filled. Callers therefore initialise the outputs
// and hide the row on null.
const DailyQuest* MenuQuests::ReadSlot(int slot, int64_t* progress, bool* completed,
                                       int64_t* givenTime) const {
  if (slot < 0 || slot >= kMaxDailyQuests) return nullptr;
  const DailyQuestState quest = ReadDailyQuests(m_menu.m_stats)[static_cast<size_t>(slot)];
  *progress = quest.progress;
  *completed = quest.completed;
  *givenTime = quest.givenTime;
  return g_playMaterialDB.findDailyQuest(quest.questID);
}

void MenuQuests::ShowDailyQuest(int slot, const DailyQuest& quest, int64_t progress) {
  if (slot < 0 || slot >= kMaxDailyQuests) {
    PLOG_ERROR("Daily quest slot %d out of range.", slot);
    return;
  }
  QuestItem& item = m_items[slot];
  item.root->SetVisible(true);
  item.description->SetText(quest.description.c_str());
  TextAreaBuffer reward;
  reward.AppendString(std::to_string(quest.reward));
  reward.AppendImage("menu_screen_atlas", "player_gold_icon", 40, 6, 2);
  item.reward->SetText(reward);
  // A negative progress means completed, whatever the quest's count; Refresh passes -1 for that.
  // With a completionValue of 5, progress 4 shows "4 / 5", while 5 and -1 both show "Completed".
  if (progress < 0 || progress >= quest.completionValue) {
    item.progress->SetText("Completed");
    item.checkMark->SetVisible(true);
    Enter(item.checkMark, "idle");
    if (auto* sprite = dynamic_cast<Sprite*>(item.checkMark)) {
      // Opacity and scale are set back to full because the mark is reused and an earlier animation
      // may have left other values. Callers that animate the mark enter its state after this call.
      Vector4 color = sprite->GetColor();
      color.w = 1.0f;
      sprite->SetColor(color);
    }
    item.checkMark->SetScale({1, 1, 1});
  } else {
    item.progress->SetText(
        (std::to_string(progress) + " / " + std::to_string(quest.completionValue)).c_str());
    item.checkMark->SetVisible(false);
  }
}

// Picks each row's look from three things: the quest last shown in the slot, the quest the account
// has now, and the IDs finished in the last game. completedIDs may be null, and rerolledSlot is -1
// when nothing was rerolled.
void MenuQuests::Refresh(bool force, const std::vector<std::string>* completedIDs,
                         int rerolledSlot) {
  // Leaving before the loop also keeps g_dailyQuestSlots as it was, so a changed quest is still
  // noticed by the next Refresh.
  if (m_menu.m_pendingOnlineSession) return;
  // The rows are updated either way; this flag only decides whether the dialog is opened.
  bool show = force || (completedIDs && !completedIDs->empty());
  for (int i = 0; i < kMaxDailyQuests; ++i) {
    QuestItem& item = m_items[i];
    item.replaced = false;
    std::string previous = g_dailyQuestSlots[i].questID;
    const DailyQuest* previousQuest = g_playMaterialDB.findDailyQuest(previous);
    // A remembered ID that the database no longer knows counts as no previous quest, because there
    // would be nothing to draw for it.
    if (!previousQuest) previous.clear();
    int64_t progress = 0, given = 0;
    bool completed = false;
    const DailyQuest* quest = ReadSlot(i, &progress, &completed, &given);
    if (!quest) {
      // The remembered entry is not overwritten for an empty slot, so a quest arriving later is
      // compared with the last one shown there.
      item.root->SetVisible(false);
      continue;
    }
    const bool inLastGame = completedIDs && std::find(completedIDs->begin(), completedIDs->end(),
                                                      quest->id) != completedIDs->end();
    // A rerolled slot counts as changed even if the same quest comes back. Otherwise a known
    // previous quest with another ID is needed, so a quest seen for the first time is not a
    // change.
    const bool changed = i == rerolledSlot || (!previous.empty() && previous != quest->id);
    item.showsCompleted = completed && !changed;
    const bool reroll = m_menu.m_questRerollAvailable[i];
    if (inLastGame && changed) {
      // The old quest is drawn as completed first; the replaced flag makes CheckAnimationDone
      // start the swap once the check mark has played. previousQuest is not null here because the
      // callers never pass finished IDs together with a rerolled slot.
      ShowDailyQuest(i, *previousQuest, -1);
      Enter(item.root, "idle");
      Enter(item.checkMark, "animate");
      item.replaced = true;
      item.actionButton->SetVisible(reroll);
    } else if (inLastGame && completed) {
      ShowDailyQuest(i, *quest, -1);
      Enter(item.root, "idle");
      Enter(item.checkMark, "animate");
      item.actionButton->SetVisible(false);
    } else if (inLastGame) {
      ShowDailyQuest(i, *quest, progress);
      item.actionButton->SetVisible(reroll);
    } else if (changed) {
      // The old quest goes first: at 0 when rerolled, else completed.
      const DailyQuest& old = previousQuest ? *previousQuest : *quest;
      // previousQuest can be null when the slot was rerolled, and the current quest then stands in
      // for it.
      ShowDailyQuest(i, old, i == rerolledSlot ? 0 : -1);
      // This swap starts at once, without waiting for a check mark. DisappearDone then draws the
      // new quest and brings the row back.
      Enter(item.root, "disappear");
      item.actionButton->SetVisible(reroll);
    } else if (completed) {
      ShowDailyQuest(i, *quest, -1);
      Enter(item.root, "idle");
      item.actionButton->SetVisible(false);
    } else {
      ShowDailyQuest(i, *quest, progress);
      item.actionButton->SetVisible(reroll);
    }
    // With a known previous quest, a row opens the dialog if it changed or was finished in the
    // last game. Without one, an unfinished quest is enough, as on a first run. Previous "a",
    // current "a" and no finished IDs leave the flag as it was.
    show =
        show || (!previous.empty() ? changed || inLastGame : !completed || changed || inLastGame);
    // Written last, since the comparisons above need the old entry. The given time stored here is
    // what GetDailyQuestGivenTS looks up.
    g_dailyQuestSlots[i] = {quest->id, given};
  }
  m_premium.description->SetText("Premium Account\ndaily reward");
  TextAreaBuffer reward = Coloured("100", 255, 255, 255);
  reward.AppendImage("menu_screen_atlas", "shard_price_icon", 52, 0, -5);
  m_premium.reward->SetText(reward);
  m_premium.checkMark->SetVisible(IsPremium() && !m_menu.m_premiumRewardClaimable);
  if (show) {
    // Read before the layer is enabled, so that "appear" plays when the dialog opens and not when
    // an open one is refreshed.
    const bool wasEnabled = m_menu.IsLayerEnabled(MenuScreen::SceneLayer_DailyQuests);
    m_menu.SetLayerEnabled(MenuScreen::SceneLayer_DailyQuests, true);
    UpdateInfo();
    if (!wasEnabled) Enter(m_frame, "appear");
  }
}

// Called from Update as well as from Refresh, so the countdowns and the claim button stay current
// while the dialog is open.
void MenuQuests::UpdateInfo() {
  std::string info = "Quests can only be completed by playing ranked or arena games.\n";
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // UpdatePlayerData builds m_dayEndTime from this same local clock plus the server's remaining
  // seconds, so a clock that is set wrong does not distort the difference.
  const int64_t left = m_menu.m_dayEndTime - now;
  bool anyCompleted = false;
  for (const QuestItem& item : m_items) anyCompleted = anyCompleted || item.showsCompleted;
  // Once the day has ended the sentence is left out, while the premium countdown below is held at
  // 0.
  if (anyCompleted && left > 0) {
    info += "Completed quests will be replaced in " + DurationText(left) + ".";
  }
  m_info->SetText(info.c_str());
  const bool premium = IsPremium();
  const bool claimable = m_menu.m_premiumRewardClaimable;
  // The countdown runs to the next claim, so it appears only for a premium account that has
  // already claimed. Others get an empty text, which also removes an old countdown.
  if (premium && !claimable) {
    TextAreaBuffer countdown;
    countdown.AppendCode(TextEscape_Size, 36);
    countdown.AppendCode(TextEscape_Color, 255, 255, 255, 255);
    countdown.AppendCode(TextEscape_Stroke, 1);
    countdown.AppendCode(TextEscape_StrokeColor, 0, 0, 0, 255);
    countdown.AppendString(DurationText(std::max<int64_t>(left, 0)));
    m_premium.progress->SetText(countdown);
  } else {
    m_premium.progress->SetText("");
  }
  m_premium.upgradeButton->SetVisible(!premium);
  m_premium.icon->SetBaseSlot(premium ? "premium_account_badge" : "free_account_badge");
  // The background and the claim button follow the same condition and must change together, or the
  // row would look claimable while its button is off.
  SetSlot(m_premium.root, premium && claimable ? "daily_quest_bg" : "daily_quest_bg_disabled");
  m_premium.claimButton->SetEnabled(premium && claimable);
}

void MenuQuests::Update(float) { UpdateInfo(); }

void MenuQuests::RequestPlayerData() {
  JsonValue body(JsonValue::Type_Object);
  m_menu.BeginSessionTransaction("getPlayerData", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   DailyQuestsPlayerDataDownloaded(reply, status);
                                 });
}

void MenuQuests::Close() { m_menu.SetLayerEnabled(MenuScreen::SceneLayer_DailyQuests, false); }

void MenuQuests::DailyQuestsPlayerDataDownloaded(JsonValue& reply, const std::string& status) {
  if (status != "success") {
    m_menu.ShowServerErrorPopup();
    return;
  }
  m_menu.UpdatePlayerData(reply, false);
  // Forced, so the dialog opens even when no quest has changed.
  Refresh(true, nullptr, -1);
}

void MenuQuests::CheckAnimationDone(const char* sender) {
  // The check mark's parent is the quest item.
  std::string path = sender;
  // The last part of the path is the check mark itself, so it is cut off first:
  // "frame.daily_quest_1.check_mark" leaves "daily_quest_1", which gives slot 1.
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return;
  const int slot = TrailingSlot(LastName(path.substr(0, dot).c_str()));
  // Slot 3 is the premium row, whose check mark is animated too but has no quest to swap.
  if (slot < 0 || slot > 3 || slot == 3) return;
  // A quest that was completed but not replaced keeps its row as it stands.
  if (m_items[slot].replaced) Enter(m_items[slot].root, "disappear");
}

void MenuQuests::DisappearDone(const char* sender) {
  // Here the sender is the row itself, so no part of the path is cut off before the slot is read.
  const int slot = TrailingSlot(LastName(sender));
  if (slot < 0 || slot >= kMaxDailyQuests) return;
  int64_t progress = 0, given = 0;
  bool completed = false;
  // The new quest is read from the stats again, because Refresh left only the old one on the row.
  const DailyQuest* quest = ReadSlot(slot, &progress, &completed, &given);
  if (!quest) {
    m_items[slot].root->SetVisible(false);
    return;
  }
  ShowDailyQuest(slot, *quest, progress);
  Enter(m_items[slot].root, "appear");
}

void MenuQuests::Reroll(int slot) {
  if (slot < 0 || slot >= kMaxDailyQuests) {
    PLOG_ERROR("Assertion failed: (questIndex >= 0) && (questIndex < MAX_DAILY_QUESTS) (%d)", slot);
    return;
  }
  // A press during another transaction is dropped, not queued.
  if (m_menu.IsTransactionInFlight()) return;
  JsonValue body(JsonValue::Type_Object);
  body.member("questIndex").setInt64(slot);
  m_menu.BeginSessionTransaction("rerollDailyQuest", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   RerollDailyQuestReqFinished(reply, status);
                                 });
}

void MenuQuests::RerollDailyQuestReqFinished(JsonValue& reply, const std::string& status) {
  // Read ahead of the status test so that the log line can show the index for a failed request
  // too.
  const ReplyRead<int> index = ReadRerolledSlot(reply);
  PLog("Reroll daily quest finished, status '%s', index %d.", status.c_str(), *index.record);
  if (status != "success") {
    m_menu.ShowErrorPopup("Cannot change the daily quests at this time.");
    return;
  }
  LogRefusals(index.refusals);
  m_menu.UpdatePlayerData(reply, false);
  // Passing the index makes Refresh treat that row as changed and fade the old quest out at
  // progress 0.
  Refresh(true, nullptr, *index.record);
}

void MenuQuests::ClaimPremiumReward() {
  if (m_menu.IsTransactionInFlight()) return;
  JsonValue body(JsonValue::Type_Object);
  m_menu.BeginSessionTransaction("claimPremiumReward", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   ClaimPremiumRewardReqFinished(reply, status);
                                 });
}

void MenuQuests::ClaimPremiumRewardReqFinished(JsonValue& reply, const std::string& status) {
  if (status == "notPremium") {
    m_menu.ShowErrorPopup("Account is not premium.");
    return;
  }
  if (status != "success") {
    m_menu.ShowErrorPopup("Cannot claim the premium reward at this time.");
    return;
  }
  m_menu.UpdatePlayerData(reply, false);
  // The row is animated directly, since Refresh would show the mark without its animation. The
  // button and the countdown follow with the next UpdateInfo, from the state stored just above.
  Enter(m_premium.root, "idle");
  m_premium.checkMark->SetVisible(true);
  Enter(m_premium.checkMark, "animate");
  Enter(m_sound, "shards");
}

// ---- Season rewards --------------------------------------------------------

void MenuQuests::ShowSeasonRewards() {
  const SeasonReward& season = m_menu.m_previousSeason;
  // Without both ranks the panels have nothing to show, so the reward is claimed at once and no
  // dialog opens.
  if (season.rankAchieved <= 0 || season.nextRank <= 0) {
    ClaimSeasonRewards();
    return;
  }
  const bool wasEnabled = m_menu.IsLayerEnabled(MenuScreen::SceneLayer_SeasonReward);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_SeasonReward, true);
  // Skipped only when the rank panel is already the current one and the layer was off. In the
  // other cases, such as a Season_NewRank left from an earlier run, the old panel and its button
  // are hidden and the sequence starts again at the rank.
  if (!(m_seasonState == Season_Rank && !wasEnabled)) {
    m_seasonBackground->SetVisible(true);
    if (m_seasonState != Season_Inactive) {
      m_panels[m_seasonState]->SetVisible(false);
      m_panelButtons[m_seasonState]->SetVisible(false);
    }
    m_panels[Season_Rank]->SetVisible(true);
    Enter(m_panels[Season_Rank], "appear");
    m_seasonState = Season_Rank;
  }
  // The state must be set by now, because the title filled in here depends on it.
  FillSeasonRewardPanels();
  if (!wasEnabled) Enter(m_seasonFrame, "appear");
}

void MenuQuests::FillRankPanel(Entity* panel, int64_t rank, const char* description) {
  const auto& ranks = g_playMaterialDB.ranks;
  if (ranks.empty()) return;
  // The empty table is ruled out above because it would leave no valid upper bound. With 20 ranks,
  // rank 25 is cut to entry 19 and shows "rank_badge_20", as badge numbers start at 1.
  const size_t r = static_cast<size_t>(std::clamp<int64_t>(rank, 0, ranks.size() - 1));
  if (auto* title = FindChildAs<TextArea>(panel, "rank")) {
    title->SetText(Coloured(ranks[r].title, 255, 222, 0));
  }
  if (auto* text = FindChildAs<TextArea>(panel, "description")) text->SetText(description);
  if (auto* value = FindChildAs<TextArea>(panel, "rank_value")) {
    // A rating of 0 is shown as blank.
    value->SetText(ranks[r].rating ? std::to_string(ranks[r].rating).c_str() : "");
  }
  char badge[32];
  snprintf(badge, sizeof badge, "rank_badge_%02u", static_cast<unsigned>(r + 1));
  SetSlot(panel->FindChild("rank_badge"), badge);
}

// Fills all the panels in one go, so that moving through them later only has to switch visibility
// and set the title.
void MenuQuests::FillSeasonRewardPanels() {
  const SeasonReward& season = m_menu.m_previousSeason;
  ShowSeasonTitle();
  FillRankPanel(m_panels[Season_Rank], season.rankAchieved, "Congratulations! Your achieved rank:");
  const std::string& boxName = season.boxName;
  Entity* items = m_panels[Season_Items];
  if (auto* text = FindChildAs<TextArea>(items, "description")) {
    TextAreaBuffer line;
    line.Append("You have earned ");
    line.AppendCode(TextEscape_Color, 255, 168, 0, 255);
    line.Append("3 ");
    // The box name comes from the server, so it is added as plain text between the colour codes
    // and not as markup.
    line.AppendPlainUntrusted(boxName.data(), boxName.size());
    line.AppendCode(TextEscape_Color, 255, 255, 255, 255);
    line.Append(" coffers!");
    text->SetText(line);
  }
  const std::string& gem = season.gemSlot;
  // Three coffers side by side, their middles on these, their row halfway
  // between the line above and NEXT below.
  const float middles[3] = {-420, 0, 420};
  const float rowMiddle = 357;
  for (int i = 0; i < 3; ++i) {
    Entity* item = items->FindChild(("item_" + std::to_string(i)).c_str());
    if (!item) continue;
    item->SetVisible(true);
    const auto* picture = dynamic_cast<Sprite*>(item);
    const Vector2 size = picture ? picture->GetSize() : Vector2{0, 0};
    // Turns a middle point into a corner: a 360 by 300 picture in place 0 goes to x = -420 - 180 =
    // -600 and y = 357 - 150 = 207. The depth is kept. An item that is not a sprite has size 0 and
    // lands on the middle itself.
    item->SetPosition(
        {middles[i] - size.x / 2, rowMiddle - size.y / 2, item->GetPosition().z});
    if (!gem.empty()) SetSlot(item->FindChild("gem"), gem.c_str());
  }
  Entity* gold = m_panels[Season_Gold];
  if (auto* text = FindChildAs<TextArea>(gold, "goldText")) {
    text->SetText(Coloured(std::to_string(season.goldReward), 255, 222, 0));
  }
  if (auto* text = FindChildAs<TextArea>(gold, "description")) text->SetText("Gold Reward");
  FillRankPanel(m_panels[Season_NewRank], season.nextRank, "Your starting rank for this season");
  // An unknown overlay leaves its panel unfilled; SeasonNext makes the same lookup and passes that
  // panel over.
  if (const SeasonRewardItem* overlay = g_playMaterialDB.findSeasonRewardItem(season.overlay)) {
    Entity* blazon = m_panels[Season_Overlay]->FindChild("blazon");
    SetSlot(blazon->FindChild("bar_background"), overlay->barSprite.c_str());
    for (int i = 0; i < 3; ++i) {
      Entity* star = blazon->FindChild(("star_" + std::to_string(i)).c_str());
      SetSlot(star, overlay->starSprite.c_str());
      Enter(star, overlay->starsState.c_str());
    }
  }
}

void MenuQuests::SetSeasonRewardState(int32_t state) {
  if (state < 0 || state >= Season_NUM) {
    PLOG_ERROR("Assertion failed: state < SeasonRewardState_NUM (%d)", static_cast<int>(state));
    return;
  }
  // Asking for the current state again must not restart the panel's "appear" animation.
  if (state == m_seasonState) return;
  m_seasonBackground->SetVisible(true);
  if (m_seasonState != Season_Inactive) {
    m_panels[m_seasonState]->SetVisible(false);
    // The button is hidden with its panel, so a panel that is shown again starts without one.
    m_panelButtons[m_seasonState]->SetVisible(false);
  }
  if (state != Season_Inactive) {
    m_panels[state]->SetVisible(true);
    Enter(m_panels[state], "appear");
  }
  m_seasonState = state;
  // Has to follow the assignment, since the title is chosen by m_seasonState.
  ShowSeasonTitle();
}

void MenuQuests::ShowSeasonTitle() {
  // The starting rank belongs to the season that begins, the rest to the one
  // that ended.
  std::string name = m_menu.m_previousSeason.name;
  if (m_seasonState == Season_NewRank) {
    name = m_menu.m_currentSeason.get("name").stringValue();
    if (name.empty()) name = "New Season";
  }
  SetPlainText(m_seasonTitle, name);
}

void MenuQuests::PressSeasonButton() {
  // The range test guards the array index on the next line.
  if (m_seasonState <= Season_Inactive || m_seasonState >= Season_NUM) return;
  if (!m_panelButtons[m_seasonState]->IsVisible()) return;
  // The last panel ends in the claim; the others step on to the next panel.
  if (m_seasonState == Season_NewRank) {
    ClaimSeasonRewards();
  } else {
    SeasonNext(m_seasonState);
  }
}

// Panels without content are skipped: an unknown overlay leads from the rank straight to the
// items, and a goldReward of 0 from the items straight to the new rank. Season_NewRank has no
// case, because PressSeasonButton sends the claim there.
void MenuQuests::SeasonNext(int32_t from) {
  const SeasonReward& season = m_menu.m_previousSeason;
  switch (from) {
    case Season_Rank:
      SetSeasonRewardState(g_playMaterialDB.findSeasonRewardItem(season.overlay) ? Season_Overlay
                                                                                 : Season_Items);
      break;
    case Season_Overlay:
      SetSeasonRewardState(Season_Items);
      break;
    case Season_Items:
      SetSeasonRewardState(season.goldReward > 0 ? Season_Gold : Season_NewRank);
      break;
    case Season_Gold:
      SetSeasonRewardState(Season_NewRank);
      break;
    default:
      break;
  }
}

void MenuQuests::ShowSeasonButton(int32_t state) {
  // States without a button are ignored. Making the button visible is also what lets
  // PressSeasonButton act on it.
  if (state > Season_Inactive && state < Season_NUM) m_panelButtons[state]->SetVisible(true);
}

void MenuQuests::ClaimSeasonRewards() {
  // Nothing is sent while another transaction runs. An open dialog stays as it is, so the button
  // can be pressed again.
  if (m_menu.IsTransactionInFlight()) return;
  PLog("[MenuScreen] Start season reward request");
  JsonValue body(JsonValue::Type_Object);
  m_menu.BeginSessionTransaction("claimSeasonRewards", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   SeasonRewardsReqFinished(reply, status);
                                 });
}

void MenuQuests::SeasonRewardsReqFinished(JsonValue& reply, const std::string& status) {
  PLog("[MenuScreen] Accept season reward request finished, status: '%s'.", status.c_str());
  // A refusal carries no player data; applying it would blank the account.
  if (reply.get("playerData").type() == JsonValue::Type_Object)
    m_menu.UpdatePlayerData(reply, false);
  // Must come after UpdatePlayerData, which sets this flag from the reply. It is cleared and the
  // dialog closed whatever the status was.
  m_menu.m_previousSeasonHasReward = false;
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_SeasonReward, false);
  g_app->SetPrefInt("seen_new_season_details", 0);
  g_app->SavePrefs();
  const std::vector<std::string> completed = g_clientApp->GetLastGame().completedQuestIds;
  // Not forced: the quest dialog follows the season dialog only if a quest was finished in the
  // last game, has changed or is new and unfinished.
  Refresh(false, &completed, -1);
}

// Knows only the quests that Refresh has stored. A quest found in no slot, or stored with a given
// time of 0, gets the current time instead.
int64_t GetDailyQuestGivenTS(const std::string& questId) {
  for (const DailyQuestSlot& slot : g_dailyQuestSlots) {
    if (slot.questID == questId) {
      if (slot.givenTime != 0) return slot.givenTime;
      break;
    }
  }
  return static_cast<int64_t>(time(nullptr));
}
