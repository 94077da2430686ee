// The menu library's process-wide objects. They are defined here, in one
// translation unit, because C++ builds the objects of one unit in the order
// of their definitions and destroys them in the reverse order, while it
// leaves the order across units open: this file is the order. None of them
// reads another while it is built, and all exist before the entry point (the
// hint table is constant data, in place before any dynamic initialisation).
#include "client/menu/menu_globals.h"

#include "client/menu/arena_menu.h"
#include "client/menu/inventory.h"
#include "client/menu/menu_quests.h"
#include "engine/support/json.h"

// ---- Sort modes of the inventory, by filter -------------------------------------------

const std::vector<int32_t> g_forgeSortModes[InventoryFilter_NUM] = {
    {SortMode_Damage, SortMode_Rarity, SortMode_CritChance, SortMode_Name, SortMode_Owned},
    {SortMode_Damage, SortMode_Rarity, SortMode_ParryChance, SortMode_CritChance, SortMode_Name,
     SortMode_Owned},
    {SortMode_Damage, SortMode_Rarity, SortMode_CritChance, SortMode_Name, SortMode_Owned},
    {SortMode_Defense, SortMode_Rarity, SortMode_Name, SortMode_Owned},
    {SortMode_Rarity, SortMode_Name, SortMode_Owned},
    {SortMode_Rarity, SortMode_Name, SortMode_Owned},
    {SortMode_Rarity, SortMode_Name, SortMode_Owned},
};

// The Forge lists without "Owned": everything in the Armory is owned.
const std::vector<int32_t> g_armorySortModes[InventoryFilter_NUM] = {
    {SortMode_Damage, SortMode_Rarity, SortMode_CritChance, SortMode_Name},
    {SortMode_Damage, SortMode_Rarity, SortMode_ParryChance, SortMode_CritChance, SortMode_Name},
    {SortMode_Damage, SortMode_Rarity, SortMode_CritChance, SortMode_Name},
    {SortMode_Defense, SortMode_Rarity, SortMode_Name},
    {SortMode_Rarity, SortMode_Name},
    {SortMode_Rarity, SortMode_Name},
    {SortMode_Rarity, SortMode_Name},
};

// ---- New-player hints ----------------------------------------------------------------

// The texts keep the description's escapes: "\n" a line break and "\xx" a
// markup byte, decoded when the hint is shown.
const MenuOptions::Hint g_newPlayerHints[MenuOptions::kHints] = {
    {"Create Account", "Dismiss",
     "Create an account using your email address now and you will receive "
     "\\81\\ff\\e0\\00\\ff2000 gold\\82!\\n\\nThe account allows you to safeguard your progress "
     "and can be used across multiple devices.",
     "", 1, 64},
    {"Show Me", "Dismiss",
     "You should visit the Forge and craft better items for your character. Don't forget to "
     "equip the items after you craft them!",
     "", 1, 64},
    {"Show Me", "Dismiss",
     "Having trouble with an opponent? Try leveling up your character!\\n\\nYou can spend gold "
     "to increase the level of each character, which will upgrade your maximum HP.",
     "", 1, 64},
    {"Try Now", "Dismiss",
     "Do you need to buy more coffers, but don't have enough gold? Try playing some online "
     "games!\\n\\nEach ranked or unranked victory is rewarded with gold.",
     "", 1, 64},
    {"Practice First", "Play Anyway",
     "We recommend improving your character by getting better items before trying "
     "multiplayer.\\n\\nYou should try playing some practice games against the AI first. The "
     "gold you'll earn will allow you to improve your chances in online matches.",
     "", 1, 64},
    {"Yes", "No",
     "Your %s perk was upgraded. Would you like to open the perks menu to activate it?", "", 1, 64},
    {"Continue", "",
     "You have an unopened Rare Coffer.\\n\\nClick on the coffer button to open,\\nand see what "
     "is inside.\\n\\n",
     "common_box", 2, 72},
    {"Continue", "",
     "In the \\81\\ff\\e0\\00\\ffArmory\\82,\\nyou can see all the items you already own,\\nand "
     "you can equip your characters or compare items.\\n\\nYou can use drag and drop\\nfrom your "
     "armory to your inventory slots.\\n\\n\\n",
     "armory_hint", 1, 52},
    {"OK", "",
     "In the \\81\\ff\\e0\\00\\ffForge\\82,\\nyou can craft items using corve shards,\\nor you "
     "can salvage items to obtain corve shards.\\n\\n\\n",
     "forge_hint", 1, 60},
    {"Continue", "",
     "This is the Inventory Menu,\\nhere you can equip and craft items and select PvP Perks for "
     "your character.\\n\\n\\n",
     "customize_hint", 1, 64},
    {"OK", "",
     "\\nYou character is in the right-hand side panel in all the game menus. Select your class, "
     "then select the opponent class and difficulty using the panel on the left.\\n\\nYou can "
     "play each mission as many times as you want, but you will only get a reward the first "
     "time you defeat a stage.\\n\\n\\81\\ff\\e0\\00\\ffProgress is tracked individually for each "
     "of your classes, which means you can claim all the practice rewards once for every "
     "character.\\82\\n\\nPlaying practice missions is a good way of earning gold for equipment "
     "and upgrades when you're starting a new class.\\n",
     "", 1, 42},
    {"OK", "",
     "\\nIn order to fight in the Arena, you must select one of the predefined equipment sets "
     "and buy a ticket.\\n\\n\\81\\ff\\e0\\00\\ffOne ticket allows you to play one Arena "
     "game.\\82\\n\\nThere are several tickets available, with different rewards. Matchmaking is "
     "not influenced by the ticket you pick.\\n\\nIf the matchmaker cannot find an opponent, or "
     "you cancel the search, you keep your ticket. You also keep your current ticket in case "
     "the match is a draw.\\n",
     "", 1, 48},
    {"OK", "",
     "\\nCorveline Ladder Seasons last between one and two months, depending on meta and balance "
     "state of the game.\\n\\nAt the end of each season, players will get additional rewards "
     "based on their performance: a custom portrait frame and 3 additional coffers.\\n\\nCoffer "
     "rarity is based on the best rank achieved.",
     "", 1, 56},
    {"OK", "",
     "\\nYour first Store purchase will give you a bonus of 5 Rare Coffers.\\nEach Rare Coffer "
     "contains 4 random items, at least one is of rare quality.\\nItems can be of several "
     "qualities :\\81\\B9\\9C\\36\\ffcommon\\82, \\81\\34\\5C\\B6\\ffrare\\82, "
     "\\81\\82\\49\\AA\\ffepic\\82 and \\81\\ff\\c4\\24\\fflegendary\\82.\\nDuplicate items will "
     "automatically salvage into Corve Shards and will add to your Forge resources.",
     "", 1, 56},
};

// ---- Daily-quest slots: no quest, no time ----------------------------------------------

DailyQuestSlot g_dailyQuestSlots[3];

// ---- Arena tickets: none until "getArenaTickets" answers ------------------------------

std::vector<ArenaOffer> g_arenaTickets;
