/*
 * Sets up practice duels against the bots of the play material and tavern duels between two of the
 * menu's loadouts. The practice selection is a bot class and a stage; arrows, mission icons and
 * the class selector change it, and ShowBotSheet brings it into range and redraws what depends on
 * it. Progress, read from the "practice_status" text, splits the stages into beaten, next and
 * locked. PlaySolo follows that split: a beaten stage starts at once with random seeds, the next
 * one asks the server and starts in SoloMissionReqFinished, a locked one is refused. The last
 * selection is kept in globals, so it outlives the menu object.
 */
#include "client/menu/solo_play_menu.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/app/item_frame.h"
#include "client/menu/character_sheet.h"
#include "client/menu/menu_screen.h"
#include "client/sessions/ai_game_session.h"
#include "client/sessions/tavern_game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/json.h"
#include "engine/support/pcg32.h"
#include "game/play_material_db.h"
#include "game/player_config.h"

// Written when a practice duel starts and read when the menu comes back. A stage of -1 means that
// none is stored, and RestoreSelection then takes the hero's progress. Hero and progress let
// EnterPracticeMenu see whether the stored stage still fits.
int32_t g_lastSoloBotClass = 0;
int32_t g_lastSoloStage = -1;
std::string g_lastSoloHero;
int32_t g_lastSoloProgress = -1;

namespace {

// The size of the mission grid. Both must stay at ten or less, because MissionIconPressed reads
// one digit for each, and the difficulty names need one entry per stage.
constexpr int kMissions = 4;
constexpr int kStages = 5;

const char kAlreadyDefeated[] =
    "You have already defeated this opponent. You can play the challenge again, but you won't "
    "earn any gold.";
const char kLocked[] = "You need to defeat the previous difficulty to unlock this opponent.";
const char kCannotConnect[] =
    "Cannot connect to server, please check your internet connection and try again.";

// A layout may lack the entity or the state; the call then changes nothing.
void EnterStateIfPresent(Entity* entity, const char* state) {
  if (entity && entity->FindState(state)) entity->EnterState(state, true);
}

// -1 marks a character that is no hex digit, which ReadSeed finds by the sign; 'b' and 'B' both
// give 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to 8 bytes from two digits each, most significant first; stops at the
// end, at a lone digit or at a character that is not a digit.
uint64_t ReadSeed(const std::string& text, size_t* at) {
  uint64_t value = 0;
  for (int byte = 0; byte < 8; ++byte) {
    if (*at + 1 >= text.size()) break;
    const int high = HexDigit(text[*at]);
    const int low = HexDigit(text[*at + 1]);
    if (high < 0 || low < 0) break;
    // "01ff" gives 1, then 1 * 256 + 255 = 511. A text that stops early is not shifted up to full
    // width, so its value is just that of the digits read.
    value = (value << 8) | static_cast<uint64_t>(high << 4 | low);
    *at += 2;
  }
  return value;
}

AccountStat MakeIntStat(const std::string& name, int32_t value) {
  AccountStat stat;
  stat.name = name;
  stat.type = AccountStat::Type_Int;
  stat.intValue = value;
  return stat;
}

}  // namespace

// ---- Player configuration --------------------------------------------------

void MenuScreen::AddAccountStat(PlayerConfig* config, const JsonValue& stats,
                                const std::string& name, int32_t fallback) {
  // A missing or non-numeric value gives the fallback, which is stored like a real one, so the
  // stat is present in the config either way. A number such as 3000000000 is stored as 2147483647.
  const JsonValue& value = stats.get(name);
  const bool number = value.type() == JsonValue::Type_Int || value.type() == JsonValue::Type_Float;
  // The server's number is clamped to the stat's range rather than cut.
  const int64_t read =
      number ? std::clamp<int64_t>(value.asInt64(), INT32_MIN, INT32_MAX) : fallback;
  config->accountStats.push_back(MakeIntStat(name, static_cast<int32_t>(read)));
}

