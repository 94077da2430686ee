// The duel screen's end: the game-over screen built from the GameOver
// message (the dropping flag with the outcome, turns and duration, both
// blazons with health and the duel statistics, the banners), a column of
// reward boxes revealed one after another, the analytics events of the
// rewards and the achievements of a won duel. Also the claim of a
// sponsored-video reward and its error message.
#include <algorithm>
#include <string>

#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/duel/game_screen.h"
#include "client/menu/menu_quests.h"
#include "client/sessions/game_session.h"
#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/state_processes.h"
#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/json.h"
#include "game/cosmetics.h"
#include "game/game.h"
#include "game/item.h"
#include "game/mode_tables.h"
#include "game/perk.h"
#include "game/play_material_db.h"

namespace {

// Fills the end screen from one message, then reveals the reward boxes step by step.
// ProcessGameOver finds the entities, adds the rewards, settles the outcome and starts the flag
// and blazons; AddReward builds a box through CreateRewardBox, which offsets it by its place in
// m_rewardBoxList. OnGameOverFlagDropped, OnRewardBoxArrived and OnRewardBoxesSlidUp then carry
// the reveal on, sharing m_currentRewardBox. The message orders players as the session does, while
// the screen has its own sides, so indexes must be converted between the two.
constexpr const char* kStatNames[7] = {"Heal",          "Damage",        "Weapon Attacks",
                                       "Critical Hits", "Tokens Played", "Avoided Damage",
                                       "Blocked Damage"};
// Texts a player reads on the game over: 12 px high at 1280 x 720.
constexpr int kReadableSize = 36;
// Between the statistics' rows: seven rows of that size fill their backing.
constexpr int kStatRowGap = 4;
// Where a long quest description gives way so that it stays in its box.
constexpr int kSmallestQuestSize = 24;
// The centre of the logical canvas, where the ad reward popup shows.
constexpr Vector2 kCanvasCentre{1024.0f, 768.0f};

std::string Printf(const char* format, unsigned value) {
  char text[96];
  // snprintf cuts off what exceeds the buffer, so the result has at most 95 characters. The format
  // must take exactly one unsigned value.
  snprintf(text, sizeof(text), format, value);
  return text;
}

// The format takes the string first and the number second: "%s_blazon_portrait_%02u" with "witch"
// and 3 gives "witch_blazon_portrait_03".
std::string Printf(const char* format, const std::string& text, unsigned value) {
  char out[128];
  snprintf(out, sizeof(out), format, text.c_str(), value);
  return out;
}

void ShowSlot(Entity* entity, const std::string& slot) {
  // Null or an entity that is no sprite is passed over, so callers may hand in optional children
  // unchecked.
  if (auto* sprite = dynamic_cast<Sprite*>(entity)) sprite->SetBaseSlot(slot.c_str());
}

// Whether the lines that show something lie within the area's height.
bool InkFitsItsBox(TextArea* area) {
  // The extents read below belong to the last layout, so it is brought up to date for the text
  // just set.
  area->UpdateLayout(true);
  int32_t first = -1, last = -1;
  for (const TextArea::GlyphExtent& glyph : area->GetGlyphExtents()) {
    // Glyphs without width, such as line ends, are not ink. A trailing newline therefore does not
    // make a text count as too tall.
    if (glyph.right <= glyph.left) continue;
    if (first < 0) first = glyph.line;
    last = std::max(last, glyph.line);
  }
  if (last < 0) return true;
  // Compares the top of the first inked line and the bottom of the last with the box: in a box 100
  // high, a last line ending at 104 does not fit.
  return area->GetLineExtent(first).x >= 0.0f &&
         area->GetLineExtent(last).y <= area->GetWindowSize().y;
}

void AppendNumber(TextAreaBuffer& text, long long value) {
  text.AppendString(std::to_string(value));
}

bool RankedMode(int mode) { return mode == GameMode_Ranked || mode == GameMode_RankedAlt; }

}  // namespace

