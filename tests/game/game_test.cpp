// The game object: preparing the rules state, checking loadouts, creating
// duels, the actions and their answers, and the random streams.
#include "game/game.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/support/pcg32.h"
#include "pellux_config.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"
#include "tests/support/install_check.h"

namespace game_test {
namespace {

using lua_test::Eval;
using lua_test::RunChunk;

// --- Preparing the rules state ------------------------------------------------------

TEST_F(GameTest, InitLuaRegistersTheClassesAndLoadsTheRules) {
  lua_State* L = NewEngineState();
  ASSERT_NE(L, nullptr);
  // The tail is opened before initLua runs, so the check for "ERROR" below covers what loading the
  // rules writes to the log.
  LogTail tail;
  ASSERT_TRUE(Game::initLua(L, db));
  EXPECT_EQ(lua_gettop(L), 0) << "script results left on the stack";
  EXPECT_EQ(tail.Added().find("ERROR"), std::string::npos) << tail.Added();

  // Each name is looked up in the Lua registry, where luaL_getmetatable pushes nil for a type that
  // was not registered. Either way one value is pushed, so the pop after the check keeps the stack
  // level.
  for (const char* name : {"corveline.Action", "corveline.Card", "corveline.Item", "corveline.Perk",
                           "corveline.Deck", "corveline.PlayMaterialDB", "corveline.Game"}) {
    luaL_getmetatable(L, name);
    EXPECT_TRUE(lua_istable(L, -1)) << name;
    lua_pop(L, 1);
  }
  // The main scripts, the item scripts and the scripts of the loaded decks.
  for (const char* global :
       {"Game", "GameInit", "GameAcceptCards", "GamePlayCard", "GameUseItem", "GameEndTurn",
        "GameChatEmote", "GameHoverItem", "GameResign", "DrawCards", "PerkSteadfast",
        "QuestWinGames", "UseGraveMaul", "ShieldWall", "Wither", "Flurry"}) {
    EXPECT_EQ(Eval(L, "type(" + std::string(global) + ")"), "function") << global;
  }
  // The dummy is a development deck: without it in the database its script
  // stays unloaded.
  EXPECT_EQ(Eval(L, "type(Creak)"), "nil");
}

// Each case starts from an intact copy of the rules, damages or removes one file and loads the
// result into a fresh Lua state. The log texts tell at which stage loading stopped: main scripts,
// item scripts or hero scripts. A script that is present but broken is always fatal here, while a
// hero deck with no script file at all is accepted.
TEST_F(GameTest, InitLuaFailsOnTheFirstScriptThatDoesNotLoad) {
  struct Case {
    const char* name;
    const char* file;      // written into the installed game.pak
    const char* contents;  // null removes the file
    bool loads;
    // All of these texts must appear in the log. An empty list checks nothing about the log.
    std::vector<const char*> logged;
  };
  // A broken main script logs twice, first the parse error with its package path and then the
  // general failure. A missing one is only expected to log the general failure. "return +" does
  // not parse, while "error('no')" parses and fails when it runs, so both ways for a script to
  // fail are covered.
  const Case cases[] = {
      {"main script missing", "perks.lua", nullptr, false, {"Cannot load main game functions."}},
      {"main script broken",
       "cards_common.lua",
       "function (",
       false,
       {"Error parsing script file game.pak/cards_common.lua", "Cannot load main game functions."}},
      {"item script broken",
       "items_extra.lua",
       "error('no')",
       false,
       {"Cannot load script: items_extra.lua."}},
      {"hero script broken",
       "crusader.lua",
       "return +",
       false,
       {"Cannot load script for hero deck 'crusader'."}},
      {"hero without a script", "assassin.lua", nullptr, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole package is replaced for every case, because the damage done by the previous case
    // would otherwise still be there and could fail the load first. The path is joined without a
    // separator, so m_install has to end with one.
    RemoveTree(m_install + "game.pak");
    std::filesystem::copy(PELLUX_GAME_SOURCE, m_install + "game.pak",
                          std::filesystem::copy_options::recursive);
    std::string path = m_install + "game.pak/" + c.file;
    if (c.contents) {
      WriteFile(path, c.contents);
    } else {
      std::filesystem::remove(path);
    }
    lua_State* L = NewEngineState();
    ASSERT_NE(L, nullptr);
    LogTail tail;
    EXPECT_EQ(Game::initLua(L, db), c.loads) << tail.Added();
    for (const char* text : c.logged) EXPECT_TRUE(tail.Contains(text)) << text << tail.Added();
    // The one case that loads is the one without assassin.lua, and Flurry comes from that script:
    // the first test finds it as a function, here it must be nil. Another case that loads with
    // assassin.lua in place would need a different check.
    if (c.loads) {
      EXPECT_EQ(Eval(L, "type(Flurry)"), "nil");
    }
  }

  // Last, the package is missing altogether. The log then names the missing package as well as the
  // main scripts that could not be loaded from it.
  RemoveTree(m_install + "game.pak");
  lua_State* L = NewEngineState();
  LogTail tail;
  EXPECT_FALSE(Game::initLua(L, db));
  EXPECT_TRUE(tail.Contains("No package named 'game.pak'.")) << tail.Added();
  EXPECT_TRUE(tail.Contains("Cannot load main game functions.")) << tail.Added();
}

// The blob that the data build packs, enciphered with the build's key,
// carries the same rules.
TEST_F(GameTest, RulesLoadFromTheBuiltBlob) {
  PELLUX_SKIP_UNLESS_INSTALLED(std::filesystem::exists(PELLUX_GAME_PAK)) << "game.pak not built";
  // The fixture installs game.pak as a directory of scripts. It has to go before the built file
  // can be copied to the same path.
  RemoveTree(m_install + "game.pak");
  std::filesystem::copy_file(PELLUX_GAME_PAK, m_install + "game.pak");
  // The app that holds the package key must be in use before NewDuel, since that is where the
  // rules are read from the enciphered blob.
  MinimalApp keyed("rules-test", kPelluxPackageKey, kPelluxPackageKeyLength);
  UseApp(&keyed);
  Game* game = NewDuel(false);
  ASSERT_NE(game, nullptr);
  PlayOut(game);
  // gameResult stays below 0 while a duel is running, so a value of 0 or more means that the duel
  // was played to its end with the rules from the blob.
  EXPECT_GE(DuelNumber(game->luaState(), "gameResult"), 0);
  UseApp(&m_app);
}

// Only files named "items*.lua" are item scripts, run in byte order.
TEST_F(GameTest, ItemScriptsLoadInListOrder) {
  // Each marked script appends its letter to one global string, so the string records both which
  // scripts ran and in what order. The "or ''" lets whichever script runs first start the string,
  // and the leading newline keeps the marker apart from the last line of a script it is appended
  // to.
  auto marker = [](const char* letter) {
    return std::string("\nItemOrder = (ItemOrder or '') .. '") + letter + "'\n";
  };
  // The real items.lua keeps its contents and only gains a marker, because the rules still need
  // the functions it defines. The other files consist of nothing but their marker.
  std::string items = ReadWholeFile(m_install + "game.pak/items.lua");
  WriteInstallFile("game.pak/items.lua", items + marker("a"));
  // Two of the five added files match the pattern. The others each miss it in one way:
  // "item_c.lua" lacks the s, "Items_d.lua" has a capital letter and "items_e.txt" has the wrong
  // extension. Their letters c, d and e must therefore be absent from the result.
  WriteInstallFile("game.pak/items_b.lua", marker("b"));
  WriteInstallFile("game.pak/items0.lua", marker("0"));
  WriteInstallFile("game.pak/item_c.lua", marker("c"));
  WriteInstallFile("game.pak/Items_d.lua", marker("d"));
  WriteInstallFile("game.pak/items_e.txt", marker("e"));
  lua_State* L = NewRulesState();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(Eval(L, "ItemOrder"), "a0b") << "'.' < '0' < '_'";
}

// --- Loadouts --------------------------------------------------------------------------

// Every arena set of the sample data is a loadout the rules accept, and the
// duel plays its hero at the set's level, whatever an account holds.
TEST_F(GameTest, EveryArenaSetIsALoadoutTheRulesAccept) {
  // Counts the sets whose duel was created and inspected. Without the comparison at the end,
  // sample data with no arena sets would pass this test without checking anything.
  size_t checked = 0;
  for (const auto& [hero, sets] : db.arenaSets) {
    for (const ArenaSet& set : sets) {
      SCOPED_TRACE(hero + " " + set.name);
      // Only the first player gets the arena loadout; the second keeps the one from the fixture.
      players[0] = ArenaLoadout(hero, set);
      Game* game = NewDuel(true, 1234567, GameMode_Arena);
      if (!game) continue;  // NewDuel failed the test and said why
      lua_State* state = game->luaState();
      // Walks g_game.players[1].level on the Lua stack. Lua lists count from 1, so entry 1 is
      // players[0]. The walk leaves four values, the game, the list, the player and the level, and
      // the pop of 4 removes exactly these.
      lua_getglobal(state, "g_game");
      lua_getfield(state, -1, "players");
      lua_rawgeti(state, -1, 1);
      lua_getfield(state, -1, "level");
      EXPECT_EQ(lua_tointeger(state, -1), set.heroLevel);
      lua_pop(state, 4);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 15u);
}

// Each case gives one player a loadout and leaves the other with a valid one, then tries to create
// the duel. A faulty loadout must fail with the exact message, including the right player number,
// and must stop before the rules build a game.
TEST_F(GameTest, ValidatePlayerConfigFindsTheFirstFault) {
  // The sample items: iron_tower is a shield that closes a trinket slot;
  // some cases give wayfarer_ring a disable-slots value of 1 as well.
  struct Case {
    const char* name;
    int player;
    // Every case has to list four entries, since the loop below reads indexes 0 to 3. The messages
    // count in two ways: "slot 2" in a message about an item's type is index 2, the first trinket,
    // while "trinket slot 2" is the second trinket, index 3.
    std::vector<std::string> items;  // main hand, off hand, trinkets
    const char* hero;
    const char* perk;
    // Makes wayfarer_ring close a trinket slot for this case, as iron_tower does from the off
    // hand.
    bool heavyRing;
    const char* error;  // null: passes
  };
  // Both "" and "none" mean an empty slot, but the main hand may not be empty. The slot
  // arithmetic: with pine_buckler both trinket slots are open, so a heavy ring fits in the first
  // and closes the second. With iron_tower one slot is left, and a heavy ring that needs to close
  // another one cannot be used there at all, hence "enabled slots 1, trinket disable slots 1". If
  // the ring is not heavy, iron_tower only rules out the second trinket.
  const Case cases[] = {
      {"plain",
       0,
       {"rusted_blade", "pine_buckler", "none", "none"},
       "crusader",
       "",
       false,
       nullptr},
      {"no hero",
       0,
       {"rusted_blade", "", "", ""},
       "nobody",
       "",
       false,
       "deck 'nobody' does not exist."},
      {"empty main hand", 1, {"", "pine_buckler", "", ""}, "crusader", "", false, "no weapon."},
      {"main hand none", 0, {"none", "", "", ""}, "crusader", "", false, "no weapon."},
      {"unknown item",
       0,
       {"rusted_blade", "ghost", "", ""},
       "crusader",
       "",
       false,
       "slot 1 contains invalid item ID 'ghost'."},
      {"shield in the main hand",
       0,
       {"pine_buckler", "", "", ""},
       "crusader",
       "",
       false,
       "slot 0 contains item ID 'pine_buckler' of invalid type 3."},
      {"weapon as trinket",
       0,
       {"rusted_blade", "", "knights_longsword", ""},
       "crusader",
       "",
       false,
       "slot 2 contains item ID 'knights_longsword' of invalid type 0."},
      {"item without a type",
       0,
       {"rusted_blade", "", "old_coin", ""},
       "crusader",
       "",
       false,
       "slot 2 contains item ID 'old_coin' of invalid type 5."},
      {"other hero's weapon",
       0,
       {"thorn_dagger", "", "", ""},
       "crusader",
       "",
       false,
       "slot 0 contains item ID 'thorn_dagger' which is not valid for hero 'crusader' (valid "
       "heroes: 'assassin witch', deck restriction code: 'crusader')."},
      {"off hand beside a two-hander",
       0,
       {"grave_maul", "pine_buckler", "", ""},
       "crusader",
       "",
       false,
       "found offhand item 'pine_buckler' in combination with two-hand weapon 'grave_maul'."},
      {"none beside a two-hander",
       0,
       {"grave_maul", "none", "", ""},
       "crusader",
       "",
       false,
       nullptr},
      {"second trinket alone",
       0,
       {"rusted_blade", "", "none", "lucky_bone"},
       "crusader",
       "",
       false,
       "found item 'lucky_bone' in trinket slot 2, while slot 1 is empty."},
      {"heavy shield, one trinket",
       0,
       {"rusted_blade", "iron_tower", "lucky_bone", ""},
       "crusader",
       "",
       false,
       nullptr},
      {"heavy shield, two trinkets",
       1,
       {"rusted_blade", "iron_tower", "lucky_bone", "wayfarer_ring"},
       "crusader",
       "",
       false,
       "found item 'wayfarer_ring' in trinket slot 2, which is not enabled. Main hand "
       "'rusted_blade', off-hand 'iron_tower', trinket 1 'lucky_bone'."},
      {"heavy trinket alone",
       0,
       {"rusted_blade", "pine_buckler", "wayfarer_ring", ""},
       "crusader",
       "",
       true,
       nullptr},
      {"heavy trinket beside a heavy shield",
       0,
       {"rusted_blade", "iron_tower", "wayfarer_ring", ""},
       "crusader",
       "",
       true,
       "found item 'wayfarer_ring' in trinket slot 1, which cannot be used. Main hand "
       "'rusted_blade', off-hand 'iron_tower', enabled slots 1, trinket disable slots 1."},
      {"heavy trinket with a second one",
       0,
       {"rusted_blade", "", "wayfarer_ring", "lucky_bone"},
       "crusader",
       "",
       true,
       "found item 'lucky_bone' in trinket slot 2, which is not enabled. Main hand "
       "'rusted_blade', off-hand '', trinket 1 'wayfarer_ring'."},
      {"one trinket twice",
       0,
       {"rusted_blade", "", "lucky_bone", "lucky_bone"},
       "crusader",
       "",
       false,
       "trinket 'lucky_bone' used in both trinket slots."},
      {"two empty trinket slots",
       0,
       {"rusted_blade", "", "none", "none"},
       "crusader",
       "",
       false,
       nullptr},
      {"unknown perk",
       1,
       {"rusted_blade", "", "", ""},
       "crusader",
       "ghost",
       false,
       "perk 'ghost' does not exist."},
      {"perk none", 0, {"rusted_blade", "", "", ""}, "crusader", "none", false, nullptr},
  };
  // This points at the item inside the fixture's database, the same database that is handed to
  // init, so changing disableSlots changes what the validation sees.
  Item* ring = db.findItem("wayfarer_ring");
  ASSERT_NE(ring, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every case, in both directions, so that a heavy ring from one case does not carry
    // over into the next.
    ring->disableSlots = c.heavyRing ? 1 : 0;
    // Both players start from the same valid loadout and only the one under test is overwritten. A
    // message that names the wrong player number would therefore show up as a failure.
    PlayerConfig configs[2] = {players[0], players[0]};
    PlayerConfig& config = configs[c.player];
    config.hero = c.hero;
    for (int slot = 0; slot < 4; ++slot) config.items[slot] = c.items[slot];
    config.perk = c.perk;
    // A fresh state for each case matters for the g_game checks: with a shared one, the game of an
    // earlier passing case would still be set when a faulty loadout is expected to leave nil.
    lua_State* L = NewRulesState();
    ASSERT_NE(L, nullptr);
    Game* game = NewGame(L);
    LogTail tail;
    bool created = game->init(configs, db, GameMode_Local, false);
    if (c.error) {
      EXPECT_FALSE(created);
      std::string expected =
          "Invalid configuration for player " + std::to_string(c.player) + ": " + c.error;
      EXPECT_TRUE(tail.Contains(expected)) << expected << "\n" << tail.Added();
      // A refused loadout leaves no g_game behind, which shows that validation comes before the
      // duel is stored in the rules state.
      EXPECT_EQ(Eval(L, "g_game"), "nil");
    } else {
      EXPECT_TRUE(created) << tail.Added();
      EXPECT_EQ(Eval(L, "type(g_game)"), "table");
    }
  }
}

// --- Creating the duel ------------------------------------------------------------------

// A stand-in constructor shows what the rules receive.
TEST_F(GameTest, CreateLuaGamePassesTheDuelToTheConstructor) {
  // The real rules are loaded first and then Game and GameInit are replaced by versions that
  // record what they get. Defined any earlier, they would be overwritten by the rules scripts.
  lua_State* L = NewRulesState();
  ASSERT_NE(L, nullptr);
  // GameInit reads InitAnswer at the time of the call, so a later chunk can change its answer
  // without defining the function again. RunChunk returns an empty string on success and the error
  // text otherwise.
  ASSERT_EQ(RunChunk(L, R"(
    InitCalls = 0
    function Game(native, db, mode, players)
      Received = { native = native, db = db, mode = mode, players = players }
      return { made = true }
    end
    function GameInit() InitCalls = InitCalls + 1 return InitAnswer end
    InitAnswer = true
  )"),
            "");
  // Type 7 is no known stat type. The stat is put ahead of two valid ones to show that it is
  // logged and skipped, while the stats after it still arrive and the duel is still created.
  AccountStat broken;
  broken.name = "broken";
  broken.type = 7;
  players[1].accountStats.push_back(broken);
  players[1].accountStats.push_back(IntStat("wins", 12));
  AccountStat title;
  title.name = "title";
  title.type = AccountStat::Type_String;
  title.stringValue = "Duke";
  players[1].accountStats.push_back(title);
  players[1].healthMaxOverride = 41;

  Game* game = NewGame(L);
  LogTail tail;
  ASSERT_TRUE(game->init(players, db, GameMode_Solo, true));
  EXPECT_TRUE(tail.Contains("Invalid value type 7 for stat 'broken'.")) << tail.Added();
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(game->dataVersion(), db.dataVersion);
  EXPECT_EQ(Eval(L, "g_game.made"), "true");
  EXPECT_EQ(Eval(L, "InitCalls"), "1");

  // A result of 0 from find means that the text starts with the wrapper's type name; what follows
  // it is not compared.
  EXPECT_EQ(Eval(L, "Received.native").find("pellux wrapper for type corveline.Game"), 0u);
  // DeckAt counts from 0 like the C++ vector, unlike the Lua lists below, which count from 1.
  EXPECT_EQ(Eval(L, "Received.db:DeckAt(0).id"), db.decks[0]->id);
  EXPECT_EQ(Eval(L, "Received.mode"), "2");
  EXPECT_EQ(Eval(L, "#Received.players"), "2");
  // Lua indexes are one higher than in C++, so itemIDList[2] is items[1], the off hand. Empty
  // slots arrive as they were written, "none" for the first player and "" for the second, so the
  // scripts have to handle both. Account stats become one table keyed by name, with booleans,
  // numbers and strings kept as values of their own type; the invalid stat is simply not there.
  const char* expectations[][2] = {
      {"Received.players[1].deckID", "crusader"},
      {"#Received.players[1].itemIDList", "4"},
      {"Received.players[1].itemIDList[2]", "pine_buckler"},
      {"Received.players[1].itemIDList[4]", "none"},
      {"Received.players[1].perkID", "steadfast"},
      {"Received.players[1].healthMaxOverride", "0"},
      {"Received.players[1].accountStats.crusader_level", "2"},
      {"Received.players[2].deckID", "witch"},
      {"Received.players[2].itemIDList[4]", ""},
      {"Received.players[2].healthMaxOverride", "41"},
      {"Received.players[2].accountStats.veteran", "true"},
      {"Received.players[2].accountStats.wins", "12"},
      {"Received.players[2].accountStats.title", "Duke"},
      {"Received.players[2].accountStats.broken", "nil"},
  };
  for (const auto& [expression, value] : expectations) {
    EXPECT_EQ(Eval(L, expression), value) << expression;
  }

  // Without runInit there is no GameInit; a GameInit that answers false
  // fails the creation.
  ASSERT_TRUE(NewGame(L)->init(players, db, GameMode_Local, false));
  // The counter still stands at 1 from the first creation, which shows that init without runInit
  // did not call GameInit.
  EXPECT_EQ(Eval(L, "InitCalls"), "1");
  ASSERT_EQ(RunChunk(L, "InitAnswer = false"), "");
  EXPECT_FALSE(NewGame(L)->init(players, db, GameMode_Local, true));
  // The counter did rise here, so the creation failed because of the answer false and not because
  // GameInit was never reached.
  EXPECT_EQ(Eval(L, "InitCalls"), "2");

  // Now the constructor itself raises an error. The 4 arguments in the log line are the native
  // game, the database, the mode and the player list. The Lua stack has to be empty afterwards,
  // even on this path.
  ASSERT_EQ(RunChunk(L, "function Game() error('no duel today') end"), "");
  LogTail failed;
  EXPECT_FALSE(NewGame(L)->init(players, db, GameMode_Local, false));
  EXPECT_TRUE(failed.Contains("Error running Lua function 'Game' with 4 input arguments:"))
      << failed.Added();
  EXPECT_TRUE(failed.Contains("no duel today"));
  EXPECT_EQ(lua_gettop(L), 0);
}

// --- Actions -----------------------------------------------------------------------------

TEST_F(GameTest, ActionsAreAcceptedOrRefusedByTheRules) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  lua_State* L = game->luaState();
  // Length of the committed messages so far. Both helpers below compare against it and only the
  // accepting one moves it forward, so every action that is meant to succeed must go through that
  // helper or the next check uses an old length.
  uint32_t size = game->messageBufferSize();
  // A refused action answers 1 and commits nothing.
  auto refused = [&](ActionResult result, const char* what) {
    // The action is an argument of the helper and has already run when this line is reached, while
    // size still holds the length from before it.
    EXPECT_EQ(result, ActionResult_Refused) << what;
    EXPECT_EQ(game->messageBufferSize(), size) << what;
  };
  // An accepted one answers 0 and commits what the rules wrote; returns the
  // new messages.
  auto accepted = [&](ActionResult result, const char* what) {
    EXPECT_EQ(result, ActionResult_Ok) << what;
    EXPECT_GT(game->messageBufferSize(), size) << what;
    // Only the bytes behind the old length are split, so the returned list holds the messages of
    // this one action. The length may be moved only after this, since the split needs the old
    // value.
    std::vector<Message> added =
        SplitMessages(game->messageBuffer() + size, game->messageBufferSize() - size);
    size = game->messageBufferSize();
    return added;
  };

  // Until both players have made their mulligan choice, no other action is accepted, not even from
  // the player who will begin.
  refused(game->playCard(0, 0, 0), "card during the mulligan");
  refused(game->useItem(0, 0), "item during the mulligan");
  refused(game->endTurn(0, 0), "end turn during the mulligan");

  // The second argument is a bit mask of hand positions: 0x3 has bits 0 and 1 set and sends back
  // the first two cards.
  std::vector<Message> added = accepted(game->acceptCards(0, 0x3), "mulligan of player 1");
  ASSERT_GE(added.size(), 3u);
  // One mark per card sent back (position from 0, mark on), then the new
  // cards of hand slots 1 and 2 as deck positions.
  EXPECT_EQ(added[0].kind, GameMessage_MulliganMark);
  // Messages number the players from 1, while the action methods take them from 0, so player 0 in
  // the call is player 1 here.
  EXPECT_EQ(added[0].player, 1);
  EXPECT_EQ(added[0].payload, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(added[1].kind, GameMessage_MulliganMark);
  EXPECT_EQ(added[1].payload, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(added[2].kind, GameMessage_HandReplaced);
  ASSERT_EQ(added[2].payload.size(), 4u) << "two cards replaced";
  // The payload is made of pairs, a hand slot counted from 1 and then a deck position. Bytes 0 and
  // 2 are the slots; the deck positions in bytes 1 and 3 are left unchecked.
  EXPECT_EQ(added[2].payload[0], 1);
  EXPECT_EQ(added[2].payload[2], 2);
  refused(game->acceptCards(0, 0), "second mulligan");
  refused(game->acceptCards(2, 0), "a third player");

  // An empty mask keeps the whole hand and still counts as a choice. As the second choice it ends
  // the mulligan, so the start of the first turn is among the messages of this same action.
  added = accepted(game->acceptCards(1, 0), "mulligan of player 2");
  bool started = false;
  for (const Message& m : added) started |= m.kind == GameMessage_StartTurn && m.player == 1;
  EXPECT_TRUE(started) << "player 1 begins once both have chosen";
  EXPECT_EQ(DuelNumber(L, "turnNr"), 1);

  refused(game->playCard(1, 0, 0), "card out of turn");
  refused(game->endTurn(1, 0), "end turn out of turn");
  refused(game->playCard(0, 9, 0), "no such hand slot");
  // The fourth item of the crusader's loadout is "none", so the index is in range but there is
  // nothing to use.
  refused(game->useItem(0, 3), "empty item slot");

  added = accepted(game->endTurn(0, 0), "end of turn 1");
  EXPECT_EQ(added.front().kind, GameMessage_EndTurn);
  EXPECT_EQ(DuelNumber(L, "turnNr"), 2);
  // The witch starts with one action point; its staff needs two.
  refused(game->useItem(1, 0), "a weapon without the action points");
  refused(game->useItem(1, 2), "a trinket without a function");
  accepted(game->endTurn(1, 1), "end of turn 2");

  // Third turn: the crusader has three action points for its sword.
  added = accepted(game->useItem(0, 0), "weapon attack");
  ASSERT_GE(added.size(), 2u);
  EXPECT_EQ(added[0].kind, GameMessage_ItemActivated);
  // The slot is 0 in the call and 1 in the message, the same shift by one as for players.
  EXPECT_EQ(added[0].payload, (std::vector<uint8_t>{1, 0, 0, 0})) << "the main hand, slot 1";
  // The attack may hit, be parried or be evaded, and the test does not fix which. It only asks
  // that one of the three outcomes was written.
  std::set<int> kinds;
  for (const Message& m : added) kinds.insert(m.kind);
  EXPECT_TRUE(kinds.count(GameMessage_WeaponDamage) || kinds.count(GameMessage_Parry) ||
              kinds.count(GameMessage_Evade));
  refused(game->useItem(0, 0), "the weapon twice in a turn");
}

// What the duel screen reads of the crusader: its opening Bulwark comes from
// a card the screen can draw (not from nothing), and the hand sync carries
// its Bulwark stacks as the special state and the raised buckler as the
// shield, which clears once the Bulwark is gone.
TEST_F(GameTest, TheCrusadersOpeningBulwarkAndRaisedShieldReachTheScreen) {
  // The tests read three positions of the decoded hand sync: 2 for the special state, here the
  // Bulwark stacks, 3 for the raised shield and 16 for the parry stance. A change to the layout of
  // that message means changing these indexes too.
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  auto lastSync = [&](int player) {
    std::vector<Message> messages = Messages(*game);
    std::vector<std::vector<PayloadValue>> values = DecodeAll(*game);
    // Searches backwards for the newest sync of the player. The index is unsigned, so it is tested
    // and then lowered in the condition; a plain count down to "i >= 0" would never end. Messages
    // and decoded values share the same index.
    for (size_t i = messages.size(); i-- > 0;) {
      if (messages[i].kind == GameMessage_SyncHand && messages[i].player == player) {
        return values[i];
      }
    }
    ADD_FAILURE() << "no SyncHand for player " << player;
    return std::vector<PayloadValue>{};
  };
  {
    // This is read before the mulligan, so the effect must already be in the buffer once the duel
    // has been created.
    std::vector<Message> messages = Messages(*game);
    std::vector<std::vector<PayloadValue>> values = DecodeAll(*game);
    bool opening = false;
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].kind != GameMessage_EffectAdded || messages[i].player != 1) continue;
      // Value 0 tells what kind of source the effect has and value 1 names it, here as the hero
      // and the card joined by a slash.
      EXPECT_EQ(IntAt(values[i], 0), 0) << "a card source";
      EXPECT_EQ(TextAt(values[i], 1), "crusader/Shield Wall");
      opening = true;
    }
    EXPECT_TRUE(opening) << "the opening Bulwark";
  }
  ASSERT_EQ(game->acceptCards(0, 0), ActionResult_Ok);
  ASSERT_EQ(game->acceptCards(1, 0), ActionResult_Ok);
  std::vector<PayloadValue> sync = lastSync(1);
  EXPECT_EQ(IntAt(sync, 2), 1) << "one stack of Bulwark";
  EXPECT_EQ(IntAt(sync, 3), 0) << "no shield raised yet";
  EXPECT_EQ(IntAt(sync, 16), 0) << "no parry stance";

  // Item 1 is the off hand. The crusader had one stack from the opening and the buckler adds two,
  // which gives the 3 expected below.
  ASSERT_EQ(game->useItem(0, 1), ActionResult_Ok) << "the buckler";
  sync = lastSync(1);
  EXPECT_EQ(IntAt(sync, 2), 3) << "the buckler's two stacks on top";
  EXPECT_EQ(IntAt(sync, 3), 1) << "the shield is raised";

  // The Bulwark gone, the shield is down again.
  ASSERT_EQ(
      RunChunk(game->luaState(),
               "SetStacks(g_game.players[1], 'Bulwark', 0) SendSync(g_game, g_game.players[1])"),
      "");
  // The stacks were set directly in the rules state and not by an action, so SendSync had to be
  // called by hand to get a new message to read.
  sync = lastSync(1);
  EXPECT_EQ(IntAt(sync, 2), 0);
  EXPECT_EQ(IntAt(sync, 3), 0);
}

// Breaks the rules functions on purpose after the duel has been created. The game finds them by
// their global names on each call, so replacing the globals is enough. A script that fails must
// answer Error, which is distinct from the Refused that working rules give.
TEST_F(GameTest, ScriptErrorsAreActionErrors) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  lua_State* L = game->luaState();
  // Two kinds of failure are set up: functions that raise an error, and GameAcceptCards, which
  // does not exist at all. Each leaves its own text in the log.
  ASSERT_EQ(RunChunk(L, R"(
    local function broken() error("rules broke") end
    GamePlayCard, GameUseItem, GameEndTurn = broken, broken, broken
    GameAcceptCards = nil
    GameChatEmote, GameHoverItem, GameResign = broken, broken, broken
  )"),
            "");
  struct Case {
    const char* function;
    // Number of arguments in the expected log line; it includes the player. playCard passes 3, the
    // other three actions pass 2.
    int arguments;
    ActionResult result;
  };
  // The actions run while this array is being filled, from left to right, so by the time the log
  // is read below all four have failed and been logged.
  const Case cases[] = {{"GamePlayCard", 3, game->playCard(0, 0, 0)},
                        {"GameUseItem", 2, game->useItem(0, 0)},
                        {"GameEndTurn", 2, game->endTurn(0, 1)},
                        {"GameAcceptCards", 2, game->acceptCards(0, 0)}};
  // Each call above logged its own line; check them in the whole log.
  std::string log = PGetLogText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(c.result, ActionResult_Error);
    std::string line = std::string("Error running Lua function '") + c.function + "' with " +
                       std::to_string(c.arguments) + " input arguments:";
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_NE(log.find("rules broke"), std::string::npos);
  EXPECT_NE(log.find("attempt to call a nil value"), std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);