// Copies the selected hero's loadout into the config and adds the statistics that go with it.
// Online, practice and tavern games all build their players through this.
void MenuScreen::FillPlayerConfig(HeroConfigs& configs, PlayerConfig* config) const {
  const HeroConfig& hero = configs.GetSelected();
  config->hero = hero.heroId;
  for (int i = 0; i < PlayerConfig::kItemSlots; ++i) config->items[i] = hero.items[i];
  config->perk = hero.perk;
  config->cosmetic = hero.cosmetic;
  config->portraitIndex = hero.portraitIndex;
  // AddAccountStat appends, so a config filled twice would otherwise keep the stats of the earlier
  // hero.
  config->accountStats.clear();
  AddAccountStat(config, m_stats, hero.heroId + "_level", 1);
  // An empty id and "none" both mean no perk, and then no perk stat is added. A perk without a
  // statistic counts as level 0, a hero without one as level 1.
  if (!hero.perk.empty() && hero.perk != "none") {
    AddAccountStat(config, m_stats, PerkStatKey(hero.perk), 0);
  }
}

// ---- Binding ---------------------------------------------------------------

void SoloPlayMenu::BindSoloPlayScreen(Entity* soloRoot) {
  m_root = soloRoot;
  CharacterSheet::BindSheet(
      m_botSheet, RequireChild<Entity>(soloRoot, "bot_sheet", "m_soloPlayScreen.botSheet"));
  m_difficultyTitle = RequireChild<TextArea>(soloRoot, "difficulty", "difficultyTitle");
  m_botStateGrp = RequireChild<Entity>(m_botSheet.root, "bot_state_grp", "botStateGrp");
  m_botStateIcon = RequireChild<Sprite>(m_botStateGrp, "icon", "botStateIcon");
  m_botStateSubtitle = RequireChild<TextArea>(m_botStateGrp, "subtitle", "botStateSubtitle");
  m_rewardContainer = RequireChild<Entity>(soloRoot, "reward_banner", "rewardContainer");
  m_goldReward = RequireChild<TextArea>(m_rewardContainer, "gold", "goldReward");
  m_shardReward = RequireChild<TextArea>(m_rewardContainer, "shards", "shardReward");
  m_arrows[0] = RequireChild<Entity>(soloRoot, "difficulty_prev_button", "arrows[0]");
  m_arrows[1] = RequireChild<Entity>(soloRoot, "difficulty_next_button", "arrows[1]");
  for (int mission = 0; mission < kMissions; ++mission) {
    for (int stage = 0; stage < kStages; ++stage) {
      const std::string path =
          "missions.mission_" + std::to_string(mission) + "_" + std::to_string(stage);
      // An icon may be missing from the layout: the pointer is then null, and ShowBotSheet passes
      // over it.
      m_missionIcons[mission][stage] = soloRoot->FindChild(path.c_str());
    }
    // Mission m is the opponent of bot class m.
    const std::string label = "missions.label_" + std::to_string(mission);
    auto* title = dynamic_cast<TextArea*>(soloRoot->FindChild(label.c_str()));
    // Tests the deck count as well, since the play material may hold fewer decks than the grid has
    // missions.
    if (title && static_cast<size_t>(mission) < g_playMaterialDB.decks.size()) {
      title->SetText(g_playMaterialDB.decks[mission]->name.c_str());
    }
  }
  m_soloBotClass = 0;
  m_soloStage = 0;
}

void SoloPlayMenu::BindTavernSheet(Entity* tavernRoot) {
  CharacterSheet::BindSheet(m_tavernSheet, RequireChild<Entity>(tavernRoot, "other_player_sheet",
                                                                "m_tavernScreen.otherPlayerSheet"));
}

// ---- Practice ----------------------------------------------------------------

