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
#include "game/mode_tables.h"

class Entity;
class ItemFrame;
class JsonValue;
class MenuScreen;
class PlayerConfig;
class Sprite;
class TextArea;

// The practice selection kept between menus: restored by the sign-in entry
// after a duel, reset by logout. A negative stage lets the progress decide.
extern int32_t g_lastSoloBotClass;
extern int32_t g_lastSoloStage;

// One loadout shown on a sheet: the hero's name and portrait, the four item
// frames and the perk. Children of the sheet root: "hero_name", "portrait",
// "items.item_0".."item_3", "perk_name", and the arrows
// "class_prev_button"/"class_next_button" whose images send "class_prev" and
// "class_next".
struct LoadoutSheet {
  Entity* root = nullptr;
  TextArea* heroName = nullptr;
  Sprite* portrait = nullptr;
  ItemFrame* items[HeroConfig::kSlots] = {};
  TextArea* perkName = nullptr;

  // Binds the children; a missing one stops the program.
  void Bind(Entity* sheetRoot, const char* what);
  // The loadout at that perk level (-1: the level is not shown).
  void Show(const HeroConfig& config, int perkLevel);
};

class SoloPlayMenu {
 public:
  explicit SoloPlayMenu(MenuScreen& menu) : m_menu(menu) {}

  // Binds "solo_play_screen" and the tavern's second sheet.
  void BindSoloPlayScreen(Entity* soloRoot);
  void BindTavernSheet(Entity* tavernRoot);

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
  void ShowTavernSheet();
  void FadeOut();

  MenuScreen& m_menu;
  int32_t m_soloBotClass = 0;
  int32_t m_soloStage = 0;

  // Practice submenu.
  Entity* m_root = nullptr;
  LoadoutSheet m_botSheet;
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
  LoadoutSheet m_tavernSheet;
};