  // Emotes and hovering answer 0 whatever happens; resigning tells.
  EXPECT_EQ(game->chatEmote(0, 1), ActionResult_Ok);
  EXPECT_EQ(game->hoverItem(0, 1, 1), ActionResult_Ok);
  EXPECT_FALSE(game->resign(0, 0));
  // Packs both arguments into one number. resign(1, 3) gives 23, that is 2 * 10 + 3: the player
  // arrives in Lua counted from 1, the second argument unchanged.
  ASSERT_EQ(RunChunk(L, "function GameResign(p, r) Resigned = p * 10 + r end"), "");
  EXPECT_TRUE(game->resign(1, 3));
  EXPECT_EQ(Eval(L, "Resigned"), "23");
}

// The network actions of the sample rules: an emote is shown, resigning
// ends the duel for the other side.
TEST_F(GameTest, EmoteAndResignWriteTheirMessages) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  uint32_t size = game->messageBufferSize();
  EXPECT_EQ(game->hoverItem(1, 2, 1), ActionResult_Ok);
  // Hovering over an item is accepted but writes nothing to the message buffer, so size is still
  // right for collecting the messages of the next two calls.
  EXPECT_EQ(game->messageBufferSize(), size);
  EXPECT_EQ(game->chatEmote(1, 4), ActionResult_Ok);
  EXPECT_TRUE(game->resign(0, 1));
  std::vector<Message> added =
      SplitMessages(game->messageBuffer() + size, game->messageBufferSize() - size);
  ASSERT_GE(added.size(), 3u);
  EXPECT_EQ(added.front().kind, GameMessage_Emote);
  EXPECT_EQ(added.front().player, 2);
  EXPECT_EQ(added.front().payload, std::vector<uint8_t>{4});
  EXPECT_EQ(added[1].kind, GameMessage_Resign);
  EXPECT_EQ(added[1].player, 1);
  // One game over for each player; no rewards in a local duel.
  ASSERT_EQ(added.back().kind, GameMessage_GameOver);
  // Both game over messages carry the same payload and differ only in the player they are
  // addressed to, player 1 first.
  ASSERT_EQ(added[added.size() - 2].kind, GameMessage_GameOver);
  EXPECT_EQ(added[added.size() - 2].player, 1);
  EXPECT_EQ(added.back().player, 2);
  EXPECT_EQ(added.back().payload.size(), 11u);
  // The winner is counted from 0 in the payload, unlike the player field of a message, so 1 stands
  // for player 2. The rules state keeps the same number in gameResult.
  EXPECT_EQ(added.back().payload.at(0), 1) << "player 2 wins";
  EXPECT_EQ(added[added.size() - 2].payload, added.back().payload);
  EXPECT_EQ(DuelNumber(game->luaState(), "gameResult"), 1);
}