void GameScreen::ProcessGameOver(int player, const GameOverPayload& payload) {
  // Only the message addressed to the own side builds the screen.
  if (player != 0) return;
  m_turnExpiringSound->EnterState("idle", false);
  m_tooltipPopup.Hide();

  Entity* gameOverGrp =
      RequireChild(LayerRoot(SceneLayer_GameOver), "game_over_grp", "gameOverGrp");
  m_watchAdRoot = gameOverGrp->FindChild("watch_ad_button");
  Entity* adPopupRoot = gameOverGrp->FindChild("ad_reward_popup");
  if (!m_watchAdRoot || !adPopupRoot) {
    PFailedCheck("m_watchAdRoot && watchAdRewardPopupRoot", __FILE__, __LINE__);
  }
  m_adRewardPopup.Init(adPopupRoot, false);
  m_adRewardPopup.Hide();
  // No sponsored video plays on this platform.
  m_watchAdRoot->SetVisible(g_clientApp && g_clientApp->IsSponsoredVideoReady());

  Entity* gameOver = RequireChild(gameOverGrp, "game_over", "gameOverRoot");
  m_rewardBoxesAnchor = RequireChild(gameOver, "reward_boxes_anchor", "m_rewardBoxesAnchor");
  // Cleared first, so a missing state or a curve with fewer than two keys leaves no slide and a
  // spacing of 0.
  m_rewardSlideCurve = nullptr;
  m_rewardBoxSpacing = 0.0f;
  if (EntityState* slide = m_rewardBoxesAnchor->FindState("slide_up")) {
    m_rewardSlideCurve = dynamic_cast<AnimationProcess*>(slide->FindProcess("positionY"));
  }
  m_rewardAwayCurve = nullptr;
  if (EntityState* away = m_rewardBoxesAnchor->FindState("disappear")) {
    m_rewardAwayCurve = dynamic_cast<AnimationProcess*>(away->FindProcess("positionY"));
  }
  if (m_rewardSlideCurve && m_rewardSlideCurve->GetCurve()->GetKeyCount() >= 2) {
    float first = 0.0f;
    float second = 0.0f;
    m_rewardSlideCurve->GetCurve()->GetKeyValue(0, &first);
    m_rewardSlideCurve->GetCurve()->GetKeyValue(1, &second);
    // The slide's own travel sets the distance between boxes: keys of 300 and 80 give 220. This
    // has to be known before the first AddReward, because CreateRewardBox places boxes with it.
    m_rewardBoxSpacing = first - second;
  }

  auto sideOf = [this](int sessionIndex) {
    // When the local player is second in the session, the two indexes swap: session player 0 is
    // side 1. Otherwise they are equal.
    return m_localIsSecond ? 1 - sessionIndex : sessionIndex;
  };
  int health[2];
  int healthMax[2];
  for (int i = 0; i < 2; ++i) {
    // With the local player second, a message health of {30, 0} puts 0 on side 0 and 30 on side 1.
    health[sideOf(i)] = payload.health[i];
    healthMax[sideOf(i)] = payload.healthMax[i];
  }

  m_currentRewardBox = 0;
  m_rewardBoxList.reserve(RewardType_NUM);
  for (const RewardRecord& reward : payload.rewards) AddReward(reward);
  int localGold = 0, localShards = 0;
  if (payload.rewards.empty() && m_session->localReward(payload.winner, &localGold, &localShards)) {
    // A local duel's message carries none: the session says what it paid.
    RewardRecord reward;
    // The record's amount has 16 bits, so the sum is clamped instead of wrapping: 70000 becomes
    // 65535 and a negative sum 0. An amount of 0 then gets no box from AddReward.
    reward.amount = static_cast<uint16_t>(std::clamp(localGold, 0, 65535));
    AddReward(reward);
    // The same record is used again; only the type and the amount differ from the gold.
    reward.type = RewardType_Shards;
    reward.amount = static_cast<uint16_t>(std::clamp(localShards, 0, 65535));
    AddReward(reward);
  }

  m_gamePhase = GamePhase_GameOver;
  m_timerWheel->EnterState("stopped", true);

  // The outcome.
  bool victory = false;
  // A winner of 2 or more stands for no side, so winnerSide stays -1 and must not be used as an
  // index.
  const bool draw = payload.winner >= 2;
  int winnerSide = -1;
  const char* flagSlot = "flag_victory";
  const char* decoration = "flag_decoration_draw";
  const char* title = "title_draw";
  const char* sound = "draw_sound";
  // The starting values are those of a draw, in which both sides get the winner's banner, glow and
  // sparkles. The branch below changes the loser's.
  std::array<std::string, 2> banner{"banner_winner", "banner_winner"};
  std::array<std::string, 2> glow{"winner_glow", "winner_glow"};
  // Kept in a member because StartGameOverSparkles reads the names later; an empty name means no
  // particles for that side.
  m_gameOverSparkles = {"sparkles_win", "sparkles_win"};
  if (!draw) {
    winnerSide = sideOf(payload.winner);
    // With both players on this device, the outcome is told from the active player's view;
    // otherwise it is a victory when the winning side is the local one.
    victory = m_bothPlayersLocal ? winnerSide == m_activePlayerIdx : m_players[winnerSide].isLocal;
    flagSlot = victory ? "flag_victory" : "flag_defeat";
    decoration = victory ? "flag_decoration_victory" : "flag_decoration_defeat";
    title = victory ? "title_victory" : "title_defeat";
    sound = victory ? "victory_sound" : "defeat_sound";
    const int loser = 1 - winnerSide;
    banner[loser] = "banner_loser";
    glow[loser] = "loser_glow";
    m_gameOverSparkles[loser] = "sparkles_loss";
    // Gold raining on the screen that says DEFEAT reads as a win.
    if (!victory) m_gameOverSparkles[winnerSide].clear();
  }
  // A result the session already has is left as it is.
  if (m_session->m_result == GameSessionResult_Undecided) {
    m_session->m_result = draw      ? GameSessionResult_Draw
                          : victory ? GameSessionResult_Victory
                                    : GameSessionResult_Defeat;
  }

  Entity* soundPlayer = RequireChild(gameOver, "sound_player", "soundPlayer");
  Entity* flag = RequireChild(gameOver, "flag", "soundPlayer && flag && flagTextGrp");
  Entity* textFlag = RequireChild(gameOver, "text_flag", "soundPlayer && flag && flagTextGrp");
  Entity* flagDecoration =
      RequireChild(flag, "decoration", "flagDecoration && title && turnsPlayed && valueNames");
  Entity* titleEntity =
      RequireChild(textFlag, "title", "flagDecoration && title && turnsPlayed && valueNames");
  auto* turnsPlayed = dynamic_cast<TextArea*>(RequireChild(
      textFlag, "turns_played", "flagDecoration && title && turnsPlayed && valueNames"));
  auto* valueNames = dynamic_cast<TextArea*>(RequireChild(
      textFlag, "value_names", "flagDecoration && title && turnsPlayed && valueNames"));
  if (!turnsPlayed || !valueNames) {
    PFailedCheck("flagDecoration && title && turnsPlayed && valueNames", __FILE__, __LINE__);
  }

  // Turns and time.
  const auto duration = static_cast<unsigned>(PGetTimeSince(m_startTime));
  TextAreaBuffer text;
  text.Append("Turns Played: ");
  text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  AppendNumber(text, payload.turns);
  text.Append("\n");
  text.AppendCode(TextEscape_ResetColor);
  text.AppendCode(TextEscape_Size, kReadableSize);
  text.AppendCode(TextEscape_Style, 0);
  text.Append("Duration: ");
  text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  AppendNumber(text, duration / 60);
  text.Append("m");
  AppendNumber(text, duration % 60);
  text.Append("s");
  turnsPlayed->SetText(text);

  if (EntityState* drops = soundPlayer->FindState("banner_drops")) {
    // The outcome's sound goes into the first process of "banner_drops". If the package lacks the
    // file, the state keeps the sound it had.
    if (!drops->GetProcesses().empty()) {
      auto* play = dynamic_cast<SoundProcess*>(drops->GetProcesses().front());
      // Sounds are named without their extension; the package has the WAV.
      const std::string name = std::string("duel_") + sound;
      if (play && GetPackage()->Exists((name + ".wav").c_str())) {
        play->LoadSound(nullptr, name.c_str());
      }
    }
  }
  ShowSlot(flag, flagSlot);
  flag->EnterState("drop", true);
  ShowSlot(flagDecoration, decoration);
  textFlag->EnterState("drop", true);
  ShowSlot(titleEntity, title);
  if (auto* word = dynamic_cast<TextArea*>(titleEntity->FindChild("word"))) {
    word->SetText(draw ? "DRAW" : victory ? "VICTORY" : "DEFEAT");
  }

  text.Clear();
  // Names and values are separate text areas that line up because both print one line per
  // statistic with the same row gap. The order must match the indexes of PlayerArea::stats.
  for (const char* name : kStatNames) {
    text.Append(name);
    text.Append("\n");
    text.AppendCode(TextEscape_MovePen, 0, kStatRowGap);
  }
  valueNames->SetText(text);

  bool death = false;
  for (unsigned side = 0; side < 2; ++side) {
    PlayerArea& area = m_players[side];
    const int h = health[side];
    // Raised to at least 1 because it divides the bar's fill below; the blazon itself gets the
    // unchanged maximum.
    const int m = std::max(1, healthMax[side]);
    if (area.blazon.GetRoot()) {
      area.blazon.SetHealth(h, healthMax[side]);
      if (h < 1) {
        area.blazon.PlayDeath();
        death = true;
      }
    }
    Entity* sideGlow = RequireChild(gameOver, Printf("glow_p%u", side).c_str(),
                                    "glow && banner && blazonRoot && valuesTxt");
    Entity* sideBanner = RequireChild(gameOver, Printf("banner_p%u", side).c_str(),
                                      "glow && banner && blazonRoot && valuesTxt");
    Entity* blazonRoot = RequireChild(gameOver, Printf("blazon_p%u", side).c_str(),
                                      "glow && banner && blazonRoot && valuesTxt");
    auto* values = dynamic_cast<TextArea*>(RequireChild(
        textFlag, Printf("values_p%u", side).c_str(), "glow && banner && blazonRoot && valuesTxt"));
    if (!values) PFailedCheck("glow && banner && blazonRoot && valuesTxt", __FILE__, __LINE__);
    // The banner glow is optional, unlike the entities above. Its slot is built from the side's
    // glow, such as "banner_winner_glow".
    if (Entity* bannerGlow = gameOver->FindChild(Printf("banner_glow_p%u", side).c_str())) {
      ShowSlot(bannerGlow, "banner_" + glow[side]);
      bannerGlow->EnterState("show", true);
    }
    sideGlow->EnterState("show", true);
    ShowSlot(sideGlow, glow[side]);

    text.Clear();
    for (int32_t stat : area.stats) {
      AppendNumber(text, stat);
      text.Append("\n");
      text.AppendCode(TextEscape_MovePen, 0, kStatRowGap);
    }
    values->SetText(text);
    ShowSlot(sideBanner, banner[side]);
    sideBanner->EnterState("show", true);
    blazonRoot->EnterState("slide_in", true);

    const char* parts = "portrait && blazon && hpBar && hpVal && nameTxt";
    auto* portrait = dynamic_cast<Sprite*>(RequireChild(blazonRoot, "portrait", parts));
    Entity* blazon = RequireChild(blazonRoot, "blazon", parts);
    auto* hpBar = dynamic_cast<Sprite*>(RequireChild(blazonRoot, "hp_bar", parts));
    auto* hpValue = dynamic_cast<TextArea*>(RequireChild(blazonRoot, "hp_value", parts));
    auto* name = dynamic_cast<TextArea*>(RequireChild(blazonRoot, "name", parts));
    if (!portrait || !hpBar || !hpValue || !name) PFailedCheck(parts, __FILE__, __LINE__);

    // Here the conversion runs from screen side to session player, the reverse of sideOf.
    const GamePlayerInfo& info = m_session->playerInfo(ToSessionPlayer(static_cast<int>(side)));
    const CosmeticItem* cosmetic = g_playMaterialDB.findCosmeticItem(area.cosmetic);
    // A cosmetic with its own blazon comes first; otherwise the hero's is used, as in
    // "blazon_witch".
    ShowSlot(blazon, cosmetic && !cosmetic->blazon.empty() ? cosmetic->blazon + "_blazon"
                                                           : "blazon_" + info.hero);
    if (const SeasonRewardItem* season =
            g_playMaterialDB.findSeasonRewardItem(area.seasonRewardItem)) {
      if (Entity* bar = blazonRoot->FindChild("bar_background")) ShowSlot(bar, season->barSprite);
      for (int s = 0; s < 3; ++s) {
        // A missing star is skipped, so a layout may have fewer than three.
        Entity* star = blazonRoot->FindChild(Printf("star_%u", static_cast<unsigned>(s)).c_str());
        if (!star) continue;
        ShowSlot(star, season->starSprite);
        star->EnterState(season->starsState.c_str(), true);
      }
    }
    const float fill = std::clamp(static_cast<float>(h) / static_cast<float>(m), 0.0f, 1.0f);
    Vector4 subrect = hpBar->GetSubrect();
    // The visible part is cut from one end: 15 of 60 health gives a fill of 0.25 and a y of 0.75.
    // The clamp keeps health below zero or above the maximum within the picture.
    subrect.y = 1.0f - fill;
    subrect.w = 1.0f;
    hpBar->SetSubrect(subrect);
    hpValue->SetText(std::to_string(h).c_str());

    const std::string atlasName =
        Printf("%s_blazon_portrait_%02u", info.hero, static_cast<unsigned>(area.portraitIndex));
    if (Atlas* atlas = Atlas::Get(GetPackage(), atlasName.c_str())) {
      portrait->SetVisual(atlas, nullptr, 0);
      // Gives back the reference that Get returned once the portrait has been set. Without an
      // atlas the portrait keeps its present picture.
      atlas->Release();
    } else {
      PLOG_WARNING("No portrait atlas '%s' for the game-over screen.", atlasName.c_str());
    }
    // A winner of 2 leaves both portraits coloured; with a winning side, the loser's gets -1 as
    // its colour value. Brightness and contrast are handed back unchanged.
    const bool coloured = payload.winner == 2 || static_cast<int>(side) == winnerSide;
    portrait->SetColorTransform(coloured ? 0.0f : -1.0f, portrait->GetBrightness(),
                                portrait->GetContrast());

    TextAreaBuffer nameText;
    // The name may come from the game server.
    nameText.AppendPlainUntrusted(info.name.data(), info.name.size());
    name->SetText(nameText);
  }
  // Set when neither blazon plays a death. If one does, the flag is left as it was.
  if (!death) m_gameOverPending = true;
  gameOverGrp->SetRotation2D(0.0f);
  m_watchAdRoot = nullptr;

  if (victory && !IsLocalGame())
    UpdateGameOverAchievements(payload.health[0], payload.healthMax[0]);
}