int32_t SoloPlayMenu::GetPracticeProgress(const std::string& practiceStatus,
                                          const std::string& heroId, int32_t botClass) {
  // The text holds entries divided by ';', each a hero id followed by one number per bot class. In
  // "abc 2 0 5;xyz 1", hero abc has 5 for class 2, as word 3 of its entry. Hero xyz has no word
  // for class 1 and gets 0, as does a hero who is not listed.
  if (botClass < 0) return 0;
  size_t start = 0;
  // The end position itself is allowed, which covers an empty text or a ';' at the end. The step
  // past `end` then leads beyond the size and ends the loop.
  while (start <= practiceStatus.size()) {
    size_t end = practiceStatus.find(';', start);
    if (end == std::string::npos) end = practiceStatus.size();
    std::vector<std::string> words;
    size_t at = start;
    // Splits at white space. The characters are cast to unsigned char because isspace is undefined
    // for negative values.
    while (at < end) {
      while (at < end && isspace(static_cast<unsigned char>(practiceStatus[at]))) ++at;
      size_t wordEnd = at;
      while (wordEnd < end && !isspace(static_cast<unsigned char>(practiceStatus[wordEnd]))) {
        ++wordEnd;
      }
      if (wordEnd > at) words.push_back(practiceStatus.substr(at, wordEnd - at));
      at = wordEnd;
    }
    if (!words.empty() && words[0] == heroId) {
      // Word 0 is the hero id, so class n stands at word n + 1, which has to exist.
      if (static_cast<size_t>(botClass) + 1 >= words.size()) return 0;
      return static_cast<int32_t>(strtol(words[botClass + 1].c_str(), nullptr, 10));
    }
    start = end + 1;
  }
  return 0;
}

// The text carries the seeds in reverse: of 32 digits, the first 16 become seeds[1] and the last
// 16 seeds[0].
void SoloPlayMenu::ParseMissionSeeds(const std::string& text, uint64_t seeds[2]) {
  size_t at = 0;
  seeds[1] = ReadSeed(text, &at);
  // The first seed starts after the second seed's 16 digits, even when
  // that one stopped early.
  at = at == 16 ? 16 : text.size();
  seeds[0] = ReadSeed(text, &at);
}

const char* SoloPlayMenu::GetAiDifficultyName(int32_t stage) {
  static const char* const kNames[] = {"AI Very Easy", "AI Easy", "AI Medium", "AI Hard",
                                       "AI Expert"};
  // A stage outside the table gets the plain "AI" instead of reading past the array.
  return stage >= 0 && stage < kStages ? kNames[stage] : "AI";
}

// An unknown class counts as one without bots, so callers need a single test for 0.
int32_t SoloPlayMenu::BotCount(int32_t botClass) const {
  const auto& bots = g_playMaterialDB.soloBots;
  return botClass >= 0 && static_cast<size_t>(botClass) < bots.size()
             ? static_cast<int32_t>(bots[botClass].size())
             : 0;
}

// Null when the selection has no bot, which StartAiGame treats as a failed start. The pointer
// leads into the play material and is no copy, so it should not be kept across a reload of that
// data.
const BotConfig* SoloPlayMenu::SelectedBot() const {
  const int32_t count = BotCount(m_soloBotClass);
  if (count == 0 || m_soloStage < 0 || m_soloStage >= count) return nullptr;
  return &g_playMaterialDB.soloBots[m_soloBotClass][m_soloStage];
}

// The number is both the count of beaten stages and the index of the next one: 2 means that stages
// 0 and 1 are beaten and 2 is open. It depends on the selected class, so it must be asked again
// after that changes.
int32_t SoloPlayMenu::SelectedHeroProgress() const {
  const std::string heroId = m_menu.GetHeroConfigs(0).GetSelectedHeroId();
  return GetPracticeProgress(m_menu.GetStats().get("practice_status").stringValue(), heroId,
                             m_soloBotClass);
}

