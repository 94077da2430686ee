// Autoplay's choices against the computer player on the rules alone: the
// local side sees only what the duel's messages tell the screen (the last
// sync of each side), acts through the rules' entry points, and the
// computer plays as in a practice duel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "client/duel/autoplay.h"
#include "client/duel/card_text.h"
#include "client/duel/feedback_payloads.h"
#include "engine/support/lua_call.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/feedback_messages.h"
#include "game/item.h"
#include "game/mode_tables.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"

namespace duel_test {
namespace {

struct Tally {
  int wins = 0;
  int draws = 0;
  int losses = 0;
};

class AutoPlayRulesTest : public game_test::GameTest {
 protected:
  // The practice opponent of `hero` at `stage` (from 0).
  const BotConfig* Bot(const std::string& hero, int stage) {
    for (const auto& bots : db.soloBots) {
      if (!bots.empty() && bots[0].deck == hero && stage < static_cast<int>(bots.size())) {
        return &bots[stage];
      }
    }
    return nullptr;
  }

  // A new player's `heroId` (its own items, level 1, no perk) against the
  // bot; `local` is the hero's seat (0 first). The duel's result from the
  // local side: 1 won, 0 draw, -1 lost; -2 when it did not end.
  int PlayDuel(const BotConfig& bot, int local, uint64_t seed,
               const std::string& heroId = "crusader") {
    const Deck* hero = db.findHero(heroId);
    const Deck* botDeck = db.findHero(bot.deck);
    if (!hero || !botDeck) return -2;
    PlayerConfig& human = players[local];
    human = PlayerConfig();
    human.hero = heroId;
    for (size_t k = 0; k < hero->defaultItems.size() && k < 4; ++k) {
      human.items[k] = hero->defaultItems[k];
    }
    PlayerConfig& ai = players[1 - local];
    ai = PlayerConfig();
    ai.hero = bot.deck;
    for (int k = 0; k < 4; ++k) ai.items[k] = bot.inventory[k];
    ai.perk = bot.perk;
    ai.healthMaxOverride = bot.hp;
    ai.accountStats = {IntStat((bot.deck + "_level").c_str(), bot.level)};
    if (!bot.perk.empty() && bot.perk != "none") {
      ai.accountStats.push_back(IntStat(("perk_" + bot.perk).c_str(), bot.perkLevel));
    }
    Game* game = NewDuel(false, seed);
    if (!game) return -2;
    lua_State* state = game->luaState();
    const int aiNumber = 2 - local;
    if (!LoadGameScript(state, "ai.lua") || !LuaCallFunc(state, "AiGameInit", "ddd", aiNumber, 0, 0)) {
      return -2;
    }

    FeedbackReadContext context;
    context.localIsSecond = local == 1;
    context.SetDecks(hero, botDeck);
    const Deck* decks[2] = {hero, botDeck};
    SyncHandPayload seen[2];
    CardValues values;  // what the local hand fills into its texts
    AutoPlayBoard board;
    bool tried[4] = {};
    int turnsRemaining = -1;
    uint32_t read = 0;
    for (int step = 0; step < 20000; ++step) {
      while (read < game->messageBufferSize()) {
        FeedbackMessage message = ReadFeedbackMessage(context, game->messageBuffer() + read);
        read += msgHdrSize + message.payloadLength;
        if (message.status != FeedbackStatus::Ok) continue;
        TrackFeedbackHands(context, message);
        board.Read(message);
        const auto* left = std::get_if<Int32Payload>(&message.payload);
        if (left && message.kind == GameMessage_TurnsRemaining) turnsRemaining = left->value;
        if (message.player > 1) continue;
        const auto* named = std::get_if<PlayerValuesPayload>(&message.payload);
        if (named && message.player == 0) {
          for (const auto& [name, value] : named->values) values[name] = value;
        }
        if (const auto* sync = std::get_if<SyncHandPayload>(&message.payload)) {
          seen[message.player] = *sync;
        } else if (const auto* health = std::get_if<AmountPayload>(&message.payload);
                   health && message.kind == GameMessage_Health) {
          // The screen shows each hit's health at once, between the syncs.
          seen[message.player].values[0] = static_cast<int16_t>(health->amount);
        } else if (message.kind == GameMessage_StartTurn && message.player == 0) {
          for (bool& pressed : tried) pressed = false;
        }
      }
      const double result = DuelNumber(state, "gameResult");
      if (result >= 0) {
        return result == 2 ? 0 : (static_cast<int>(result) == local ? 1 : -1);
      }
      const std::string phase = lua_test::Eval(state, "g_game.phase");
      if (phase == "mulligan" && lua_test::Eval(state, "tostring(g_game.players[" +
                                                           std::to_string(local + 1) +
                                                           "].accepted)") == "false") {
        game->acceptCards(local, 0);
        continue;
      }
      if (phase == "play" && DuelNumber(state, "active") == local + 1) {
        AutoPlayView view;
        for (int side = 0; side < 2; ++side) {
          AutoPlayView::Side& s = side == 0 ? view.own : view.other;
          const PlayerConfig& config = players[side == 0 ? local : 1 - local];
          s.deck = decks[side];
          s.health = seen[side].values[0];
          s.actionPoints = seen[side].values[1];
          s.actionPointsMax = seen[side].values[5];
          s.actionPointsCap = seen[side].values[6];
          s.state = seen[side].values[2];
          s.healthMax = seen[side].values[4];
          s.parry = seen[side].values[16] != 0;
          s.pile = std::max(0, seen[side].tokenTotal - static_cast<int>(seen[side].hand.size()));
          s.evadeChance = seen[side].values[14];
          s.effects = board.Effects(side);
          s.fatigue = board.Fatigue(side);
          for (int k = 0; k < 4; ++k) s.items[k] = db.findItem(config.items[k]);
        }
        for (const HandCardRecord& record : seen[0].hand) {
          AutoPlayView::HandCard& held = view.hand.emplace_back();
          if (record.owner == 1 && record.cardIndex >= 1 && record.cardIndex <= hero->cards.size()) {
            held.card = &hero->cards[record.cardIndex - 1];
          }
          held.cost = record.cost;
          held.playable = record.playable != 0;
        }
        view.values = values;
        view.lastTurn = turnsRemaining >= 0 && turnsRemaining <= 1;
        view.second = local == 1;
        view.turnsLeft = turnsRemaining;
        for (int k = 0; k < 4; ++k) {
          view.items[k] = {seen[0].items[k].apCost, seen[0].items[k].usable != 0, tried[k]};
        }
        const AutoPlayMove move = ChooseAutoPlayMove(view);
        ActionResult answer = ActionResult_Refused;
        if (move.kind == AutoPlayMove::PlayCard) {
          answer = game->playCard(local, move.index, move.option);
        } else if (move.kind == AutoPlayMove::UseItem) {
          tried[move.index] = true;
          answer = game->useItem(local, move.index);
        }
        if (answer == ActionResult_Error) return -2;
        if (answer == ActionResult_Refused && move.kind != AutoPlayMove::UseItem) {
          game->endTurn(local, 0);
        }
        continue;
      }
      if (!LuaCallFunc(state, "AiUpdate", "df", aiNumber, 1.0)) return -2;
    }
    return -2;
  }