GameScreen::RewardBox& GameScreen::CreateRewardBox(int type) {
  const size_t n = m_rewardBoxList.size();
  m_rewardBoxList.emplace_back();
  // This reference, also returned to the caller, holds until the vector reallocates, so it should
  // not be kept across another CreateRewardBox. The entities it points to are not moved by that.
  RewardBox& b = m_rewardBoxList.back();
  b.root = Entity::LoadFromFile(GetPackage(), "reward_box.xml", this);
  if (!b.root) PFailedCheck("b.root", __FILE__, __LINE__);
  Entity* typeIcons = b.root->FindChild("type_icons");
  // The icons are picked by reward type as an index, so the layout needs exactly one child per
  // type, in the order of the enum. A new type needs a new child in reward_box.xml.
  if (!typeIcons || typeIcons->GetChildren().size() != RewardType_NUM) {
    PFailedCheck("typeIcons && (typeIcons->m_children.size() == RewardType_NUM)", __FILE__,
                 __LINE__);
  }
  const std::vector<Entity*>& icons = typeIcons->GetChildren();
  b.ratingIcon = dynamic_cast<Sprite*>(icons[RewardType_Rating]);
  b.ratingValue = dynamic_cast<TextArea*>(icons[RewardType_Rating]->FindChild("value"));
  if (!b.ratingValue) PFailedCheck("b.ratingValue", __FILE__, __LINE__);
  b.rankIcon = dynamic_cast<Sprite*>(icons[RewardType_Rank]);
  b.description = dynamic_cast<TextArea*>(b.root->FindChild("description"));
  b.boosterIcon = dynamic_cast<Sprite*>(b.root->FindChild("booster_icon"));
  if (!b.description || !b.boosterIcon) {
    PFailedCheck("b.description && b.boosterIcon", __FILE__, __LINE__);
  }
  // Booster icon and check mark start hidden; the gold and quest cases show them when they apply.
  b.boosterIcon->SetVisible(false);
  b.questCompleted = icons[RewardType_DailyQuest]->FindChild("check_mark");
  if (!b.questCompleted) PFailedCheck("b.questCompleted", __FILE__, __LINE__);
  b.questCompleted->SetVisible(false);
  b.arenaIcon = dynamic_cast<Sprite*>(icons[RewardType_Arena]);
  b.countIcon = icons[RewardType_Icon];
  // May be null if the child is of another class, so the item case tests it before use.
  b.itemFrame = dynamic_cast<ItemFrame*>(icons[RewardType_Item]);
  b.perkIcon.Init(icons[RewardType_PerkUpgrade]);

  b.root->SetName(("reward_box_" + std::to_string(n)).c_str());
  // n was taken before the box was added, so the first sits at 0. With a spacing of 220 the next
  // ones are at 220 and 440.
  b.root->SetPosition({0.0f, static_cast<float>(n) * m_rewardBoxSpacing, 0.0f});
  m_rewardBoxesAnchor->AddChild(b.root);
  for (int i = 0; i < static_cast<int>(icons.size()); ++i) icons[i]->SetVisible(i == type);
  return b;
}