// Passive play: both players only end their turns (player 1 maybe plays
// its weapon once, or has nothing to play at all). Online, the warnings
// count each player's turns without play (doubled; 0 on leaving passive
// play, odd for the warning that opens the last turn before the limit) and
// the first to reach six loses; a local duel has no limit and is drawn at
// its last turn. Player 1's turns all run out of time, which counts the same.
TEST_F(GameTest, PassivePlayEndsOnlineDuelsAtTheLimit) {
  struct Case {
    const char* what;
    GameMode mode;
    int weaponTurn;  // player 1 uses its weapon in this turn of its own (0: never)
    bool starved;    // player 1 has nothing it could play in any turn
    // The first byte of each warning in the order sent, one list per player.
    std::vector<int> states[2];
    int winner;  // as the game over says: 0, 1, or 2 for a draw
  };
  // In the ranked case player 1 gets 4 after two turns without play, then 6, 8 and 10, then 11 as
  // its sixth turn opens and 12 when it ends. A single such turn sends nothing. Player 2 has ended
  // only five turns by then, so its list stops at 10. In the unranked case the weapon in turn four
  // sends 0 and the count restarts: turn five is silent and turn six gives 4. In the private case
  // player 1's turns do not count, since it could not have played anything.
  const Case cases[] = {
      {"ranked, player 1 never plays",
       GameMode_Ranked,
       0,
       false,
       {{4, 6, 8, 10, 11, 12}, {4, 6, 8, 10}},
       1},
      {"unranked, player 1 plays its weapon in its fourth turn",
       GameMode_Unranked,
       4,
       false,
       {{4, 6, 0, 4}, {4, 6, 8, 10, 11, 12}},
       0},
      {"private, player 1 never has anything to play",
       GameMode_PrivateLobby,
       0,
       true,
       {{}, {4, 6, 8, 10, 11, 12}},
       0},
      {"a local duel", GameMode_Local, 0, false, {{}, {}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game* game = NewDuel(true, 1234567, c.mode);
    ASSERT_NE(game, nullptr);
    lua_State* L = game->luaState();
    ASSERT_EQ(game->acceptCards(0, 0), ActionResult_Ok);
    ASSERT_EQ(game->acceptCards(1, 0), ActionResult_Ok);
    int ownTurns = 0;
    // The bound on the turn number ends the loop even if no result is ever set; the checks after
    // the loop then report the failure.
    while (DuelNumber(L, "gameResult") < 0 && DuelNumber(L, "turnNr") <= 40) {
      // The rules count the active player from 1, the actions from 0.
      const int active = static_cast<int>(DuelNumber(L, "active")) - 1;
      ASSERT_TRUE(active == 0 || active == 1);
      if (active == 0) {
        // Raised before it is compared, so the first turn is 1 and a weaponTurn of 0 never
        // matches.
        ++ownTurns;
        if (ownTurns == c.weaponTurn) {
          ASSERT_EQ(game->useItem(0, 0), ActionResult_Ok);
        }
        // Done again in each of player 1's turns, after the turn has begun, because action points
        // and cards are given out anew as the duel goes on.
        if (c.starved) {
          ASSERT_EQ(RunChunk(L, "g_game.players[1].ap = 0; g_game.players[1].hand = {}"), "");
        }
      }
      // The second argument is 1 for a turn that ran out of time, which is how all turns of player
      // 1 end here.
      ASSERT_EQ(game->endTurn(active, active == 0 ? 1 : 0), ActionResult_Ok);
    }
    std::vector<int> states[2];
    std::vector<Message> messages = Messages(*game);
    for (const Message& m : messages) {
      if (m.kind != GameMessage_PassivePlay) continue;
      ASSERT_EQ(m.payload.size(), 2u);
      // This must hold before the player number is used as an index below, since states has only
      // two entries.
      ASSERT_TRUE(m.player == 1 || m.player == 2);
      EXPECT_EQ(m.payload[1], 12) << "the limit, doubled";
      states[m.player - 1].push_back(m.payload[0]);
    }
    EXPECT_EQ(states[0], c.states[0]);
    EXPECT_EQ(states[1], c.states[1]);
    ASSERT_FALSE(messages.empty());
    ASSERT_EQ(messages.back().kind, GameMessage_GameOver);
    EXPECT_EQ(messages.back().payload.at(0), c.winner);
    EXPECT_EQ(DuelNumber(L, "gameResult"), c.winner);
    // A draw has no loser, so the search for the losing turn and its log line is left out.
    if (c.winner == 2) {
      EXPECT_EQ(DuelNumber(L, "turnNr"), 40) << "drawn at the last turn";
      continue;
    }
    // The loser's turn was the last to end; the line after it says why.
    const std::string why = "Passive play: 6 turns without play; the duel is lost.";
    size_t lastEnd = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].kind == GameMessage_EndTurn) lastEnd = i;
    }
    // Turns the winner, counted from 0, into the loser, counted from 1: winner 0 gives 2 and
    // winner 1 gives 1.
    const int loser = 2 - c.winner;
    EXPECT_EQ(messages[lastEnd].player, loser);
    bool said = false;
    for (size_t i = lastEnd; i < messages.size(); ++i) {
      // The text is searched for in the raw payload, so it does not matter what else the log entry
      // carries around it.
      const std::string bytes(messages[i].payload.begin(), messages[i].payload.end());
      said |= messages[i].kind == GameMessage_LogEntry && messages[i].player == loser &&
              bytes.find(why) != std::string::npos;
    }
    EXPECT_TRUE(said) << why;
  }
}