  // The practice opponent of `stage` of the first class the practice menu
  // shows (the crusader's), met by `heroId`.
  Tally PlayStage(int stage, int local, int seeds, const std::string& heroId = "crusader") {
    Tally tally;
    const BotConfig* bot = Bot("crusader", stage);
    EXPECT_NE(bot, nullptr);
    if (!bot) return tally;
    for (int seed = 1; seed <= seeds; ++seed) {
      const int result = PlayDuel(*bot, local, 1000 + seed, heroId);
      EXPECT_NE(result, -2) << "seed " << seed << " did not end";
      (result > 0 ? tally.wins : result == 0 ? tally.draws : tally.losses) += result >= -1;
      games.clear();
    }
    return tally;
  }
};

// Sixty seeds from either seat against the practice stages. The
// crusader's mirror: the first stage is always won, the second won or
// drawn (its bashes wait for a full blow), the third mostly drawn, the
// fourth mostly lost. The other heroes win where the token texts alone
// never did: the berserker's second, third and fifth stages (15, 2 and 0
// wins going first), the witch's third from either seat, the assassin's
// fourth. The pirate wins only the first stage: against the second's
// buckler its tokens deal too little. The figures are printed for comparing changes to the
// choices. One test per cell so that they run side by side: the crusader's
// long mirror cells take the longest, a few seconds each in release and
// over a minute under the sanitizers.
struct StrengthCell {
  const char* hero;
  int stage;  // from 0
  int local;  // the hero's seat, 0 first
  int minWins;
  int maxLosses;
};

void PrintTo(const StrengthCell& c, std::ostream* os) {
  *os << c.hero << " stage " << c.stage + 1 << (c.local ? " second" : " first");
}

class AutoPlayStrengthTest : public AutoPlayRulesTest,
                             public ::testing::WithParamInterface<StrengthCell> {};

TEST_P(AutoPlayStrengthTest, SixtySeedsAgainstThePracticeStage) {
  const StrengthCell& c = GetParam();
  const char* seat = c.local ? "second" : "first";
  const Tally tally = PlayStage(c.stage, c.local, 60, c.hero);
  printf("%s stage %d %s: %d won, %d drawn, %d lost\n", c.hero, c.stage + 1, seat, tally.wins,
         tally.draws, tally.losses);
  EXPECT_EQ(tally.wins + tally.draws + tally.losses, 60);
  EXPECT_GE(tally.wins, c.minWins);
  EXPECT_LE(tally.losses, c.maxLosses);
}

const StrengthCell kStrengthCells[] = {
    {"crusader", 0, 0, 60, 0},   {"crusader", 0, 1, 60, 0},   {"crusader", 1, 0, 46, 4},
    {"crusader", 1, 1, 25, 4},   {"crusader", 2, 0, 10, 10},  {"crusader", 2, 1, 0, 10},
    {"crusader", 3, 0, 0, 44},   {"crusader", 3, 1, 0, 48},   {"crusader", 4, 0, 0, 60},
    {"crusader", 4, 1, 0, 60},   {"berserker", 1, 0, 48, 10}, {"berserker", 1, 1, 48, 12},
    {"berserker", 2, 0, 35, 25}, {"berserker", 2, 1, 26, 34}, {"berserker", 4, 0, 20, 40},
    {"witch", 2, 0, 28, 32},     {"witch", 2, 1, 16, 44},     {"assassin", 3, 0, 26, 34},
};

INSTANTIATE_TEST_SUITE_P(PracticeStages, AutoPlayStrengthTest, ::testing::ValuesIn(kStrengthCells),
                         [](const ::testing::TestParamInfo<StrengthCell>& info) {
                           const StrengthCell& c = info.param;
                           return std::string(c.hero) + "Stage" + std::to_string(c.stage + 1) +
                                  (c.local ? "Second" : "First");
                         });

// The whole table, every hero against every stage from either seat, for
// comparing changes to the choices; about a minute in release, so it runs
// only when asked (--gtest_also_run_disabled_tests).
TEST_F(AutoPlayRulesTest, DISABLED_EveryHeroAgainstThePracticeStages) {
  for (const char* hero : {"crusader", "assassin", "berserker", "pirate", "witch"}) {
    for (int stage = 0; stage < 5; ++stage) {
      for (int local = 0; local < 2; ++local) {
        const Tally tally = PlayStage(stage, local, 60, hero);
        printf("%s stage %d %s: %d won, %d drawn, %d lost\n", hero, stage + 1,
               local ? "second" : "first", tally.wins, tally.draws, tally.losses);
      }
    }
  }
}

// A practice opponent whose loadout the rules refuse cannot be played at
// all (the menu only says it cannot start the game).
TEST_F(AutoPlayRulesTest, EveryPracticeOpponentStartsAndFinishesADuel) {
  int bots = 0;
  for (const auto& stages : db.soloBots) {
    for (const BotConfig& bot : stages) {
      SCOPED_TRACE(bot.deck + " stage " + std::to_string(bot.index + 1));
      EXPECT_NE(PlayDuel(bot, 0, 7), -2);
      games.clear();
      ++bots;
    }
  }
  EXPECT_GE(bots, 20);
}

// The choice itself, on boards made up for the purpose: the tokens are
// the crusader's, played out by their rules functions.
class ChooseAutoPlayMoveTest : public ::testing::Test {
 protected:
  ChooseAutoPlayMoveTest() {
    deck.stateName = "Bulwark";
    Token(bash, "Shield Bash", "ShieldBash");
    Token(wall, "Shield Wall", "ShieldWall");
    Token(strike, "Counterweight", "Counterweight");
    Token(rally, "Rally", "Rally");
    rally.hasOption = true;
    view.values = {{"Shield Wall:stacks", 3}, {"Rally:heal", 5}};
    for (AutoPlayView::Side* side : {&view.own, &view.other}) {
      side->deck = &deck;
      side->health = side->healthMax = 40;
    }
    view.own.actionPoints = 4;
    view.own.pile = 15;
  }
  static void Token(Card& card, const char* name, const char* func) {
    card.name = name;
    card.func = func;
  }
  void Hold(Card& card, int cost) {
    card.cost = cost;
    view.hand.push_back({&card, cost, true});
  }