void GameScreen::TrackGoldEarned(int amount, const char* source) {
  // Without a client application there is nowhere to record the event, and the box is still shown.
  if (!g_clientApp) return;
  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("goldEarnedAmount").setInt64(amount);
  parameters.member("goldEarnedSource").setString(source);
  g_clientApp->TrackingRecordEvent("goldEarned", parameters);
}

void GameScreen::AddReward(const RewardRecord& reward) {
  const int mode = m_session->gameMode();
  const std::string& localHero = m_session->playerInfo(ToSessionPlayer(0)).hero;
  TextAreaBuffer text;
  // Cases that can refuse a reward return before CreateRewardBox. A box joins the column as soon
  // as it is created, so a later refusal would leave an empty one in the reveal.
  switch (reward.type) {
    case RewardType_Gold: {
      if (reward.amount == 0) return;
      RewardBox& b = CreateRewardBox(RewardType_Gold);
      text.AppendCode(TextEscape_Style, 1);
      text.AppendCode(TextEscape_Size, 46);
      text.Append("Gold: ");
      text.AppendCode(TextEscape_Color, 255, 255, 0, 255);
      text.Append("+");
      AppendNumber(text, reward.amount);
      text.Append("\n");
      b.description->SetText(text);
      // 1 shows the unlit booster and remembers it, so that OnGoldBoosterUpdated can light it
      // after a purchase. 2 shows it lit, with nothing left to update.
      if (reward.small == 1) {
        b.boosterIcon->SetVisible(true);
        b.boosterIcon->SetBaseSlot("menu_gold_booster_off");
        m_goldBoostIndicator = b.boosterIcon;
      } else if (reward.small == 2) {
        b.boosterIcon->SetVisible(true);
        b.boosterIcon->SetBaseSlot("menu_gold_booster_on");
      }
      if (mode == GameMode_Ranked || mode == GameMode_RankedAlt) {
        TrackGoldEarned(reward.amount,
                        reward.small == 2 ? "ranked_win_booster" : "ranked_win_free");
      } else if (mode == GameMode_Unranked || mode == 4) {
        TrackGoldEarned(reward.amount, "unranked_win");
      }
      return;
    }
    case RewardType_Rating: {
      if (reward.change == 0) return;
      RewardBox& b = CreateRewardBox(RewardType_Rating);
      // The amount is the rating before the duel: 1200 with a change of -15 shows 1185.
      b.ratingValue->SetText(std::to_string(reward.amount + reward.change).c_str());
      // Badge slots count from 01 while ranks count from 0, so rank 0 uses "rank_badge_01".
      if (b.ratingIcon)
        b.ratingIcon->SetBaseSlot(Printf("rank_badge_%02u", reward.small + 1u).c_str());
      text.AppendCode(TextEscape_Style, 1);
      text.AppendCode(TextEscape_Size, 46);
      text.Append("Rating: ");
      if (reward.change < 0) {
        text.AppendCode(TextEscape_Color, 255, 10, 10, 255);
      } else {
        text.AppendCode(TextEscape_Color, 0, 255, 0, 255);
        // Only a gain needs its sign written, as a negative number brings its own.
        text.Append("+");
      }
      AppendNumber(text, reward.change);
      text.AppendCode(TextEscape_ResetColor);
      text.Append("\n");
      b.description->SetText(text);
      return;
    }
    case RewardType_Rank: {
      // Rank 0 is not announced as new, and an index past the table is refused because the title
      // is read from it below.
      if (reward.small == 0 || reward.small >= g_playMaterialDB.ranks.size()) return;
      RewardBox& b = CreateRewardBox(RewardType_Rank);
      if (b.rankIcon) b.rankIcon->SetBaseSlot(Printf("rank_badge_%02u", reward.small + 1u).c_str());
      text.AppendCode(TextEscape_Style, 1);
      text.Append("New Rank: ");
      text.AppendCode(TextEscape_Color, 0, 255, 0, 255);
      text.AppendString(g_playMaterialDB.ranks[reward.small].title);
      text.AppendCode(TextEscape_ResetColor);
      text.Append("\n");
      // A rank without gold gets neither the gold line nor the event.
      if (reward.gold != 0) {
        text.Append("Gold: ");
        text.AppendCode(TextEscape_Color, 255, 255, 0, 255);
        text.Append("+");
        AppendNumber(text, reward.gold);
        text.AppendCode(TextEscape_ResetColor);
        text.Append("\n");
        TrackGoldEarned(reward.gold, "rank_achieved");
      }
      b.description->SetText(text);
      return;
    }
    case RewardType_PerkUpgrade: {
      const Perk* perk = g_playMaterialDB.findPerk(reward.text);
      // Level 0 or an id the play material does not know shows no box.
      if (reward.small == 0 || !perk) return;
      RewardBox& b = CreateRewardBox(RewardType_PerkUpgrade);
      b.perkIcon.SetPerk(reward.text, reward.small);
      // The level is written in the description, so the icon's own number is hidden.
      if (b.perkIcon.GetLevelText()) b.perkIcon.GetLevelText()->SetVisible(false);
      text.AppendCode(TextEscape_Style, 1);
      text.Append("Perk Upgrade:\n");
      text.AppendCode(TextEscape_Color, 0, 255, 0, 255);
      text.AppendString(perk->name);
      text.Append(" level ");
      AppendNumber(text, reward.small);
      text.Append("\n");
      text.AppendCode(TextEscape_ResetColor);
      b.description->SetText(text);
      if (g_clientApp) g_clientApp->GetLastGame().upgradedPerkId = reward.text;
      return;
    }
    case RewardType_DailyQuest: {
      const DailyQuest* quest = g_playMaterialDB.findDailyQuest(reward.text);
      if (!quest) return;
      RewardBox& b = CreateRewardBox(RewardType_DailyQuest);
      // With a goal of 5, an amount of 3 shows "Progress: 3/5", while 5 or more shows the quest as
      // completed with its gold.
      const bool completed = reward.amount >= quest->completionValue;
      auto describe = [&](int size) {
        // The buffer is shared by all attempts, so it is emptied first; without that, each smaller
        // size would be added after the larger one.
        text.Clear();
        text.AppendCode(TextEscape_Size, size);
        text.AppendCode(TextEscape_Style, 1);
        text.AppendCode(TextEscape_Color, 10, 165, 0, 255);
        text.AppendString(quest->description);
        text.AppendCode(TextEscape_ResetColor);
        text.Append("\n");
        if (!completed) {
          text.AppendCode(TextEscape_Style, 0);
          text.Append("Progress: ");
          text.AppendCode(TextEscape_Color, 255, 255, 0, 255);
          AppendNumber(text, reward.amount);
          text.Append("/");
          AppendNumber(text, quest->completionValue);
          text.AppendCode(TextEscape_ResetColor);
        } else {
          text.Append("Completed: ");
          text.AppendCode(TextEscape_Color, 255, 255, 0, 255);
          text.Append("+");
          AppendNumber(text, reward.gold);
          text.Append(" gold");
          text.AppendCode(TextEscape_ResetColor);
        }
        text.Append("\n");
        b.description->SetText(text);
      };
      // The description wraps; one too long for the box at the readable
      // size is drawn smaller rather than past the box's edges.
      for (int size = kReadableSize;; size -= 2) {
        describe(size);
        // Sizes run 36, 34 and so on down to 24. The text must be set before it is measured, and
        // 24 is accepted without measuring, which ends the loop for any length.
        if (size <= kSmallestQuestSize || InkFitsItsBox(b.description)) break;
      }
      // Stands after the sizing loop, so the events are recorded once, however many sizes were
      // tried.
      if (completed) {
        b.questCompleted->SetVisible(true);
        if (g_clientApp) {
          g_clientApp->GetLastGame().completedQuestIds.push_back(reward.text);
          JsonValue parameters(JsonValue::Type_Object);
          parameters.member("playerHero").setString(localHero);
          parameters.member("dailyQuestID").setString(reward.text);
          parameters.member("dailyQuestGiven").setInt64(GetDailyQuestGivenTS(reward.text));
          g_clientApp->TrackingRecordEvent("dailyQuestCompleted", parameters);
        }
        TrackGoldEarned(reward.gold, "daily_quest");
      }
      return;
    }
    case RewardType_Arena: {
      RewardBox& b = CreateRewardBox(RewardType_Arena);
      b.description->SetLeftMargin(70);
      text.AppendCode(TextEscape_Style, 1);
      text.AppendCode(TextEscape_Size, kReadableSize);
      // 1 is a victory; any other value is shown and recorded as a defeat.
      const bool won = reward.small == 1;
      if (won) {
        if (b.arenaIcon) b.arenaIcon->SetBaseSlot("reward_icon_arena_victory");
        text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
        text.Append("Arena Victory\n");
        text.AppendCode(TextEscape_Color, 255, 255, 0, 255);
        text.Append("+");
        AppendNumber(text, reward.gold);
        text.Append(" gold\n");
        TrackGoldEarned(reward.gold, "arena_win");
      } else {
        if (b.arenaIcon) b.arenaIcon->SetBaseSlot("reward_icon_arena_defeat");
        text.AppendCode(TextEscape_Color, 255, 10, 10, 255);
        text.Append("Arena Defeat\n");
        // A defeat can still pay gold, and then the sum takes the place of "Ticket lost".
        if (reward.gold != 0) {
          text.AppendCode(TextEscape_Color, 255, 255, 0, 255);
          text.Append("+");
          AppendNumber(text, reward.gold);
          text.Append(" gold\n");
          TrackGoldEarned(reward.gold, "arena_win");
        } else {
          text.Append("Ticket lost\n");
        }
      }
      b.description->SetText(text);
      if (g_clientApp) {
        JsonValue parameters(JsonValue::Type_Object);
        parameters.member("arenaGoldEarned").setInt64(reward.gold);
        parameters.member("arenaSetIndex").setInt64(g_clientApp->m_arenaSetIndex);
        parameters.member("arenaTicketGoldPrice")
            .setInt64(std::max(0, g_clientApp->m_arenaTicketPrice));
        parameters.member("arenaTicketID").setInt64(g_clientApp->m_arenaTicketId);
        parameters.member("gameID").setString(std::to_string(m_session->gameId()));
        parameters.member("gameResult").setString(won ? "VICTORY" : "DEFEAT");
        parameters.member("playerHero").setString(localHero);
        g_clientApp->TrackingRecordEvent("arenaGame", parameters);
      }
      return;
    }
    case RewardType_Item: {
      // An id the play material lacks shows no box, like the other rewards.
      const Item* item = g_playMaterialDB.findItem(reward.text);
      if (!item) return;
      RewardBox& b = CreateRewardBox(RewardType_Item);
      if (b.itemFrame) {
        b.itemFrame->SetItem(item, 0, -1, -1, item->charges, false, 100, true, true);
      }
      text.AppendCode(TextEscape_Style, 1);
      text.Append("Item received:\n");
      text.AppendCode(TextEscape_Color, 255, 255, 0, 255);
      text.AppendString(item->name);
      b.description->SetText(text);
      return;
    }
    case RewardType_Icon: {
      RewardBox& b = CreateRewardBox(RewardType_Icon);
      // The count is written if the icon has a "value" child; the slot below is set either way.
      if (auto* value = dynamic_cast<TextArea*>(b.countIcon->FindChild("value"))) {
        char count[48];
        snprintf(count, sizeof(count), "You received: %dx", static_cast<int>(reward.small));
        value->SetText(count);
      }
      ShowSlot(b.countIcon, reward.text);
      // The sentence stands in the icon's own text, so the description is emptied.
      b.description->SetText("");
      return;
    }
    case RewardType_IconOnly:
      // Nothing is filled in here: the box shows its type icon and keeps the description it was
      // loaded with.
      CreateRewardBox(RewardType_IconOnly);
      return;
    case RewardType_Shards: {
      if (reward.amount == 0) return;
      RewardBox& b = CreateRewardBox(RewardType_Shards);
      text.AppendCode(TextEscape_Style, 1);
      text.AppendCode(TextEscape_Size, 46);
      text.Append("Corve Shards: ");
      text.AppendCode(TextEscape_Color, 108, 223, 220, 255);
      text.Append("+");
      AppendNumber(text, reward.amount);
      text.Append("\n");
      b.description->SetText(text);
      return;
    }
    case RewardType_NUM:
      // The reader refuses types outside 0-9.
      return;
  }
}