void SoloPlayMenu::EnterPracticeMenu() {
  m_menu.SetSubmenuTitle("submenu_practice", "PRACTICE");
  // The player's own sheet beside the bot's, in its plain look.
  CharacterSheet& sheet = m_menu.GetCharacterSheet();
  sheet.RefreshPlayerSheet(0);
  sheet.SetEquipmentMode(false, false);
  sheet.SelectMode(0);
  // With the same hero and unchanged progress the player finds the stage last played. After a win
  // the progress has grown, say from 2 to 3, and the sheet moves on to stage 3.
  const bool keepStage = g_lastSoloHero == m_menu.GetHeroConfigs(0).GetSelectedHeroId() &&
                         g_lastSoloProgress == SelectedHeroProgress();
  ShowBotSheet(!keepStage);
  UpdateDifficultyArrows();
}

void SoloPlayMenu::RestoreSelection() {
  m_soloBotClass = g_lastSoloBotClass;
  if (BotCount(m_soloBotClass) == 0) m_soloBotClass = 0;
  int32_t stage = g_lastSoloStage < 0 ? SelectedHeroProgress() : g_lastSoloStage;
  // A hero who has beaten five of five stages has progress 5, which becomes stage 4 here. For a
  // class without bots this gives -1, and the next line lifts it to 0.
  stage = std::min(stage, BotCount(m_soloBotClass) - 1);
  m_soloStage = std::max(stage, 0);
  g_lastSoloStage = m_soloStage;
}

// Redraws the bot's sheet, the state badge, the reward and the mission grid from the current
// selection. With `refresh` the stage is first set to the hero's progress; without it the chosen
// stage stays, within the class's range. If no class has bots, it logs and leaves the screen as it
// was.
void SoloPlayMenu::ShowBotSheet(bool refresh) {
  // The first class with bots when the selected one has none.
  if (BotCount(m_soloBotClass) == 0) {
    for (int32_t c = 0; c < static_cast<int32_t>(g_playMaterialDB.soloBots.size()); ++c) {
      if (BotCount(c) > 0) {
        m_soloBotClass = c;
        break;
      }
    }
  }
  const int32_t count = BotCount(m_soloBotClass);
  if (count == 0) {
    PLOG_ERROR("No solo-mission bots in the play material.");
    return;
  }
  // Comes after the class is settled, because progress differs from class to class.
  if (refresh) m_soloStage = SelectedHeroProgress();
  m_soloStage = std::max(0, std::min(m_soloStage, count - 1));
  const BotConfig& bot = g_playMaterialDB.soloBots[m_soloBotClass][m_soloStage];

  // A temporary loadout lets the bot use the same sheet code as a player's hero; the word "none"
  // in a slot becomes an empty id.
  HeroConfig shown;
  shown.heroId = bot.deck;
  for (int i = 0; i < HeroConfig::kSlots; ++i)
    shown.items[i] = bot.inventory[i] == "none" ? "" : bot.inventory[i];
  shown.perk = bot.perk;
  ShowOnSheet(m_botSheet, shown, bot.perkLevel);
  m_difficultyTitle->SetText(GetAiDifficultyName(m_soloStage));

  const int32_t progress = SelectedHeroProgress();
  if (m_soloStage < progress) {
    m_botStateGrp->SetVisible(true);
    m_botStateIcon->SetBaseSlot("bot_state_defeated");
    m_botStateSubtitle->SetText(kAlreadyDefeated);
    // A beaten stage earns nothing more, so the banner goes even if the bot has rewards.
    m_rewardContainer->SetVisible(false);
  } else {
    if (m_soloStage == progress) {
      m_botStateGrp->SetVisible(false);
    } else {
      m_botStateGrp->SetVisible(true);
      m_botStateIcon->SetBaseSlot("bot_state_locked");
      m_botStateSubtitle->SetText(kLocked);
    }
    // One reward above zero is enough to show the banner, and then both numbers are written, a 0
    // included.
    if (bot.goldReward > 0 || bot.shardReward > 0) {
      TextAreaBuffer gold;
      gold.AppendString(std::to_string(bot.goldReward) + " ");
      gold.AppendImage("solo_play_atlas", "player_gold_icon", 32, 0, 0);
      m_goldReward->SetText(gold);
      TextAreaBuffer shards;
      shards.AppendString(std::to_string(bot.shardReward) + " ");
      shards.AppendImage("solo_play_atlas", "corve_shard", 36, 0, 0);
      m_shardReward->SetText(shards);
      m_rewardContainer->SetVisible(true);
    } else {
      m_rewardContainer->SetVisible(false);
    }
  }

  // The mission grid: beaten, next and locked stages, the selection marked.
  const std::string status = m_menu.GetStats().get("practice_status").stringValue();
  const std::string heroId = m_menu.GetHeroConfigs(0).GetSelectedHeroId();
  for (int mission = 0; mission < kMissions; ++mission) {
    // Each row has its own progress, unlike the badge above, which concerns the selected class
    // alone.
    const int32_t beaten = GetPracticeProgress(status, heroId, mission);
    for (int stage = 0; stage < kStages; ++stage) {
      Entity* icon = m_missionIcons[mission][stage];
      if (!icon) continue;
      // With 2 beaten, stages 0 and 1 show "beaten", 2 shows "next", 3 and 4 show "locked".
      const char* look = stage < beaten ? "beaten" : stage == beaten ? "next" : "locked";
      EntityState* current = icon->GetCurrentState();
      // An icon already in the right state is left alone, so a redraw does not start its animation
      // again.
      if (!current || current->GetName() != look) EnterStateIfPresent(icon, look);
      if (Entity* mark = icon->FindChild("selected")) {
        mark->SetVisible(mission == m_soloBotClass && stage == m_soloStage);
      }
    }
  }
}