  Deck deck;
  Card bash, wall, strike, rally;
  AutoPlayView view;
};

TEST_F(ChooseAutoPlayMoveTest, AFinishingBlowComesFirst) {
  Hold(wall, 2);
  Hold(strike, 2);
  view.other.health = 3;
  const AutoPlayMove move = ChooseAutoPlayMove(view);
  EXPECT_EQ(move.kind, AutoPlayMove::PlayCard);
  EXPECT_EQ(move.index, 1);
}

TEST_F(ChooseAutoPlayMoveTest, StacksAreBuiltBeforeTheStrikeThatGrowsWithThem) {
  view.own.state = 12;
  Hold(bash, 2);
  Hold(wall, 2);
  const AutoPlayMove move = ChooseAutoPlayMove(view);
  EXPECT_EQ(move.kind, AutoPlayMove::PlayCard);
  EXPECT_EQ(move.index, 1);
}

TEST_F(ChooseAutoPlayMoveTest, TheTwoWayTokenHealsOnlyWhenHurt) {
  Hold(rally, 3);
  EXPECT_EQ(ChooseAutoPlayMove(view).option, 1);
  view.own.health = 20;
  const AutoPlayMove hurt = ChooseAutoPlayMove(view);
  EXPECT_EQ(hurt.kind, AutoPlayMove::PlayCard);
  EXPECT_EQ(hurt.option, 0);
}

// A hit into a raised parry that answers with more than the hit deals
// waits it out; the same hit is struck at once without the parry, and into
// it when it finishes.
TEST_F(ChooseAutoPlayMoveTest, AHitWaitsOutARaisedParryUnlessItFinishes) {
  const struct {
    int riposte;
    int health;
    AutoPlayMove::Kind expected;
  } cases[] = {
      {0, 40, AutoPlayMove::PlayCard},
      {10, 40, AutoPlayMove::EndTurn},
      {10, 3, AutoPlayMove::PlayCard},
  };
  view.own.actionPoints = view.own.actionPointsMax = 2;
  Hold(strike, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE("riposte " + std::to_string(c.riposte) + ", health " +
                 std::to_string(c.health));
    view.other.parry = c.riposte > 0;
    view.other.effects["Riposte"] = c.riposte;
    view.other.health = c.health;
    EXPECT_EQ(ChooseAutoPlayMove(view).kind, c.expected);
  }
}

// With points for the build-up alone, the strike that grows with the
// stacks is kept for the next turn, when both are paid for and it hits
// harder; on the last turn it is struck at once.
TEST_F(ChooseAutoPlayMoveTest, AStrikeIsKeptForTheTurnItHitsHarder) {
  view.own.state = 4;
  view.other.state = 0;
  view.own.actionPoints = view.own.actionPointsMax = 2;
  Hold(bash, 2);
  Hold(wall, 2);
  const AutoPlayMove now = ChooseAutoPlayMove(view);
  EXPECT_EQ(now.kind, AutoPlayMove::PlayCard);
  EXPECT_EQ(now.index, 1);
  view.lastTurn = true;
  const AutoPlayMove last = ChooseAutoPlayMove(view);
  EXPECT_EQ(last.kind, AutoPlayMove::PlayCard);
  EXPECT_EQ(last.index, 0);
}

// A bash keeps the stacks it strikes with, so one that falls well short of
// a full blow waits for the stacks to grow, unless it finishes or the duel
// ends. The opponent's stacks are read from its effects: the state of its
// last sync is older than this turn's hits.
TEST_F(ChooseAutoPlayMoveTest, ABashWaitsForAFullBlowUnlessItFinishes) {
  const struct {
    int stacks;
    int health;
    int syncedState;  // the opponent's, from before its stacks were knocked off
    bool lastTurn;
    AutoPlayMove::Kind expected;
  } cases[] = {
      {6, 40, 0, false, AutoPlayMove::EndTurn},
      {6, 5, 0, false, AutoPlayMove::PlayCard},
      {6, 40, 0, true, AutoPlayMove::PlayCard},
      {6, 5, 8, false, AutoPlayMove::PlayCard},
  };
  view.own.actionPoints = view.own.actionPointsMax = 2;
  Hold(bash, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stacks) + " stacks against " + std::to_string(c.health) +
                 " health, synced state " + std::to_string(c.syncedState) +
                 (c.lastTurn ? ", last turn" : ""));
    view.own.state = c.stacks;
    view.other.health = c.health;
    view.other.state = c.syncedState;
    view.lastTurn = c.lastTurn;
    EXPECT_EQ(ChooseAutoPlayMove(view).kind, c.expected);
  }
}