// A duel of two computer players runs to its end; every message matches
// its layout, and the end is final.
TEST_F(GameTest, PlayedOutDuelEndsWithWellFormedMessages) {
  Game* game = NewDuel(false);
  ASSERT_NE(game, nullptr);
  lua_State* L = game->luaState();
  // PlayOut returns the number of actions taken. A small number would mean that the duel ended
  // before it was really played.
  int actions = PlayOut(game);
  double result = DuelNumber(L, "gameResult");
  ASSERT_GE(result, 0) << "no result after " << actions << " actions";
  EXPECT_GT(actions, 10);

  std::vector<Message> messages = Messages(*game);
  std::vector<std::vector<PayloadValue>> values = DecodeAll(*game);
  std::set<int> kinds;
  for (const Message& m : messages) {
    kinds.insert(m.kind);
    // Kinds run from 1 to 47, with 27 and 28 left out because a duel played locally does not write
    // them. The player may also be 0 here, as the next check only sets the upper bound.
    EXPECT_TRUE(m.kind >= 1 && m.kind <= 47 && m.kind != 27 && m.kind != 28) << int(m.kind);
    EXPECT_LE(m.player, 2);
  }
  EXPECT_GE(kinds.size(), 15u) << "a real duel uses many kinds";
  ASSERT_EQ(messages.back().kind, GameMessage_GameOver);
  ASSERT_EQ(values.back().size(), 6u) << "no rewards in a local duel";
  // Of the six values the test uses the winner at 0, the turns at 1, and the healths at 2 for
  // player 1 and 4 for player 2.
  EXPECT_EQ(IntAt(values.back(), 0), result);
  EXPECT_EQ(IntAt(values.back(), 1), DuelNumber(L, "turnNr"));
  // The network session reads the winner and the turns from the first two
  // bytes.
  EXPECT_EQ(messages.back().payload[0], result);
  // The raw byte can be compared with the turn number because a duel is over at turn 40 at the
  // latest, which fits in one byte.
  EXPECT_EQ(messages.back().payload[1], DuelNumber(L, "turnNr"));
  if (result < 2) {
    // The loser's last health message reads 0, and so does its health in
    // the game over.
    int loser = result == 0 ? 2 : 1;
    EXPECT_EQ(IntAt(values.back(), loser == 1 ? 2 : 4), 0);
    EXPECT_GT(IntAt(values.back(), loser == 1 ? 4 : 2), 0);
    // Starts at -1 so that a duel without any health message for the loser fails as well. The loop
    // overwrites it each time, leaving the last value.
    int64_t health = -1;
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].kind == GameMessage_Health && messages[i].player == loser) {
        health = IntAt(values[i], 0);
      }
    }
    EXPECT_EQ(health, 0);
  }

  // Once the duel has a result, every action of either player is refused and the buffer stays as
  // it was, so the game over remains the last message.
  uint32_t size = game->messageBufferSize();
  for (int player = 0; player < 2; ++player) {
    EXPECT_EQ(game->playCard(player, 0, 0), ActionResult_Refused);
    EXPECT_EQ(game->useItem(player, 0), ActionResult_Refused);
    EXPECT_EQ(game->endTurn(player, 0), ActionResult_Refused);
  }
  EXPECT_EQ(game->messageBufferSize(), size);
}