// Arrow 0 is the previous stage and arrow 1 the next. Only the look changes at the ends;
// ChangeDifficulty itself wraps around.
void SoloPlayMenu::UpdateDifficultyArrows() {
  const int32_t count = BotCount(m_soloBotClass);
  SetArrowState(1, m_soloStage < count - 1 ? "pressed_idle" : "pressed_disabled");
  SetArrowState(0, m_soloStage > 0 ? "pressed_idle" : "pressed_disabled");
}

void SoloPlayMenu::SetArrowState(int arrow, const char* state) {
  EnterStateIfPresent(m_arrows[arrow], state);
}

void SoloPlayMenu::ChangeDifficulty(int step) {
  const int32_t count = BotCount(m_soloBotClass);
  if (count == 0) return;
  m_soloStage += step;
  // With five stages, going on from 4 leads to 0 and back from 0 leads to 4.
  if (m_soloStage < 0) m_soloStage = count - 1;
  if (m_soloStage >= count) m_soloStage = 0;
  if (step > 0) {
    SetArrowState(1, m_soloStage < count - 1 ? "pressed_idle" : "pressed_disabled");
    SetArrowState(0, "idle");
  } else {
    SetArrowState(0, m_soloStage > 0 ? "pressed_idle" : "pressed_disabled");
    SetArrowState(1, "idle");
  }
  // Not a refresh, which would replace the stage just chosen with the hero's progress.
  ShowBotSheet(false);
}

// Reads both digits from the end of the name, so the text before them does not matter:
// "mission_2_4" gives mission 2 and stage 4. A name shorter than three characters gives -1 and
// fails the check.
void SoloPlayMenu::MissionIconPressed(const char* sender) {
  // "..._<mission><separator><stage>"
  const size_t length = strlen(sender);
  const int mission = length >= 3 ? sender[length - 3] - '0' : -1;
  const int stage = length >= 3 ? sender[length - 1] - '0' : -1;
  if (mission < 0 || mission >= kMissions || stage < 0 || stage >= kStages) {
    PFailedCheck("mission >= 0 && mission < 4 && stage >= 0 && stage < 5", __FILE__, __LINE__);
  }
  m_soloBotClass = mission;
  m_soloStage = stage;
  ShowBotSheet(false);
  UpdateDifficultyArrows();
}