// Health above seven tenths of the maximum counts for less, but more
// health never counts for less: a hit that would take the health below
// that line is evaded as one below it is.
TEST_F(ChooseAutoPlayMoveTest, AnEvadeStopsAHitAcrossTheHurtLine) {
  Card smoke;
  Token(smoke, "Smoke Bomb", "SmokeBomb");
  Item blade;
  blade.type = ItemType_Weapon1h;
  blade.damage = 3;
  view.other.items[0] = &blade;
  view.own.actionPoints = view.own.actionPointsMax = 1;
  Hold(smoke, 1);
  for (int health : {20, 30}) {
    SCOPED_TRACE("health " + std::to_string(health));
    view.own.health = health;
    EXPECT_EQ(ChooseAutoPlayMove(view).kind, AutoPlayMove::PlayCard);
  }
}

// A token whose function changes nothing now (a heal at full health) is
// kept for when it does, even where spending it would thin the hand for
// next turn's draw.
TEST_F(ChooseAutoPlayMoveTest, ATokenThatChangesNothingIsKept) {
  Card grog, quickstep, heavy;
  Token(grog, "Grog Ration", "GrogRation");
  Token(quickstep, "Quickstep", "Quickstep");
  Token(heavy, "Heavy", "Cleave");
  view.values["Grog Ration:heal"] = 4;
  view.own.actionPoints = view.own.actionPointsMax = 2;
  Hold(grog, 2);
  Hold(quickstep, 3);
  view.hand.back().playable = false;
  for (int n = 0; n < 2; ++n) {
    Hold(heavy, 9);
    view.hand.back().playable = false;
  }
  EXPECT_EQ(ChooseAutoPlayMove(view).kind, AutoPlayMove::EndTurn);
  view.own.health = 30;
  const AutoPlayMove hurt = ChooseAutoPlayMove(view);
  EXPECT_EQ(hurt.kind, AutoPlayMove::PlayCard);
  EXPECT_EQ(hurt.index, 0);
}