void GameScreen::UpdateGameOverAchievements(int health, int healthMax) {
  if (!g_clientApp) return;
  g_clientApp->AchievementsAddProgress("ach_debutant", 1, 10);
  // The first achievement counts a win in any mode that reaches this point; those below need a
  // ranked one.
  if (!RankedMode(m_session->gameMode())) return;
  g_clientApp->AchievementsAddProgress("ach_combatant", 1, 50);
  const std::string& hero = m_session->playerInfo(ToSessionPlayer(0)).hero;
  static const std::pair<const char*, const char*> kHeroAchievements[] = {
      {"berserker", "ach_einherjer"},
      {"crusader", "ach_knight"},
      {"assassin", "ach_living_shadow"},
      {"witch", "ach_crone"}};
  for (const auto& [id, achievement] : kHeroAchievements) {
    // A hero that is not in the table gains nothing here.
    if (hero == id) g_clientApp->AchievementsAddProgress(achievement, 1, 20);
  }
  // One asks for full health at the end, the other for exactly 1.
  if (health == healthMax) g_clientApp->AchievementsUnlock("ach_demigod");
  if (health == 1) g_clientApp->AchievementsUnlock("ach_skill_not_luck");
}

// ---- The reveal of the reward boxes -------------------------------------------

void GameScreen::OnGameOverFlagDropped() {
  // Starts from the first box. An empty list ends here, so nothing is set in motion.
  m_currentRewardBox = 0;
  if (m_rewardBoxList.empty()) return;
  m_rewardBoxList[0].root->EnterState("pre_slide_in", true);
}