// Every hero against every other, with their item functions, plays to its
// end without a script error and with well-formed messages only.
TEST_F(GameTest, EveryPairingOfHeroesPlaysToTheEnd) {
  // Four loadouts on each side with two seeds make 32 duels, mirror matches included.
  struct Loadout {
    const char* hero;
    const char* items[4];
    const char* perk;
  };
  const Loadout loadouts[] = {
      {"crusader", {"grave_maul", "none", "lucky_bone", "wayfarer_ring"}, "steadfast"},
      {"crusader", {"knights_longsword", "iron_tower", "lucky_bone", "none"}, "hoarder"},
      {"witch", {"ashwood_staff", "none", "salt_charm", "lucky_bone"}, "quick_study"},
      {"assassin", {"thorn_dagger", "parrying_dirk", "wayfarer_ring", "none"}, "steadfast"},
  };
  std::set<int> kinds;
  for (const Loadout& first : loadouts) {
    for (const Loadout& second : loadouts) {
      for (uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(std::string(first.hero) + " against " + second.hero + ", seed " +
                     std::to_string(seed));
        const Loadout* pair[2] = {&first, &second};
        for (int player = 0; player < 2; ++player) {
          players[player].hero = pair[player]->hero;
          for (int slot = 0; slot < 4; ++slot)
            players[player].items[slot] = pair[player]->items[slot];
          players[player].perk = pair[player]->perk;
          // The lists are replaced, not extended, so that stats of the previous pairing do not
          // stay behind. The names are built from the loadout, for example "crusader_level" with 3
          // and "perk_steadfast" with 2.
          players[player].accountStats = {IntStat((players[player].hero + "_level").c_str(), 3),
                                          IntStat(("perk_" + players[player].perk).c_str(), 2)};
        }
        Game* game = NewDuel(false, seed);
        ASSERT_NE(game, nullptr);
        PlayOut(game);
        ASSERT_GE(DuelNumber(game->luaState(), "gameResult"), 0);
        // Called only for the checks it makes while decoding; the values are not needed here.
        DecodeAll(*game);
        std::vector<Message> messages = Messages(*game);
        EXPECT_EQ(messages.back().kind, GameMessage_GameOver);
        for (const Message& m : messages) kinds.insert(m.kind);
        // Lets go of the finished duel so that 32 of them do not pile up. The game pointer must
        // not be used after this; kinds holds plain numbers and stays valid.
        games.clear();
      }
    }
  }
  // All but the network-only kinds, the passive-play warning, the end of a
  // long duel and the kinds that the sample rules never write.
  std::set<int> missing;
  // Collects the kinds that no duel above produced. The comparison below works in one direction
  // only: a kind from the list may well turn up, but a missing kind that is not on the list fails
  // the test. A new message kind therefore has to be written by some duel or be added there.
  for (int kind = 1; kind <= 47; ++kind) {
    if (kind != 27 && kind != 28 && !kinds.count(kind)) missing.insert(kind);
  }
  const std::set<int> unwritten = {
      GameMessage_ReturnCardToDeck, GameMessage_MoveCardInDeck, GameMessage_CopyCard,
      GameMessage_Resign,           GameMessage_PassivePlay,    GameMessage_CardChoice,
      GameMessage_TurnsRemaining,   GameMessage_Emote,          GameMessage_Drinks};
  for (int kind : missing) EXPECT_TRUE(unwritten.count(kind)) << "kind " << kind << " never seen";
}

