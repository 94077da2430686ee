// The menu's two offline play modes: practice against the computer (submenu
// 1: four missions of five difficulty stages, from "bots_solo.xml") and the
// tavern game of two people at one machine (submenu 2).
//
// A stage the player has beaten before is replayed locally with fresh seeds
// and pays nothing; the next unbeaten stage is a solo mission: the web API
// ("requestSoloMission") decides who moves first and the duel's seeds, and
// the session claims the reward when it is won. A later stage is locked.
//
// Practice progress is the account statistic "practice_status": entries
// separated by ";", each a hero id followed by one number per bot class (in
// deck-list order): the stages of that mission the hero has beaten.
#pragma once

#include <cstdint>
#include <string>

#include "client/app/hero_configs.h"
#include "client/menu/character_sheet.h"
#include "game/mode_tables.h"

class Entity;
class JsonValue;
class MenuScreen;
class PlayerConfig;
class Sprite;
class TextArea;

// The practice selection kept between menus: restored by the sign-in entry
// after a duel, reset by logout. A negative stage lets the progress decide.
extern int32_t g_lastSoloBotClass;
extern int32_t g_lastSoloStage;
// The hero of the last practice duel and its progress when the duel began:
// while both hold, the practice screen keeps the stage that was played (a
// replayed stage stays chosen); a won stage moves the choice on.
extern std::string g_lastSoloHero;
extern int32_t g_lastSoloProgress;

class SoloPlayMenu {
 public:
  explicit SoloPlayMenu(MenuScreen& menu) : m_menu(menu) {}

  // Binds "solo_play_screen" with its "bot_sheet", and the tavern's second
  // sheet "other_player_sheet": both character sheets (loadout_sheet.xml).
  void BindSoloPlayScreen(Entity* soloRoot);
  void BindTavernSheet(Entity* tavernRoot);
  CharacterSheet::Sheet& GetBotSheet() { return m_botSheet; }
  CharacterSheet::Sheet& GetTavernSheet() { return m_tavernSheet; }

  // The enter handlers of submenus 1 and 2.
  void EnterPracticeMenu();
  void EnterTavernMenu();

  // The bot of the selected class and stage on the bot sheet; with `refresh`
  // the stage is taken from the practice progress first.
  void ShowBotSheet(bool refresh);
  void UpdateDifficultyArrows();
  void ChangeDifficulty(int step);
  // A mission icon: its name ends in "<mission>_<stage>".
  void MissionIconPressed(const char* sender);
  // "class_prev"/"class_next" from the bot sheet or the tavern's second
  // sheet; false for any other sender.
  bool SwitchSheetHero(const char* sender, int step);
  void PlaySolo();
  void SoloMissionReqFinished(JsonValue& reply);
  // False (with the "Error" box) when the duel cannot be initialised.
  bool StartAiGame(bool humanFirst, const uint64_t seeds[2], bool serverMission);
  bool StartTavernGame();
  // The sign-in entry's restore of the remembered selection.
  void RestoreSelection();

  int32_t GetBotClass() const { return m_soloBotClass; }
  int32_t GetStage() const { return m_soloStage; }
  // The selected bot, or null when the class has none.
  const BotConfig* SelectedBot() const;
  // The practice progress of the signed-in player's selected hero.
  int32_t SelectedHeroProgress() const;

  // ---- Pure helpers (tested on their own) ----------------------------------

  // The number at position botClass + 1 of the first entry for the hero; 0
  // for an empty status, a missing entry or one too short.
  static int32_t GetPracticeProgress(const std::string& practiceStatus, const std::string& heroId,
                                     int32_t botClass);
  // The reply's "seed": hexadecimal digits, the first 16 the second seed and
  // the next 16 the first; a seed stops early at the end of the text or at a
  // lone last digit and keeps the bytes read so far.
  static void ParseMissionSeeds(const std::string& text, uint64_t seeds[2]);
  static const char* GetAiDifficultyName(int32_t stage);

 private:
  int32_t BotCount(int32_t botClass) const;
  void SetArrowState(int arrow, const char* state);
  // A loadout on the bot or tavern sheet, in the plain look.
  void ShowOnSheet(CharacterSheet::Sheet& sheet, HeroConfig& config, int perkLevel);
  void ShowTavernSheet();
  void FadeOut();

  MenuScreen& m_menu;
  int32_t m_soloBotClass = 0;
  int32_t m_soloStage = 0;

  // Practice submenu.
  Entity* m_root = nullptr;
  CharacterSheet::Sheet m_botSheet;
  TextArea* m_difficultyTitle = nullptr;
  Entity* m_botStateGrp = nullptr;
  Sprite* m_botStateIcon = nullptr;
  TextArea* m_botStateSubtitle = nullptr;
  Entity* m_rewardContainer = nullptr;
  TextArea* m_goldReward = nullptr;
  TextArea* m_shardReward = nullptr;
  Entity* m_arrows[2] = {};
  Entity* m_missionIcons[4][5] = {};

  // Tavern submenu: the second player's sheet.
  CharacterSheet::Sheet m_tavernSheet;
};