void GameScreen::OnRewardBoxArrived() {
  // Counted before the test, so the index already names the next box. With three boxes, the first
  // two arrivals leave 1 and 2 and slide the column; the third leaves 3, and there is no more.
  ++m_currentRewardBox;
  const bool more = m_currentRewardBox < static_cast<int>(m_rewardBoxList.size());
  const bool ranked = RankedMode(m_session->gameMode());
  // After the last box of a duel that is not ranked, the column stays where it is.
  if (!more && !ranked) return;
  // Up by one box while boxes follow; after a ranked duel's last box the
  // whole column leaves, from where it is.
  AnimationProcess* slide = more ? m_rewardSlideCurve : m_rewardAwayCurve;
  if (slide && slide->GetCurve()->GetKeyCount() >= 2) {
    // The column has moved since the last slide, so the keys are rewritten from its present place.
    // With a spacing of 220 the first slide runs from 0 to -220 and the second from -220 to -440.
    const float from = m_rewardBoxesAnchor->GetPosition().y;
    const float to = from - (more ? m_rewardBoxSpacing : kRewardColumnAway);
    slide->GetCurve()->SetKeyValue(0, &from);
    slide->GetCurve()->SetKeyValue(1, &to);
  }
  // Entered after the keys are set, and also when no usable curve was found, so the sequence of
  // states goes on without one.
  m_rewardBoxesAnchor->EnterState(more ? "pre_slide_up" : "pre_disappear", true);
}