TEST_F(GameTest, TheSeedDecidesTheDuel) {
  // Holds copies of the raw bytes, so each duel can be compared with the later ones. The first two
  // seeds are equal and must give identical buffers; the third differs and must not.
  std::vector<std::vector<uint8_t>> buffers;
  for (uint64_t seed : {77u, 77u, 78u}) {
    Game* game = NewDuel(false, seed);
    ASSERT_NE(game, nullptr);
    PlayOut(game);
    buffers.emplace_back(game->messageBuffer(), game->messageBuffer() + game->messageBufferSize());
  }
  EXPECT_EQ(buffers[0], buffers[1]);
  EXPECT_NE(buffers[0], buffers[2]);
}

// --- Random numbers ---------------------------------------------------------------------

class GenRandTest : public GameTest {
 protected:
  // A skip or a fatal failure in the base class only returns from the base SetUp, so it has to be
  // asked for here before the rest runs without an installation.
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    L = NewRulesState();
    ASSERT_NE(L, nullptr);
    game = NewGame(L, kSeed, kSeqLo, kSeqHi);
    // Puts the native game on the Lua stack; lua_setglobal takes it off again and names it G,
    // which is what Draw calls.
    game->Push(L);
    lua_setglobal(L, "G");
    // The reference is seeded like the game's own generator, with the two halves of the sequence
    // joined to 0x00c0ffeedeadbeef. The cast has to come before the shift, because shifting a
    // 32-bit value by 32 is undefined. From here on, the tests must draw from it in step with the
    // game.
    reference.Seed(kSeed, static_cast<uint64_t>(kSeqHi) << 32 | kSeqLo);
  }
  // The arguments are pasted into the call as Lua source, so a test can pass nil, quoted names or
  // numbers. An error text is reported before std::stoi is given something that is not a number.
  int Draw(const std::string& arguments) {
    std::string value = Eval(L, "G:GenRand(" + arguments + ")");
    EXPECT_EQ(value.find("error"), std::string::npos) << value;
    return std::stoi(value);
  }
  // The pair a new name gets: four draws of the match generator each.
  std::pair<PCG32, PCG32> NewPair() {
    // Advances the reference by eight draws, so it has to be called at exactly the point where the
    // game would create the streams. The first stream is seeded completely before the second one
    // draws.
    std::pair<PCG32, PCG32> pair;
    for (PCG32* stream : {&pair.first, &pair.second}) {
      uint64_t r[4];
      for (uint64_t& value : r) value = reference.Next();
      // Of the four draws, the first two form the seed and the last two the sequence, low half
      // first in both.
      stream->Seed(r[0] | r[1] << 32, r[2] | r[3] << 32);
    }
    return pair;
  }

  static constexpr uint64_t kSeed = 0x0123456789abcdefull;
  static constexpr uint32_t kSeqLo = 0xdeadbeef;
  static constexpr uint32_t kSeqHi = 0x00c0ffee;
  lua_State* L = nullptr;
  Game* game = nullptr;
  PCG32 reference;
};