TEST_F(ChooseAutoPlayMoveTest, WhatThePointsDoNotPayForEndsTheTurn) {
  view.own.actionPoints = 1;
  Hold(wall, 2);
  view.hand.push_back({&strike, 0, false});
  EXPECT_EQ(ChooseAutoPlayMove(view).kind, AutoPlayMove::EndTurn);
}

// Tokens are told apart by their rules function, not their names: a
// ward stops the next spell but not a hit, an evade the next attack but
// not a spell.
TEST_F(ChooseAutoPlayMoveTest, AWardOrAnEvadeTurnsTheChoiceToWhatItDoesNotStop) {
  Card bolt;
  Token(bolt, "Counterweight Bolt", "Boneflare");
  view.own.actionPoints = view.own.actionPointsMax = 2;
  Hold(bolt, 2);
  Hold(strike, 2);
  // The strike deals 3; the bolt `damage`.
  const struct {
    const char* effect;
    int damage;
    int expected;
  } cases[] = {{"", 5, 0}, {"Ward", 5, 1}, {"", 2, 1}, {"Evade", 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("opponent's effect '") + c.effect + "', bolt " +
                 std::to_string(c.damage));
    view.values["Counterweight Bolt:damage"] = c.damage;
    view.other.effects.clear();
    if (*c.effect) view.other.effects[c.effect] = 1;
    const AutoPlayMove move = ChooseAutoPlayMove(view);
    EXPECT_EQ(move.kind, AutoPlayMove::PlayCard);
    EXPECT_EQ(move.index, c.expected);
  }
}