// Returns true when the press belonged to a class selector whose submenu is on top, and false with
// nothing changed otherwise.
bool SoloPlayMenu::SwitchSheetHero(const char* sender, int step) {
  const Entity* entity = sender ? m_menu.FindEntity(sender) : nullptr;
  const std::vector<int32_t>& stack = m_menu.GetSubmenuStack();
  const int32_t top = stack.empty() ? -1 : stack.back();
  if (CharacterSheet::IsWithinClassSelector(m_botSheet, entity) &&
      top == MenuScreen::Submenu_Practice) {
    const int32_t classes = static_cast<int32_t>(g_playMaterialDB.soloBots.size());
    // Passes over classes without bots; the count of tries ends the loop after one round if none
    // has them.
    for (int32_t tries = 0; tries < classes; ++tries) {
      // In C++ the remainder keeps the sign, so the size is added and the remainder taken again:
      // class 0 with step -1 of 4 gives -1, then 3.
      m_soloBotClass = ((m_soloBotClass + step) % classes + classes) % classes;
      if (BotCount(m_soloBotClass) > 0) break;
    }
    ShowBotSheet(false);
    UpdateDifficultyArrows();
    return true;
  }
  if (CharacterSheet::IsWithinClassSelector(m_tavernSheet, entity) &&
      top == MenuScreen::Submenu_Tavern) {
    m_menu.GetCharacterSheet().SelectNextHero(1, step);
    ShowTavernSheet();
    // Loadout set 1 is the tavern's second player, and the new hero is saved at once.
    m_menu.GetHeroConfigs(1).Save(1);
    return true;
  }
  return false;
}

void SoloPlayMenu::PlaySolo() {
  const int32_t progress = SelectedHeroProgress();
  if (m_soloStage < progress) {
    uint64_t seeds[2];
    // Replaying a beaten stage needs no server, so the seeds are made locally.
    GenerateRandomSeeds(seeds);
    StartAiGame(true, seeds, false);
  } else if (m_soloStage > progress) {
    if (Entity* sound = m_menu.FindEntity("sound")) EnterStateIfPresent(sound, "denied_delayed");
  } else if (!m_menu.IsTransactionInFlight()) {
    // Reached for the next open stage when no other request is running, so a second press while
    // waiting sends nothing. The duel starts later, in SoloMissionReqFinished.
    JsonValue body(JsonValue::Type_Object);
    body.member("session").setString(g_clientApp->GetSessionToken());
    body.member("playerHero").setString(m_menu.GetHeroConfigs(0).GetSelectedHeroId());
    body.member("mission").setInt64(m_soloBotClass);
    body.member("stage").setInt64(m_soloStage);
    m_menu.BeginLobbyTransaction("requestSoloMission", body, &MenuScreen::SoloMissionReqFinished);
  }
}

// Starts the duel only from a successful reply that carries a seed; the two failures checked here
// show the same connection message and leave the menu as it is.
void SoloPlayMenu::SoloMissionReqFinished(JsonValue& reply) {
  if (!m_menu.EndLobbyTransaction(reply)) return;
  const std::string status = reply.get("status").stringValue();
  if (status != "success") {
    PLOG_ERROR("Start solo mission request failed, status: '%s'.", status.c_str());
    m_menu.ShowErrorPopup(kCannotConnect);
    return;
  }
  // The server checks the result against its seeds: a mission without them
  // could never count.
  const JsonValue& seed = reply.get("seed");
  if (seed.type() != JsonValue::Type_String || seed.stringValue().empty()) {
    PLOG_ERROR("Start solo mission reply without a seed (type %d).", static_cast<int>(seed.type()));
    m_menu.ShowErrorPopup(kCannotConnect);
    return;
  }
  uint64_t seeds[2];
  ParseMissionSeeds(seed.stringValue(), seeds);
  StartAiGame(reply.get("playerGoesFirst").asBool(), seeds, true);
}