void GameScreen::OnRewardBoxesSlidUp() {
  // The index was advanced on arrival, so it points at the box to bring in; once it equals the
  // list's size there is none left.
  if (m_currentRewardBox < static_cast<int>(m_rewardBoxList.size())) {
    m_rewardBoxList[m_currentRewardBox].root->EnterState("pre_slide_in", true);
  }
}

void GameScreen::OnGoldBoosterUpdated(const JsonValue& reply) {
  // Only the booster icon of a gold box opens the store here; a reply
  // without one to light changes nothing but the store's currencies.
  if (!m_goldBoostIndicator) PLOG_WARNING("A purchase finished without a booster to light.");
  const int64_t until = reply.get("playerData").get("stats").get("gold_booster_until").asInt64();
  m_store->SetCurrencies(0, 0, 0, until);
  // With an end time of 0 the icon stays unlit and remembered, so a later reply can still light
  // it.
  if (until != 0 && m_goldBoostIndicator) {
    if (auto* icon = dynamic_cast<Sprite*>(m_goldBoostIndicator)) {
      icon->SetBaseSlot("menu_gold_booster_on");
    }
    // Forgotten once lit, so another reply does not touch the icon again.
    m_goldBoostIndicator = nullptr;
  }
}

// ---- Sponsored-video rewards ----------------------------------------------------