// The board's effects and out-of-tokens hits as the messages tell them.
TEST(AutoPlayBoardTest, KeepsEachSidesEffectsAndOutOfTokensHits) {
  AutoPlayBoard board;
  auto message = [](int kind, int player, FeedbackPayload payload) {
    FeedbackMessage read;
    read.kind = static_cast<uint8_t>(kind);
    read.player = player;
    read.payload = std::move(payload);
    return read;
  };
  EffectAddedPayload bulwark;
  bulwark.effectId = 4;
  bulwark.value = 3;
  bulwark.logText = "Bulwark 3.";
  EffectAddedPayload hex;
  hex.effectId = 5;
  hex.value = 2;
  hex.logText = "Hexed 2.";
  board.Read(message(GameMessage_EffectAdded, 1, bulwark));
  board.Read(message(GameMessage_EffectAdded, 0, hex));
  board.Read(message(GameMessage_EffectValue, 1, EffectValuePayload{4, 7, 0}));
  EXPECT_EQ(board.Effects(1).at("Bulwark"), 7);
  EXPECT_EQ(board.Effects(0).at("Hexed"), 2);
  board.Read(message(GameMessage_EffectRemoved, 0, EffectIdPayload{5}));
  EXPECT_EQ(board.Effects(0).count("Hexed"), 0u);
  EXPECT_EQ(board.Effects(1).at("Bulwark"), 7);
  // A removed effect's id no longer changes anything.
  board.Read(message(GameMessage_EffectValue, 0, EffectValuePayload{5, 9, 0}));
  EXPECT_TRUE(board.Effects(0).empty());
  board.Read(message(GameMessage_OutOfTokens, 1, BytePayload{2}));
  EXPECT_EQ(board.Fatigue(1), 2);
  EXPECT_EQ(board.Fatigue(0), 0);
}

}  // namespace
}  // namespace duel_test