bool SoloPlayMenu::StartAiGame(bool humanFirst, const uint64_t seeds[2], bool serverMission) {
  // Stored before the duel so that the progress is the one from before it; EnterPracticeMenu
  // compares against that on the way back.
  g_lastSoloBotClass = m_soloBotClass;
  g_lastSoloStage = m_soloStage;
  g_lastSoloHero = m_menu.GetHeroConfigs(0).GetSelectedHeroId();
  g_lastSoloProgress = SelectedHeroProgress();
  const BotConfig* bot = SelectedBot();
  PlayerConfig human;
  m_menu.FillPlayerConfig(m_menu.GetHeroConfigs(0), &human);

  AiGameSession::SoloChallengeContext challenge;
  challenge.missionIndex = m_soloBotClass;
  challenge.stage = m_soloStage;
  // Session token and rewards go along only for a mission the server granted. A replay leaves them
  // at their defaults.
  if (serverMission && bot) {
    challenge.session = g_clientApp->GetSessionToken();
    challenge.goldReward = bot->goldReward;
    challenge.shardReward = bot->shardReward;
  }
  auto session = std::make_unique<AiGameSession>(g_clientApp);
  // The null test stands first because the init call dereferences `bot`.
  if (!bot || !session->init(human, m_menu.GetAccountDisplayName(), *bot,
                             GetAiDifficultyName(m_soloStage), humanFirst, seeds, challenge)) {
    PMessageBox("Error", "Cannot initialize game.");
    return false;
  }
  // Fading starts after init has succeeded, so a failed start leaves the menu visible and the
  // unique_ptr frees the session.
  FadeOut();
  g_returnSubmenu = MenuScreen::Submenu_Practice;
  // release() gives up ownership to the application, so the session must not be touched here
  // afterwards.
  g_clientApp->StartGame(session.release());
  return true;
}

// The menu fades out before the duel; the end of the fade tells the
// application to switch.
void SoloPlayMenu::FadeOut() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Fader, true);
  if (Entity* fader = m_menu.FindEntity("fader")) fader->EnterState("fade_out", true);
}

// ---- Tavern --------------------------------------------------------------------

void SoloPlayMenu::ShowOnSheet(CharacterSheet::Sheet& sheet, HeroConfig& config, int perkLevel) {
  m_menu.GetCharacterSheet().ShowHeroOnSheet(sheet, config, perkLevel);
  CharacterSheet::SetSheetEquipmentMode(sheet, false, false);
  // These sheets show plain frames, without the value badges.
  for (ItemFrame* frame : sheet.items) frame->SetDisplayMode(0);
}

// Shows the second player's selected hero, from loadout set 1, and has to run again after that
// selection changes.
void SoloPlayMenu::ShowTavernSheet() {
  ShowOnSheet(m_tavernSheet, m_menu.GetHeroConfigs(1).GetSelected(), -1);
}

void SoloPlayMenu::EnterTavernMenu() {
  m_menu.SetSubmenuTitle("submenu_tavern_game", "TAVERN GAME");
  // Back from customising the second player, the sheet shows the player's
  // own hero again, in its plain look.
  CharacterSheet& sheet = m_menu.GetCharacterSheet();
  sheet.RefreshPlayerSheet(0);
  sheet.SetEquipmentMode(false, false);
  sheet.SelectMode(0);
  ShowTavernSheet();
}

// The order is the reverse of the loadout sets: player 0 gets set 1, the second player, and player
// 1 gets set 0, the menu's own. As in StartAiGame, the fade and the hand-over wait for a
// successful init.
bool SoloPlayMenu::StartTavernGame() {
  PlayerConfig players[2];
  m_menu.FillPlayerConfig(m_menu.GetHeroConfigs(1), &players[0]);
  m_menu.FillPlayerConfig(m_menu.GetHeroConfigs(0), &players[1]);
  auto session = std::make_unique<TavernGameSession>();
  if (!session->init(players[0], players[1])) {
    PMessageBox("Error", "Cannot initialize game.");
    return false;
  }
  FadeOut();
  g_returnSubmenu = MenuScreen::Submenu_Tavern;
  g_clientApp->StartGame(session.release());
  return true;
}