void GameScreen::ShowWebError(const std::string& message) {
  TextAreaBuffer text;
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_Size, 52);
  text.AppendCode(TextEscape_Style, 1);
  text.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  text.Append("Error\n");
  text.AppendCode(TextEscape_ResetStyle);
  text.AppendCode(TextEscape_ResetColor);
  text.AppendCode(TextEscape_MovePen, 0, 30);
  text.AppendCode(TextEscape_Size, 42);
  text.AppendString(message);
  text.Append("\n");
  m_adRewardPopup.SetRichText(text);
  m_adRewardPopup.SetSize(700, 354, true);
  m_adRewardPopup.ShowAt(kCanvasCentre, 0.0f, 0);
}

void GameScreen::HandleSponsoredVideoResult(int32_t state) {
  // 0, 1 and -1 are final results and 254 means still running. Other values show nothing but still
  // go through the clean-up below.
  switch (state) {
    case 0:
      ShowWebError("The sponsored video ended unexpectedly. Please try again later.");
      break;
    case 1: {
      if (!g_clientApp) break;
      JsonValue body(JsonValue::Type_Object);
      const std::string& name = m_session->playerInfo(ToSessionPlayer(0)).name;
      // False means that the request could not be filled in; no claim is sent and the player sees
      // the error instead.
      if (g_clientApp->FillAdRewardRequest(body, "defeat", name)) {
        // The callback holds a plain pointer to this screen, which must therefore still exist when
        // the reply arrives.
        g_clientApp->LobbyRequest("claimAdReward", body,
                                  [this](JsonValue& reply) { OnClaimAdRewardFinished(reply); });
      } else {
        ShowWebError("Unable to claim gold reward for sponsored video. Please file a bug report.");
      }
      break;
    }
    case 254:
      // The video still runs.
      return;
    // Leaves before the clean-up, so the reward stays pending and the state is not reset while the
    // video plays.
    case -1:
      ShowWebError("Unable to play sponsored video. Please try again later.");
      break;
    default:
      break;
  }
  // Cleared when the video has ended, without waiting for the reply to a claim. Setting the state
  // to 255 takes away the result just handled.
  m_adRewardPending = false;
  if (g_clientApp) g_clientApp->SetSponsoredVideoState(255);
  if (m_watchAdRoot) {
    m_watchAdRoot->SetVisible(false);
    // The pointer is dropped with the button, so a later result does not touch it.
    m_watchAdRoot = nullptr;
  }
}

void GameScreen::OnClaimAdRewardFinished(const JsonValue& reply) {
  const JsonValue& statusValue = reply.get("status");
  // A status that is missing or not a string becomes empty and so counts as a failure below.
  const std::string status =
      statusValue.type() == JsonValue::Type_String ? statusValue.stringValue() : std::string();
  const int gold = static_cast<int>(reply.get("adRewardGold").asInt64());
  PLog("Claim ad reward request finished, status '%s', gold %d.", status.c_str(), gold);
  if (status != "success") {
    ShowWebError("Unable to claim gold reward for sponsored video. Please file a bug report.");
    return;
  }
  // The application fills the popup with the gold first, and then it is shown in the centre.
  if (g_clientApp) g_clientApp->ShowAdRewardPopup(&m_adRewardPopup, gold);
  m_adRewardPopup.ShowAt(kCanvasCentre, 0.0f, 0);
}

// Needs the names that ProcessGameOver chose for m_gameOverSparkles, so it has to run after it.
void GameScreen::StartGameOverSparkles() {
  Entity* gameOver = Require(LayerRoot(SceneLayer_GameOver), "game_over_grp.game_over", "gameOverRoot");
  for (int p = 0; p < 2; ++p) {
    char name[16];
    FormatBounded(name, sizeof(name), "particles_p%u", static_cast<unsigned>(p));
    // Looked up before the name is tested, so both particle groups must exist even if one side
    // shows nothing.
    Entity* side = Require(gameOver, name, "particles");
    if (m_gameOverSparkles[p].empty()) continue;
    // Missing particles are logged, and the loop goes on to the other side.
    auto* sparkles = dynamic_cast<ParticleSystem*>(side->FindChild(m_gameOverSparkles[p].c_str()));
    if (sparkles) {
      sparkles->StartEmission();
    } else {
      PLOG_ERROR("No particles '%s' under '%s'.", m_gameOverSparkles[p].c_str(), name);
    }
  }
}