TEST_F(GenRandTest, UnnamedDrawsComeFromTheMatchGenerator) {
  // The upper bound is not part of the range: bounds 1 and 6 give values from 1 to 5.
  for (int i = 0; i < 50; ++i) {
    int value = Draw("1, 6, nil, 1");
    EXPECT_EQ(value, reference.Range(1, 6));
    EXPECT_TRUE(value >= 1 && value <= 5) << value;
  }
  // Reversed bounds are not an error; the result must match what the reference generator gives for
  // the same order.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Draw("6, 1, nil, 1"), reference.Range(6, 1));
  EXPECT_EQ(Draw("-100, 100, '', 2"), reference.Range(-100, 100)) << "an empty name is none";
  EXPECT_EQ(Draw("9, 9, nil, 1"), 9);
  EXPECT_EQ(Draw("0, 1000, nil, 1"), reference.Range(0, 1000)) << "equal bounds drew nothing";
}

TEST_F(GenRandTest, NamedStreamsAreSeededFromTheMatchGeneratorOnFirstUse) {
  // One unnamed draw comes first, so the new streams are seeded from wherever the match generator
  // stands and not from its beginning.
  EXPECT_EQ(Draw("0, 1000, nil, 1"), reference.Range(0, 1000));
  auto deck = NewPair();
  // Index 1 or less picks the first stream, 2 or more the second.
  EXPECT_EQ(Draw("0, 1000, 'deck', 1"), deck.first.Range(0, 1000));
  EXPECT_EQ(Draw("0, 1000, 'deck', 2"), deck.second.Range(0, 1000));
  EXPECT_EQ(Draw("0, 1000, 'deck', 0"), deck.first.Range(0, 1000));
  EXPECT_EQ(Draw("0, 1000, 'deck', -5"), deck.first.Range(0, 1000));
  EXPECT_EQ(Draw("0, 1000, 'deck', 3"), deck.second.Range(0, 1000));
  // The streams do not advance the match generator; a number names the
  // stream of its text.
  EXPECT_EQ(Draw("0, 1000, nil, 1"), reference.Range(0, 1000));
  // The number 7 and the string '7' must reach the same stream. The second draw continues where
  // the first stopped, which a separate stream would not do.
  auto seven = NewPair();
  EXPECT_EQ(Draw("0, 1000, 7, 1"), seven.first.Range(0, 1000));
  EXPECT_EQ(Draw("0, 1000, '7', 1"), seven.first.Range(0, 1000));
  // Equal bounds still create the stream.
  NewPair();
  // The result needs no random number, but the name is new, so the eight seeding draws are still
  // taken. The discarded NewPair above keeps the reference in step, and the unnamed draw that
  // follows would differ without it.
  EXPECT_EQ(Draw("3, 3, 'fresh', 1"), 3);
  EXPECT_EQ(Draw("0, 1000, nil, 1"), reference.Range(0, 1000));
  // Creating other streams in the meantime has not disturbed this one, which carries on from its
  // last draw.
  EXPECT_EQ(Draw("0, 1000, 'deck', 2"), deck.second.Range(0, 1000));
}

TEST_F(GenRandTest, ArgumentsAreChecked) {
  // The stream index is required: leaving it out is an error and does not select the first stream.
  EXPECT_NE(RunChunk(L, "G:GenRand(1, 6, 'x')").find("bad argument"), std::string::npos);
  EXPECT_NE(RunChunk(L, "G:GenRand('one', 6, nil, 1)").find("number expected"), std::string::npos);
  EXPECT_NE(RunChunk(L, "G:GenRand(1, 6, {}, 1)").find("bad argument"), std::string::npos);
  // Calling with a dot passes the object by hand, which allows a wrong one. A nil object and a
  // value that is not a wrapped object have separate messages.
  EXPECT_NE(RunChunk(L, "G.GenRand(nil, 1, 6, nil, 1)").find("self is NULL"), std::string::npos);
  EXPECT_NE(RunChunk(L, "G.GenRand(5, 1, 6, nil, 1)").find("expected wrapped engine object"),
            std::string::npos);
  // The generator is still at its starting position, so the first valid draw matches the first
  // draw of the reference.
  EXPECT_EQ(Draw("0, 1000, nil, 1"), reference.Range(0, 1000)) << "failed calls drew nothing";
}

}  // namespace
}  // namespace game_test
