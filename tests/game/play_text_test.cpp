// What the tokens' and items' texts promise against what the rules do: each
// case plays a token or uses an item on a duel and compares the change with
// the number its text names. The number comes from the text as the hand
// shows it (its "{key:name}" fields filled from the values the rules send),
// so a text and a rule that drift apart fail here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"

namespace game_test {
namespace {

using lua_test::Eval;
using lua_test::RunChunk;

// Runs on a duel after both opening hands: P is player 1 (to act), O the
// other. Unnamed draws (the chance rolls) come from Rolls, and without one
// they miss every chance below 100, so only what a case asks for happens.
// Both heroes start clean: 8 action points, 20 health, no effects.
constexpr const char* kHarness = R"lua(
P, O = g_game.players[1], g_game.players[2]
Rolls = {}
local real = g_game.native
g_game.native = setmetatable({
  GenRand = function(_, low, high, name, index)
    if name == nil then
      local roll = table.remove(Rolls, 1)
      if roll then return roll end
      return math.max(low, high) - 1
    end
    return real:GenRand(low, high, name, index)
  end,
}, { __index = function(_, key)
  local method = real[key]
  return function(_, ...) return method(real, ...) end
end })
for _, player in ipairs(g_game.players) do
  local names = {}
  for name in pairs(player.effects) do names[#names + 1] = name end
  for _, name in ipairs(names) do RemoveEffect(player, name) end
  player.health = 20
end
P.ap = 8

function CardNamed(player, name)
  local deck = player.deck
  for i = 1, deck.numCards + deck.numExpansionCards do
    local card = deck:GetCard(i)
    if card.name == name then return card end
  end
  error("no card " .. name)
end
-- Puts the card into the hand's first slot.
function Give(player, name)
  table.insert(player.hand, 1, CardNamed(player, name))
end
function Play(name, option)
  local slot
  for i, card in ipairs(P.hand) do
    if card.name == name then slot = i break end
  end
  assert(slot and GamePlayCard(P.number, slot, option or 0), "not played: " .. name)
end
function Use(player, slot)
  assert(GameUseItem(player.number, slot), "not used: item " .. slot)
end
function EndTurn()
  assert(GameEndTurn(g_game.active, false))
end
function Draws(player) return #player.hand + player.cardsPlayed end
-- What the hand shows: how many of its cards are lit as playable, and
-- what they cost together.
local function HandSum(player, at)
  local records, sum = HandRecords(player), 0
  for i = at, #records, 5 do sum = sum + records[i] end
  return sum
end
function Playable(player) return HandSum(player, 3) end
function HandCost(player) return HandSum(player, 4) end
)lua";

// What one side brings to a duel. The strings are borrowed, not copied, so whatever they point at
// has to outlive the loadout; the tables use literals, and the keepsake test uses ids held by the
// item database.
struct Loadout {
  const char* hero;
  // Counted from 0 here but from 1 in Lua, so items[0] is what the cases reach as P.items[1] and
  // Use(P, 1). An empty slot holds the word "none", not a null pointer.
  const char* items[4];
  // Handed to the rules as an account stat named after the hero, so level 3 on the crusader
  // becomes "crusader_level" = 3.
  int level;
};

// One row of the table, checked as a difference between two duels that are alike except for the
// action. The expected difference is the number in the text times scale, plus plus. Hold the Line
// with 4 Bulwark has the scale 4 / 2 = 2 and adds the negated cost, so the action points must
// change by twice the named number less the cost. The strings setup, then, measure and claim are
// used without a null check; write "" where there is nothing to run or read.
struct Case {
  const char* what;
  Loadout one;          // player 1, who acts
  Loadout two;          // player 2
  // A named card is put into player 1's hand in both duels, even when act supplies its own Lua, as
  // the Headbutt case for Rage does.
  const char* card;     // the token whose text is read and played (null: an item)
  // Passed on as the last argument of Play, where 0 is the first choice and 1 the second. It has
  // no effect when act is given.
  int option;           // the token's choice
  const char* setup;    // Lua before the action, in both duels
  // When this is null the play is built from card, so a row must give at least one of the two.
  const char* act;      // Lua for an item use or more than the play (null: play `card`)
  // Running this in both duels makes its own effect cancel out. The count of EndTurn calls decides
  // who is to act: after an odd number it is player 2, after an even number player 1 again. Three
  // calls therefore reach player 2's second turn, and five the third, which is how the two Riposte
  // rows tell lasting from over.
  const char* then;     // Lua after the action, in both duels
  // Losses are measured with a minus sign so that they come out positive like the number in the
  // text: health falling from 20 to 17 gives -17 - (-20) = 3.
  const char* measure;  // Lua number compared between the duel with and without the action
  // The words "a", "an" and "One" in group 1 count as 1, so a text may say "draw a token". With an
  // empty claim no text is read and the expected change is plus alone.
  const char* claim;    // regex on the token's text; group 1 is the number it names ("": 0)
  // Lua, on the state before the action: the claim counts per this much
  // (null: 1), and this is added to it (null: 0).
  const char* scale = nullptr;
  // Like scale, this is worked out before the action runs, so it can use stacks the action is
  // about to spend. "-Stacks(P, 'Rage')" after a setup of 3 Rage gives -3, the change when the
  // card uses them up.
  const char* plus = nullptr;
  // Reads the state description of player 1's hero as it is stored, with no fields filled in. It
  // takes precedence over itemText when both are set.
  bool stateText = false;          // the claim reads the hero's state text instead
  const char* itemText = nullptr;  // or the text of this item
};

// The shared starting loadouts. The rows depend on what sits where: the main weapon is in the
// first slot, and where there is a shield or a second blade it is in the second. Moving an item
// here changes what P.items[1] and P.items[2] mean throughout the table.
const Loadout kCrusader = {"crusader", {"rusted_blade", "pine_buckler", "none", "none"}, 1};
const Loadout kWitch = {"witch", {"ashwood_staff", "none", "none", "none"}, 1};
const Loadout kAssassin = {"assassin", {"thorn_dagger", "parrying_dirk", "none", "none"}, 1};
const Loadout kBerserker = {"berserker", {"steel_sword", "none", "none", "none"}, 1};
const Loadout kPirate = {"pirate", {"cutlass", "none", "none", "none"}, 1};

// Takes the loadout by value and returns the changed copy, so the shared constants stay as they
// are and calls can be nested.
Loadout AtLevel(Loadout loadout, int level) {
  loadout.level = level;
  return loadout;
}
// The slot counts from 0, one less than in the Lua of the same row: With(kWitch, 2, "lucky_bone")
// is the item that Lua calls P.items[3]. The item pointer is stored as given, so the string must
// live as long as the loadout is used.
Loadout With(Loadout loadout, int slot, const char* item) {
  loadout.items[slot] = item;
  return loadout;
}

// Looks the name up by exact match in the hero's own deck, and returns null for an unknown hero as
// well as an unknown card. The pointer leads into the database's deck, so it holds while that
// database is left unchanged.
const Card* FindCard(const PlayMaterialDB& db, const char* hero, const char* name) {
  const Deck* deck = db.findHero(hero);
  if (!deck) return nullptr;
  for (const Card& card : deck->cards) {
    if (card.name == name) return &card;
  }
  return nullptr;
}

// Builds duels from loadouts and reads back the texts as a player would see them. Configure fills
// the fixture's player settings, Create makes a duel from them, and Start goes on past the opening
// hands and installs the Lua harness. The text helpers work from the messages the duel has sent,
// so what they return depends on when they are called.
class PlayTextTest : public GameTest {
 protected:
  // A duel of the two loadouts after both opening hands, the harness run.
  Game* Start(const Loadout& one, const Loadout& two) {
    // No perk here, so the duel's opening reflects the loadouts alone.
    Game* game = Create(one, two, "none", 0);
    if (!game) return nullptr;
    // EXPECT is used instead of ASSERT because googletest's ASSERT macros return without a value
    // and so do not compile in a function that returns a pointer.
    EXPECT_EQ(game->acceptCards(0, 0), ActionResult_Ok);
    EXPECT_EQ(game->acceptCards(1, 0), ActionResult_Ok);
    // The harness has to come after both hands are accepted. It sets player 1 to 8 action points
    // and both players to 20 health, strips their effects and replaces the random source, so it
    // overwrites whatever the opening did. Tests that measure the opening itself therefore use
    // Create and do without it.
    EXPECT_EQ(RunChunk(game->luaState(), kHarness), "");
    return game;
  }

  // A new duel, player 1 with the perk at that level.
  Game* Create(const Loadout& one, const Loadout& two, const char* perk, int perkLevel) {
    // Must come before NewDuel, which takes no arguments and relies on the settings stored in the
    // fixture.
    Configure(one, two, perk, perkLevel);
    return NewDuel();
  }

  // The two players' configurations for a duel of the loadouts.
  void Configure(const Loadout& one, const Loadout& two, const char* perk, int perkLevel) {
    const Loadout* loadouts[2] = {&one, &two};
    for (int p = 0; p < 2; ++p) {
      // Starts from a blank configuration, since the same fixture sets up many duels in a row and
      // nothing from the previous one may carry over.
      players[p] = PlayerConfig();
      players[p].hero = loadouts[p]->hero;
      for (int s = 0; s < 4; ++s) players[p].items[s] = loadouts[p]->items[s];
      // Only player 1 gets the perk. Player 2 has "none", so a difference between two openings
      // comes from one side.
      players[p].perk = p == 0 ? perk : "none";
      players[p].accountStats = {
          IntStat((std::string(loadouts[p]->hero) + "_level").c_str(), loadouts[p]->level)};
    }
    // Added after the loop, because the loop assigns the whole list of stats and would drop it.
    // For steadfast at level 3 this is "perk_steadfast" = 3; without a perk it is "perk_none" = 0.
    players[0].accountStats.push_back(IntStat((std::string("perk_") + perk).c_str(), perkLevel));
  }

  // The values player 1's hand fills into its texts, as the rules sent them.
  std::map<std::string, int64_t> CardValues(const Game& game) {
    // Keyed by card name and field joined with a colon, the form in which the values are sent and
    // in which Filled looks them up.
    std::map<std::string, int64_t> values;
    std::vector<Message> messages = Messages(game);
    std::vector<std::vector<PayloadValue>> decoded = DecodeAll(game);
    // The raw messages and their decoded payloads are parallel lists, so one index serves both:
    // the kind and the player come from the first, the values from the second.
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].kind != GameMessage_PlayerValues || messages[i].player != 1) continue;
      // The payload is a run of pairs, a key and then its number. Testing v + 1 keeps the read of
      // the number inside the payload.
      for (size_t v = 0; v + 1 < decoded[i].size(); v += 2) {
        // A later message overwrites an earlier one, so the map ends up with the values as they
        // stand now, for instance after a setup that changed the stacks.
        values[TextAt(decoded[i], v)] = IntAt(decoded[i], v + 1);
      }
    }
    return values;
  }

  // The token's text with its fields filled, as the hand shows it.
  std::string ShownText(const Game& game, const Card& card) {
    return Filled(game, card.name, card.description);
  }
  // A text of the card named so with its fields filled.
  std::string Filled(const Game& game, const std::string& name, const std::string& description) {
    // Works through the text from left to right: what precedes a field is copied, the field is
    // replaced by its number, and the search goes on in what follows. A field {key:x} on Wither is
    // looked up as "Wither:x". Inserted numbers are not searched again.
    std::map<std::string, int64_t> values = CardValues(game);
    // Static, so the pattern is compiled once and not again for each text.
    static const std::regex field(R"(\{key:(\w+)\})");
    std::string text;
    std::string rest = description;
    std::smatch match;
    while (std::regex_search(rest, match, field)) {
      auto found = values.find(name + ":" + match[1].str());
      // A value that was never sent fails the test here but does not stop it. The text gets a "?"
      // in its place, so the failure messages that follow can still show the whole sentence.
      EXPECT_NE(found, values.end()) << name << " names " << match[1] << ", never sent";
      // The prefix has to be copied before rest is replaced on the next line, because match refers
      // to characters inside rest and does not hold its own copy.
      text += match.prefix().str() + (found != values.end() ? std::to_string(found->second) : "?");
      rest = match.suffix().str();
    }
    // Without its markup (colour and style codes), as it reads.
    static const std::regex markup(R"(\\[0-9a-fA-F]{2})");
    // Stripped after the fields are filled, so that the claims can be written as plain words and
    // digits. A code is a backslash followed by two hexadecimal digits.
    return std::regex_replace(text + rest, markup, "");
  }

  // The board's tooltip of an effect shows its token's effect text (or its
  // text) with the values the hand fills in, so every field it names must
  // have been sent; an item's needs a text at all.
  void ExpectEffectTextsRead(const Game& game, size_t from) {
    // The argument from is the number of messages that existed before the action, which limits the
    // check to effects the action added and leaves out those from the setup.
    std::vector<Message> messages = Messages(game);
    std::vector<std::vector<PayloadValue>> decoded = DecodeAll(game);
    for (size_t i = from; i < messages.size(); ++i) {
      if (messages[i].kind != GameMessage_EffectAdded) continue;
      // An item's effect shows the item's effect text, or its critical hit.
      if (IntAt(decoded[i], 0) == 1 && IntAt(decoded[i], 7) != 255) {
        const Item* item = db.findItem(TextAt(decoded[i], 1));
        // An ASSERT in this helper returns from the helper alone. The calling test records the
        // failure and carries on with its case.
        ASSERT_NE(item, nullptr) << TextAt(decoded[i], 1);
        EXPECT_FALSE(item->effectDescription.empty() && item->description.empty())
            << item->id << "'s effect has no text";
      }
      // The payload's first number tells where the effect came from: 1 is handled above as an
      // item, 0 is a card, and other sources are skipped.
      if (IntAt(decoded[i], 0) != 0) continue;
      // A card's source reads hero/card, so "crusader/Riposte" splits at the slash into the deck
      // to search and the card to find in it. A source without a slash leaves card null and fails
      // the assertion below.
      const std::string source = TextAt(decoded[i], 1);
      const size_t slash = source.find('/');
      const Card* card = slash == std::string::npos ? nullptr
                                                    : FindCard(db, source.substr(0, slash).c_str(),
                                                               source.substr(slash + 1).c_str());
      ASSERT_NE(card, nullptr) << source;
      // The effect text is optional, and the card's ordinary text stands in when it is empty.
      const std::string& text =
          card->effectDescription.empty() ? card->description : card->effectDescription;
      // Filled already reports a field whose value was not sent. A brace that is still there
      // afterwards belongs to something that does not have the form of a field, such as a misspelt
      // key.
      EXPECT_EQ(Filled(game, card->name, text).find('{'), std::string::npos) << source;
    }
  }

  // Evaluates a Lua expression and insists that the whole result is a number. An answer like "nil"
  // stops the parse at its first character, and the failure then shows both the expression and
  // what came back. The function still returns a value in that case, so the caller goes on.
  static double Number(lua_State* L, const char* expression) {
    std::string value = Eval(L, expression);
    char* end = nullptr;
    // Comparing end with the terminating zero catches a number with something after it, which
    // strtod alone would accept. The separate test for an empty string is needed because there end
    // also points at the terminator.
    double number = std::strtod(value.c_str(), &end);
    EXPECT_TRUE(end && *end == '\0' && !value.empty()) << expression << ": " << value;
    return number;
  }
};

// Runs each row twice, first without the action and then with it, in a new duel each time. Side
// effects shared by both runs, such as drawing cards at a turn's start or the opponent's hit, drop
// out of the difference, and what remains must equal the number read from the text.
TEST_F(PlayTextTest, EveryTextDoesWhatItSays) {
  // Hands the turn to player 2 first, so that the hit falls in the opponent's turn. Sidestep shows
  // the use: without it the 3 damage leaves player 1 at 17, with it at 20, and the difference is
  // the 3 in that row's plus.
  const char* kHitP = "EndTurn() MeleeDamage(O, 3, 'test')";
  const char* kSpellP = "EndTurn() DealDamage(O, P, 3, 'spell', 'test')";
  // Two rows traced. "Bulwark crumbles" sets 3 stacks as its action and ends two turns; "One"
  // counts 1, the scale -1 and plus 3 give 2, and the duels must end with 2 stacks against 0.
  // "Lunge at level 2 deals" has 2 Momentum from the setup in both duels, so the expected damage
  // is the number in the text plus 2. When adding a row, remember that a null act plays the card,
  // while an empty scale or plus is left as null.
  const Case cases[] = {
      // The crusader.
      {"Shield Wall at level 3", AtLevel(kCrusader, 3), kWitch, "Shield Wall", 0, "", nullptr, "",
       "Stacks(P, 'Bulwark')", R"(gain (\d+) stacks)"},
      {"Riposte at level 4 answers a hit", AtLevel(kCrusader, 4), kWitch, "Riposte", 0, "", nullptr,
       kHitP, "-O.health", R"(answered with (\d+) damage)"},
      {"Riposte lasts two of the opponent's turns", kCrusader, kWitch, "Riposte", 0, "", nullptr,
       "EndTurn() EndTurn() EndTurn() MeleeDamage(O, 3, 'test')", "-O.health",
       R"(answered with (\d+) damage)"},
      {"Riposte is over after two turns", kCrusader, kWitch, "Riposte", 0, "", nullptr,
       "EndTurn() EndTurn() EndTurn() EndTurn() EndTurn() MeleeDamage(O, 3, 'test')", "-O.health",
       ""},
      {"Rally heals at level 4", AtLevel(kCrusader, 4), kWitch, "Rally", 0, "", nullptr, "",
       "P.health", R"(Heal (\d+))"},
      {"Rally's second choice gains Bulwark", kCrusader, kWitch, "Rally", 1, "", nullptr, "",
       "Stacks(P, 'Bulwark')", R"(gain (\d+),)"},
      {"Rally's second choice draws", kCrusader, kWitch, "Rally", 1, "", nullptr, "", "Draws(P)",
       R"(draw (a) token)"},
      {"Hold the Line gains Bulwark", kCrusader, kWitch, "Hold the Line", 0, "", nullptr, "",
       "Stacks(P, 'Bulwark')", R"(gain (\d+) stacks)"},
      {"Hold the Line costs less with Bulwark", kCrusader, kWitch, "Hold the Line", 0,
       "SetStacks(P, 'Bulwark', 4)", nullptr, "", "P.ap", R"(Costs (\d+) less)",
       "Stacks(P, 'Bulwark') / 2", "-CardNamed(P, 'Hold the Line').cost"},
      {"Shield Bash deals the Bulwark", kCrusader, kWitch, "Shield Bash", 0,
       "SetStacks(P, 'Bulwark', 3)", nullptr, "", "-O.health", "", nullptr, "Stacks(P, 'Bulwark')"},
      {"Shield Bash stuns", kCrusader, kWitch, "Shield Bash", 0, "SetStacks(P, 'Bulwark', 3)",
       nullptr, "EndTurn()", "-O.ap", R"(loses (\d+) AP)"},
      {"Taunt", kCrusader, kWitch, "Taunt", 0, "", nullptr, "EndTurn()", "CardCost(O, O.hand[1])",
       R"(costs (\d+) more)"},
      {"Stand Fast keeps the Bulwark from crumbling", kCrusader, kWitch, "Stand Fast", 0,
       "SetStacks(P, 'Bulwark', 3)", nullptr, "EndTurn() EndTurn()", "Stacks(P, 'Bulwark')", "",
       nullptr, "1"},
      {"Oath of Iron doubles", kCrusader, kWitch, "Oath of Iron", 0, "SetStacks(P, 'Bulwark', 3)",
       nullptr, "", "Stacks(P, 'Bulwark')", "", nullptr, "Stacks(P, 'Bulwark')"},
      {"Counterweight", kCrusader, kWitch, "Counterweight", 0, "", nullptr, "", "-O.health",
       R"(Deal (\d+) damage)"},
      {"Counterweight after a hit", kCrusader, kWitch, "Counterweight", 0, "P.hitThisTurn = true",
       nullptr, "", "-O.health", R"(deal (\d+)\.)"},
      {"Challenge is a taunt", kCrusader, kWitch, "Challenge", 0, "", nullptr, "EndTurn()",
       "CardCost(O, O.hand[1])", R"(costs (\d+) more)"},
      // The assassin.
      {"Flurry at level 3", AtLevel(kAssassin, 3), kWitch, "Flurry", 0, "", nullptr, "",
       "-O.health", R"(Attack (\d+) times)", "P.items[1].record.damage"},
      {"Lunge at level 2 deals", AtLevel(kAssassin, 2), kWitch, "Lunge", 0,
       "AddEffect(P, 'Momentum', 2)", nullptr, "", "-O.health", R"(deal (\d+) damage)", nullptr,
       "Stacks(P, 'Momentum')"},
      {"Lunge gains Momentum", kAssassin, kWitch, "Lunge", 0, "", nullptr, "",
       "Stacks(P, 'Momentum')", R"(gain (\d+) stack)"},
      {"Sidestep evades", kAssassin, kWitch, "Sidestep", 0, "", nullptr, kHitP, "P.health", "",
       nullptr, "3"},
      {"Feint makes the next attack miss", kAssassin, kWitch, "Feint", 0, "", nullptr, kHitP,
       "P.health", "", nullptr, "3"},
      {"Feint's second choice", kAssassin, kWitch, "Feint", 1, "", nullptr, "",
       "Stacks(P, 'Momentum')", R"(gain (\d+)\.)"},
      {"Hamstring", kAssassin, kWitch, "Hamstring", 0, "", nullptr, "EndTurn()", "-O.ap",
       R"(loses (\d+) action point)"},
      {"the assassin's Second Wind", kAssassin, kWitch, "Second Wind", 0,
       "AddEffect(P, 'Momentum', 3)", nullptr, "", "P.health", R"(heal (\d+) per)",
       "Stacks(P, 'Momentum')"},
      {"Throwing Knife is not evaded", kAssassin, kWitch, "Throwing Knife", 0,
       "AddEffect(O, 'Evade', 1)", nullptr, "", "-O.health", R"(Deal (\d+) damage)"},
      {"Dance of Blades hits with both", kAssassin, kWitch, "Dance of Blades", 0, "", nullptr, "",
       "-O.health", "", nullptr, "P.items[1].record.damage + P.items[2].record.damage"},
      {"Quickstep", kAssassin, kWitch, "Quickstep", 0, "", nullptr, "", "Draws(P)",
       R"(Draw (a) token)"},
      {"Windrunner Relic", kAssassin, kWitch, "Windrunner Relic", 0, "", nullptr, "",
       "Stacks(P, 'Momentum')", R"(gain (\d+) stacks)"},
      // The berserker.
      {"Cleave at level 2", AtLevel(kBerserker, 2), kWitch, "Cleave", 0, "AddEffect(P, 'Rage', 2)",
       nullptr, "", "-O.health", R"(Deal (\d+) damage)", nullptr, "Stacks(P, 'Rage')"},
      {"Blood Oath costs health", kBerserker, kWitch, "Blood Oath", 0, "", nullptr, "", "-P.health",
       R"(Lose (\d+) health)"},
      {"Blood Oath at level 3", AtLevel(kBerserker, 3), kWitch, "Blood Oath", 0, "", nullptr, "",
       "Stacks(P, 'Rage')", R"(Gain (\d+) Rage)"},
      {"War Cry", kBerserker, kWitch, "War Cry", 0, "", nullptr, "", "Stacks(P, 'Rage')",
       R"(Gain (\d+) Rage)"},
      {"War Cry draws", kBerserker, kWitch, "War Cry", 0, "", nullptr, "", "Draws(P)",
       R"(draw (a) token)"},
      {"Reckless Swing", kBerserker, kWitch, "Reckless Swing", 0, "AddEffect(P, 'Rage', 1)",
       nullptr, "", "-O.health", R"(Deal (\d+) damage)", nullptr, "Stacks(P, 'Rage')"},
      {"Reckless Swing hurts", kBerserker, kWitch, "Reckless Swing", 0, "", nullptr, "",
       "-P.health", R"(Take (\d+))"},
      {"Bloodlust", kBerserker, kWitch, "Bloodlust", 0, "AddEffect(P, 'Rage', 3)", nullptr, "",
       "P.health", R"(Heal (\d+) for every)", "Stacks(P, 'Rage')"},
      {"Shatter", kBerserker, kWitch, "Shatter", 0, "AddEffect(P, 'Rage', 1)", nullptr, "",
       "-O.health", R"(Deal (\d+) damage)", nullptr, "Stacks(P, 'Rage')"},
      {"Shatter stuns", kBerserker, kWitch, "Shatter", 0, "", nullptr, "EndTurn()", "-O.ap",
       R"(loses (\d+) AP)"},
      {"Howl", kBerserker, kWitch, "Howl", 0, "", nullptr, "EndTurn()", "CardCost(O, O.hand[1])",
       R"(costs (\d+) more)"},
      {"Frenzy adds the Rage to each hit", kBerserker, kWitch, "Frenzy", 0,
       "AddEffect(P, 'Rage', 2)", nullptr, "", "-O.health", "", nullptr,
       "3 * (P.items[1].record.damage + Stacks(P, 'Rage'))"},
      {"the berserker's Second Wind heals", kBerserker, kWitch, "Second Wind", 0,
       "AddEffect(P, 'Rage', 3)", nullptr, "", "P.health", R"(Heal (\d+) for each)",
       "Stacks(P, 'Rage')"},
      {"the berserker's Second Wind spends the Rage", kBerserker, kWitch, "Second Wind", 0,
       "AddEffect(P, 'Rage', 3)", nullptr, "", "Stacks(P, 'Rage')", "", nullptr,
       "-Stacks(P, 'Rage')"},
      {"Headbutt", kBerserker, kWitch, "Headbutt", 0, "AddEffect(P, 'Rage', 2)", nullptr, "",
       "-O.health", R"(Deal (\d+) damage)", nullptr, "Stacks(P, 'Rage')"},
      // The pirate.
      {"Broadside at level 2", AtLevel(kPirate, 2), kWitch, "Broadside", 0, "", nullptr, "",
       "-O.health", R"(Deal (\d+) damage)"},
      {"Pillage at level 3", AtLevel(kPirate, 3), kWitch, "Pillage", 0, "", nullptr, "",
       "Stacks(P, 'Plunder')", R"(Gain (\d+) )"},
      {"Grog Ration at level 3", AtLevel(kPirate, 3), kWitch, "Grog Ration", 0, "", nullptr, "",
       "P.health", R"(Heal (\d+))"},
      {"Cutthroat deals", kPirate, kWitch, "Cutthroat", 0, "AddEffect(P, 'Plunder', 3)", nullptr,
       "", "-O.health", R"(deal (\d+) damage)", nullptr, "Stacks(P, 'Plunder')"},
      {"Cutthroat spends all Plunder", kPirate, kWitch, "Cutthroat", 0,
       "AddEffect(P, 'Plunder', 3)", nullptr, "", "Stacks(P, 'Plunder')", "", nullptr,
       "-Stacks(P, 'Plunder')"},
      {"Smoke Bomb", kPirate, kWitch, "Smoke Bomb", 0, "", nullptr, kHitP, "P.health", "", nullptr,
       "3"},
      {"Keelhaul", kPirate, kWitch, "Keelhaul", 0, "", nullptr, "EndTurn()", "-O.ap",
       R"(loses (an) action point)"},
      {"Parley draws", kPirate, kWitch, "Parley", 0, "", nullptr, "", "Draws(P)",
       R"(Draw (a) token)"},
      {"Parley's second choice", kPirate, kWitch, "Parley", 1, "", nullptr, "",
       "Stacks(P, 'Plunder')", R"(gain (\d+) Plunder)"},
      {"Cannonade", kPirate, kWitch, "Cannonade", 0, "AddEffect(P, 'Plunder', 2)", nullptr, "",
       "-O.health", R"(Deal (\d+) damage for every)", "Stacks(P, 'Plunder')"},
      {"Swashbuckle", kPirate, kWitch, "Swashbuckle", 0, "", nullptr, "", "-O.health", "", nullptr,
       "P.items[1].record.damage"},
      {"Buried Treasure", kPirate, kWitch, "Buried Treasure", 0, "", nullptr, "",
       "Stacks(P, 'Plunder')", R"(Gain (\d+) Plunder)"},
      // The witch; her staff's magic bonus is part of the numbers shown.
      {"Wither at level 3", AtLevel(kWitch, 3), kCrusader, "Wither", 0, "", nullptr, "",
       "Stacks(O, 'Hexed')", R"(Hexed: (\d+) stacks)"},
      {"the hex burns at the start of the turn", AtLevel(kWitch, 3), kCrusader, "Wither", 0, "",
       nullptr, "EndTurn()", "-O.health", R"(Hexed: (\d+) stacks)"},
      {"Boneflare with the staff", kWitch, kCrusader, "Boneflare", 0, "", nullptr, "", "-O.health",
       R"(Deal (\d+) spell damage)"},
      {"Grave Whisper draws", kWitch, kCrusader, "Grave Whisper", 0, "", nullptr, "", "Draws(P)",
       R"(Draw (\d+) tokens)"},
      {"Soul Tithe deals", kWitch, kCrusader, "Soul Tithe", 0, "AddEffect(O, 'Hexed', 3)", nullptr,
       "", "-O.health", R"(Deal (\d+) damage per stack)", "Stacks(O, 'Hexed')"},
      {"Soul Tithe heals", kWitch, kCrusader, "Soul Tithe", 0, "AddEffect(O, 'Hexed', 3)", nullptr,
       "", "P.health", R"(Deal (\d+) damage per stack)", "Stacks(O, 'Hexed')"},
      {"Soul Tithe without a hex", kWitch, kCrusader, "Soul Tithe", 0, "", nullptr, "", "-O.health",
       ""},
      {"Ward of Ash", kWitch, kCrusader, "Ward of Ash", 0, "", nullptr, kSpellP, "P.health", "",
       nullptr, "3"},
      {"Crooked Mirror", kWitch, kCrusader, "Crooked Mirror", 0, "AddEffect(P, 'Hexed', 2)",
       nullptr, "", "Stacks(O, 'Hexed') - Stacks(P, 'Hexed')", "", nullptr,
       "2 * Stacks(P, 'Hexed')"},
      {"Ember Drain deals", kWitch, kCrusader, "Ember Drain", 0, "", nullptr, "", "-O.health",
       R"(Deal (\d+) spell damage)"},
      {"Ember Drain gives back its action point", kWitch, kCrusader, "Ember Drain", 0, "P.ap = 5",
       nullptr, "", "P.ap", R"(gain (\d+) action point)", nullptr,
       "-CardNamed(P, 'Ember Drain').cost"},
      {"Hollow Gaze", kWitch, kCrusader, "Hollow Gaze", 0, "", nullptr, "", "-#O.hand",
       R"(discards (a) token)"},
      {"Black Candle makes the curse free", kWitch, kCrusader, "Black Candle", 0,
       "Give(P, 'Wither')", nullptr, "", "CardCost(P, CardNamed(P, 'Wither'))", "", nullptr,
       "-CardNamed(P, 'Wither').cost"},
      {"Coven Relic doubles", kWitch, kCrusader, "Coven Relic", 0, "AddEffect(O, 'Hexed', 2)",
       nullptr, "", "Stacks(O, 'Hexed')", "", nullptr, "Stacks(O, 'Hexed')"},
      // The heroes' states.
      {"Bulwark takes damage off hits", kCrusader, kWitch, nullptr, 0, "",
       "SetStacks(P, 'Bulwark', 2)", kHitP, "P.health", R"(Each stack takes (\d+) damage)", "2",
       nullptr, true},
      {"Bulwark crumbles", kCrusader, kWitch, nullptr, 0, "", "SetStacks(P, 'Bulwark', 3)",
       "EndTurn() EndTurn()", "Stacks(P, 'Bulwark')", R"((One) stack crumbles)", "-1", "3", true},
      {"Momentum adds to weapon swings", kAssassin, kWitch, nullptr, 0, "",
       "AddEffect(P, 'Momentum', 2) Use(P, 1)", "", "-O.health", R"(Each stack adds (\d+) damage)",
       "2", "P.items[1].record.damage", true},
      {"Rage adds to melee tokens", kBerserker, kWitch, "Headbutt", 0, "",
       "AddEffect(P, 'Rage', 3) Play('Headbutt')", "", "-O.health",
       R"(Each stack adds (\d+) damage)", "3", "2", true},
      {"a hex burns per stack", kWitch, kCrusader, nullptr, 0, "", "AddEffect(P, 'Hexed', 3)",
       "EndTurn() EndTurn()", "-P.health", R"(Takes (\d+) damage)", "3", nullptr, true},
      // Items: what the tooltip's lines say, from the item's own numbers.
      {"a sword's swing costs its AP", kCrusader, kWitch, nullptr, 0, "", "Use(P, 1)", "", "P.ap",
       "", nullptr, "-P.items[1].record.cost"},
      {"a sword's critical hit bleeds for its turns", kCrusader, kWitch, nullptr, 0, "",
       "Rolls = {0} Use(P, 1)", "EndTurn() EndTurn() EndTurn() EndTurn() EndTurn() EndTurn()",
       "-O.health", "", nullptr,
       "P.items[1].record.damage + P.items[1].record.critValue * P.items[1].record.critValue2"},
      {"the longsword bleeds longer", With(kCrusader, 0, "knights_longsword"), kWitch, nullptr, 0,
       "", "Rolls = {0} Use(P, 1)",
       "EndTurn() EndTurn() EndTurn() EndTurn() EndTurn() EndTurn() EndTurn() EndTurn()",
       "-O.health", "", nullptr,
       "P.items[1].record.damage + P.items[1].record.critValue * P.items[1].record.critValue2"},
      {"a roll at the critical chance is no critical hit", kCrusader, kWitch, nullptr, 0, "",
       "Rolls = {P.items[1].record.critChance} Use(P, 1)", "EndTurn() EndTurn() EndTurn()",
       "-O.health", "", nullptr, "P.items[1].record.damage"},
      {"the lucky bone widens the critical chance", With(kCrusader, 2, "lucky_bone"), kWitch,
       nullptr, 0, "",
       "Rolls = {P.items[1].record.critChance + P.items[3].record.critBonus - 1} Use(P, 1)",
       "EndTurn() EndTurn() EndTurn() EndTurn()", "-O.health", "", nullptr,
       "P.items[1].record.damage + P.items[1].record.critValue * P.items[1].record.critValue2"},
      {"a dagger's critical hit restores AP", kAssassin, kWitch, nullptr, 0, "P.ap = 5",
       "Rolls = {0} Use(P, 1)", "", "P.ap", "", nullptr,
       "P.items[1].record.critValue - P.items[1].record.cost"},
      {"the buckler raises its defense as Bulwark", kCrusader, kWitch, nullptr, 0, "", "Use(P, 2)",
       "", "Stacks(P, 'Bulwark')", "", nullptr, "P.items[2].record.defense"},
      {"the tower adds its defense bonus", With(kCrusader, 1, "iron_tower"), kWitch, nullptr, 0, "",
       "Use(P, 2)", "", "Stacks(P, 'Bulwark')", "", nullptr,
       "P.items[2].record.defense + P.items[2].record.defenseBonus"},
      {"the ember axe's hit burns once", With(kCrusader, 0, "ember_axe"), kWitch, nullptr, 0, "",
       "Use(P, 1)", "EndTurn() EndTurn() EndTurn()", "-O.health", R"(burn for (\d+))", nullptr,
       "P.items[1].record.damage + P.items[1].record.dotBonus", false, "ember_axe"},
      {"the maul stuns", With(With(kCrusader, 0, "grave_maul"), 1, "none"), kWitch, nullptr, 0,
       "P.turnsTaken = 3", "Use(P, 1)", "EndTurn()", "-O.ap", R"(loses (\d+) AP)", nullptr, nullptr,
       false, "grave_maul"},
      {"the maul is too heavy before the third turn",
       With(With(kCrusader, 0, "grave_maul"), 1, "none"), kWitch, nullptr, 0, "P.turnsTaken = 2",
       "GameUseItem(P.number, 1)", "", "P.ap", ""},
      {"the moon orb hexes", With(With(kWitch, 0, "thorn_dagger"), 1, "moon_orb"), kCrusader,
       nullptr, 0, "", "Use(P, 2)", "", "Stacks(O, 'Hexed')", R"(Hex your opponent: (\d+))",
       nullptr, nullptr, false, "moon_orb"},
      // Without the first shot the later one fires: the same damage either way.
      {"the pistol fires once", With(kPirate, 1, "flint_pistol"), kWitch, nullptr, 0, "",
       "Use(P, 2)", "EndTurn() EndTurn() GameUseItem(P.number, 2)", "-O.health", "", nullptr, "0"},
      {"the salt charm breaks a hex", With(kWitch, 2, "salt_charm"), kCrusader, nullptr, 0,
       "AddEffect(P, 'Hexed', 2)", "Use(P, 3)", "", "Stacks(P, 'Hexed')", "", nullptr,
       "-Stacks(P, 'Hexed')"},
      // A staff's and a gun's critical hits, reached through the lucky bone.
      {"a staff's critical hit disables tokens for the next turn",
       With(kWitch, 2, "lucky_bone"), kCrusader, nullptr, 0, "", "Rolls = {0} Use(P, 1)",
       "EndTurn() O.ap = 99", "-Playable(O)", "", nullptr, "P.items[1].record.critValue"},
      {"the disabled tokens cannot be played", With(kWitch, 2, "lucky_bone"), kCrusader, nullptr,
       0, "", "Rolls = {0} Use(P, 1)",
       "EndTurn() O.ap = 99 for slot = #O.hand, 1, -1 do GamePlayCard(O.number, slot, 0) end",
       "#O.hand", "", nullptr, "P.items[1].record.critValue"},
      {"the staff's disabled tokens play again a turn later", With(kWitch, 2, "lucky_bone"),
       kCrusader, nullptr, 0, "", "Rolls = {0} Use(P, 1)", "EndTurn() EndTurn() EndTurn() O.ap = 99",
       "-Playable(O)", "", nullptr, "0"},
      {"no critical hit without the bone's chance", kWitch, kCrusader, nullptr, 0, "",
       "Rolls = {0} Use(P, 1)", "EndTurn() O.ap = 99", "-Playable(O)", "", nullptr, "0"},
      {"a gun's critical hit makes a token dearer",
       With(With(kPirate, 1, "flint_pistol"), 2, "lucky_bone"), kWitch, nullptr, 0, "",
       "Rolls = {0} Use(P, 2)", "EndTurn()", "HandCost(O)", "", nullptr,
       "P.items[2].record.critValue"},
      {"the gun's dearer token lasts its turns",
       With(With(kPirate, 1, "flint_pistol"), 2, "lucky_bone"), kWitch, nullptr, 0, "",
       "Rolls = {0} Use(P, 2)",
       "for _ = 1, 2 * P.items[2].record.critValue2 + 1 do EndTurn() end", "HandCost(O)", "",
       nullptr, "0"},
      // The rolls of a swing: its critical hit, the target's evasion, its parry.
      {"the dirk parries below its chance", kAssassin, kCrusader, nullptr, 0, "EndTurn()",
       "Rolls = {99, 99, P.items[2].record.parryChance - 1} Use(O, 1)", "", "P.health", "", nullptr,
       "0"},
      {"the dirk does not parry at its chance", kAssassin, kCrusader, nullptr, 0, "EndTurn()",
       "Rolls = {99, 99, P.items[2].record.parryChance} Use(O, 1)", "", "P.health", "", nullptr,
       "-O.items[1].record.damage"},
  };
  for (const Case& c : cases) {
    // Puts the row's name into each failure below, which would otherwise point at the same few
    // lines whatever the row.
    SCOPED_TRACE(c.what);
    double measured[2] = {0, 0};
    double expected = 0;
    // The run without the action comes first and fills measured[0]. The expected number is worked
    // out in the second run only, where the state before the action is at hand.
    for (int withAction = 0; withAction < 2; ++withAction) {
      Game* game = Start(c.one, c.two);
      ASSERT_NE(game, nullptr);
      lua_State* L = game->luaState();
      std::string setup = c.setup;
      // Added to the setup of both duels, so that having the card in hand is not part of the
      // difference. The name goes into a Lua string in single quotes and so must not contain an
      // apostrophe.
      if (c.card) setup += std::string(" Give(P, '") + c.card + "')";
      ASSERT_EQ(RunChunk(L, setup), "");
      if (withAction) {
        // Stays 0 for an empty claim, which turns the expected change into plus alone, or into 0
        // when that is null too: Soul Tithe without a hex must change nothing.
        double count = 0;
        if (*c.claim) {
          std::string text;
          if (c.stateText) {
            text = db.findHero(c.one.hero)->stateDescription;
          } else if (c.itemText) {
            text = db.findItem(c.itemText)->description;
          } else {
            // A row with a claim but no card, and neither of the two other text sources, is a
            // mistake in the table. It ends up with a null card and is stopped by the assertion.
            const Card* card = c.card ? FindCard(db, c.one.hero, c.card) : nullptr;
            ASSERT_NE(card, nullptr) << "a claim reads a token's text";
            // Read after the setup and before the action, so the numbers are those the player
            // would see at the moment of deciding.
            text = ShownText(*game, *card);
          }
          std::smatch match;
          if (!std::regex_search(text, match, std::regex(c.claim))) {
            ADD_FAILURE() << "the text no longer says " << c.claim << ": " << text;
            // Leaves the loop over the two duels, not the one over the rows, so the remaining rows
            // are still checked.
            break;
          }
          std::string said = match.size() > 1 ? match[1].str() : "";
          // A claim without a group counts as 1 as well, since said is then empty.
          const bool one = said.empty() || said == "a" || said == "an" || said == "One";
          count = one ? 1 : std::stod(said);
        }
        // Both expressions are evaluated before the action because it may change what they read.
        // Cutthroat spends its Plunder: with 3 stacks set up, plus is 3 for the damage row and -3
        // for the row about spending, while after the play both would see none.
        double scale = c.scale ? Number(L, c.scale) : 1;
        double plus = c.plus ? Number(L, c.plus) : 0;
        expected = count * scale + plus;
        // For Rally's second choice this builds Play('Rally', 1). Play finds the card by name in
        // the hand and raises a Lua error when the rules refuse it, so an illegal play shows up as
        // a failed chunk and not as a change of zero.
        std::string act =
            c.act ? c.act : std::string("Play('") + c.card + "', " + std::to_string(c.option) + ")";
        // Taken just before the action, so that the setup's own effects are not checked as if the
        // action had added them.
        const size_t before = Messages(*game).size();
        ASSERT_EQ(RunChunk(L, act), "");
        // Called before the follow-up Lua runs, which keeps effects that appear in later turns out
        // of the check.
        ExpectEffectTextsRead(*game, before);
      }
      ASSERT_EQ(RunChunk(L, c.then), "");
      measured[withAction] = Number(L, c.measure);
    }
    // The doubles are compared exactly, without a tolerance, so a row should be built from numbers
    // a double can hold exactly, like the 4 / 2 of Hold the Line.
    EXPECT_EQ(measured[1] - measured[0], expected)
        << "measured " << c.measure << ": " << measured[0] << " without, " << measured[1]
        << " with";
  }
}

// An item that fits no slot says so, and no duel takes it in any slot.
TEST_F(PlayTextTest, AKeepsakeSaysItFitsNoSlot) {
  for (const Item& item : db.items) {
    // Items with a real slot type are passed over; the enum's end value marks those that belong in
    // no slot.
    if (item.type != ItemType_NUM) continue;
    SCOPED_TRACE(item.id);
    EXPECT_NE(item.description.find("fits no slot"), std::string::npos) << item.description;
    for (int slot = 0; slot < 4; ++slot) {
      // Tries the item in each of the four positions in turn on an otherwise ordinary crusader, so
      // a refusal can be put down to the item.
      Loadout loadout = With(kCrusader, slot, item.id.c_str());
      if (slot == 1) loadout.items[0] = "rusted_blade";
      Configure(loadout, kWitch, "none", 0);
      // Sets up the state and the game by hand instead of through Create, because here a refused
      // duel is the expected outcome and the result of init has to be looked at directly. Each
      // attempt gets a rules state of its own.
      lua_State* state = NewRulesState();
      ASSERT_NE(state, nullptr);
      EXPECT_FALSE(NewGame(state)->init(players, db, GameMode_Local, true)) << "slot " << slot;
    }
  }
}

// The perks' texts, with "VAL" the value of the player's perk level: the
// duel's opening with the perk against the same opening without it.
TEST_F(PlayTextTest, EveryPerkGivesWhatItSays) {
  // A perk has one text per hero, so a row pairs the perk with the hero whose text it reads. The
  // measure runs on a duel without the harness, which is why it spells out g_game.players[1] where
  // the other table can say P.
  struct PerkCase {
    const char* perk;
    Loadout hero;
    // Counts from 1, as the player sees it.
    int level;
    const char* measure;  // Lua, on the new duel
    const char* claim;    // regex on the hero's perk text; group 1 is the number
  };
  const PerkCase cases[] = {
      {"steadfast", kCrusader, 3, "Stacks(g_game.players[1], 'Bulwark')",
       R"(Start with (\d+) extra Bulwark)"},
      {"steadfast", kAssassin, 2, "Stacks(g_game.players[1], 'Momentum')",
       R"(Start with (\d+) Momentum)"},
      {"steadfast", kWitch, 4, "g_game.players[1].maxHealth", R"(Start with (\d+) extra health)"},
      {"steadfast", kPirate, 1, "g_game.players[1].health", R"(Start with (\d+) extra health)"},
      {"quick_study", kBerserker, 2, "#g_game.players[1].hand", R"(start of the game: (\d+))"},
  };
  for (const PerkCase& c : cases) {
    SCOPED_TRACE(std::string(c.perk) + " " + c.hero.hero);
    const Perk* perk = db.findPerk(c.perk);
    ASSERT_NE(perk, nullptr);
    std::string text;
    // Picks the text written for this hero. If there is none, text stays empty and the claim below
    // fails to match, which reports it.
    for (const PerkDescription& description : perk->descriptions) {
      if (description.key == c.hero.hero) text = description.text;
    }
    // The levels are stored from index 0, so level 3 reads entry 2. The call to at throws for a
    // level the perk does not have, where plain indexing would read past the end.
    const std::string value = std::to_string(perk->levels.at(c.level - 1).perkVal);
    // Replaces each VAL until none is left. The loop ends because the inserted value consists of
    // digits and so cannot bring in a new VAL. With a value of 2, "Start with VAL extra Bulwark"
    // becomes "Start with 2 extra Bulwark".
    for (size_t at; (at = text.find("VAL")) != std::string::npos;) text.replace(at, 3, value);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex(c.claim))) << text;
    double measured[2];
    for (int withPerk = 0; withPerk < 2; ++withPerk) {
      // Measured straight after creation, with neither the hands accepted nor the harness run. The
      // harness sets health to 20 and removes effects, which would wipe out the very stacks and
      // health the perk gave.
      Game* game = Create(c.hero, kWitch, withPerk ? c.perk : "none", withPerk ? c.level : 0);
      ASSERT_NE(game, nullptr);
      measured[withPerk] = Number(game->luaState(), c.measure);
    }
    EXPECT_EQ(measured[1] - measured[0], std::stod(match[1].str())) << text;
  }
}

// The bonus lines of an item's tooltip, one per field: the duel with the
// item against the same duel without it, on player 1's first turn.
// Two gun critical hits on the same hand: the board's Rattled effect shows
// what the dearer tokens cost more together and the turns the longest of
// them has left, and drops each one's share when its turns are spent.
TEST_F(PlayTextTest, StackedGunCriticalHitsShowWhatIsLeftOfThem) {
  Game* game = Start(With(With(kPirate, 1, "flint_pistol"), 2, "lucky_bone"), kWitch);
  ASSERT_NE(game, nullptr);
  lua_State* L = game->luaState();
  // Two shots in one turn, the pistol reloaded between them.
  ASSERT_EQ(RunChunk(L, R"lua(
    Rolls = {0} Use(P, 2)
    P.items[2].charges = 1 P.items[2].usedTurn = -1
    Rolls = {0} Use(P, 2)
  )lua"),
            "");
  // The later messages name an effect by this id. It is read once, after both shots, and the rest
  // of the test expects that one effect to carry both hits and to keep its id as they run out.
  const int64_t id = static_cast<int64_t>(Number(L, "O.effects.Rattled.id"));
  // The effect as the board holds it, folded from the messages so far.
  struct Shown {
    // The order matters: the braces in the fold below fill value first, then turns, then present.
    int64_t value = 0, turns = 0;
    bool present = false;
  };
  // Folds the whole message list from the start on each call and keeps nothing between calls, so
  // it gives the state as of now however many turns have passed.
  auto shown = [&] {
    Shown state;
    const std::vector<Message> messages = Messages(*game);
    const std::vector<std::vector<PayloadValue>> decoded = DecodeAll(*game);
    for (size_t i = 0; i < messages.size(); ++i) {
      const std::vector<PayloadValue>& v = decoded[i];
      switch (messages[i].kind) {
        case GameMessage_EffectAdded:
          // The payload has the id at 2, the turns at 3 and the value at 4, so the last two are
          // swapped here to match the order of the struct.
          if (IntAt(v, 2) == id) state = {IntAt(v, 4), IntAt(v, 3), true};
          break;
        case GameMessage_EffectValue:
          if (IntAt(v, 0) == id) state.value = IntAt(v, 1);
          break;
        case GameMessage_EffectDuration:
          if (IntAt(v, 0) == id) state.turns = IntAt(v, 1);
          break;
        case GameMessage_EffectRemoved:
          // Clears the flag but leaves the last value and turns standing, so those two mean
          // something only while present is true.
          if (IntAt(v, 0) == id) state.present = false;
          break;
        default:
          break;
      }
    }
    return state;
  };
  const int64_t each = static_cast<int64_t>(Number(L, "P.items[2].record.critValue"));
  const int64_t turns = static_cast<int64_t>(Number(L, "P.items[2].record.critValue2"));
  // With an amount of 0, one hit and two hits would show the same value and the checks below could
  // not tell them apart.
  ASSERT_GT(each, 0);
  ASSERT_EQ(turns, 1) << "the case below lengthens one hit past the pistol's own turns";
  Shown now = shown();
  EXPECT_TRUE(now.present);
  // The amounts add up, while the turns do not: two hits of one turn each still show one turn.
  EXPECT_EQ(now.value, 2 * each);
  EXPECT_EQ(now.turns, turns);
  // One of the two lasts three turns, as a longer-lasting gun leaves it.
  ASSERT_EQ(RunChunk(L, "local _, up = next(O.dearerCards) up.turns = 3"), "");
  // What the board shows after each full round. One hit has 1 turn left and the other has been set
  // to 3. The first round ends the short one and leaves one share with 2 turns, the second leaves
  // 1 turn, and the third removes the effect. It does not matter which entry the Lua next call
  // picked, as both hits came from the same pistol with the same numbers.
  struct Step {
    int64_t value, turns;
    bool present;
  } steps[] = {{each, 2, true}, {each, 1, true}, {0, 0, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.turns << " turns left");
    // The pirate's turn, then the witch's: hers ends the count of one turn.
    ASSERT_EQ(RunChunk(L, "EndTurn() EndTurn()"), "");
    now = shown();
    EXPECT_EQ(now.present, step.present);
    // The numbers of a removed effect are leftovers from its last update, so there is nothing to
    // compare.
    if (!step.present) continue;
    EXPECT_EQ(now.value, step.value);
    EXPECT_EQ(now.turns, step.turns);
    // Checks the rules' own count against the value folded from the messages, so the board and the
    // rules cannot disagree unnoticed.
    EXPECT_EQ(Number(L, "Stacks(O, 'Rattled')"), static_cast<double>(step.value));
  }
  // After the removal the count must read as 0. A nil would already fail in Number.
  EXPECT_EQ(Number(L, "Stacks(O, 'Rattled')"), 0.0);
}

// Compares two openings, one with the item and one with the bare loadout, and expects the
// difference to equal the field in the item's record. This ties the bonus stored in the database
// to the one the duel really grants.
TEST_F(PlayTextTest, ItemBonusesReachTheDuel) {
  struct BonusCase {
    const char* item;
    Loadout without;
    // Counts from 0, so 2 is the third slot, which both base loadouts leave at "none"; the item
    // therefore replaces nothing that could have a bonus of its own.
    int slot;
    const char* measure;  // Lua on the duel
    // A pointer to a member of Item, so a row can name the field its measure must match and one
    // loop can check different bonuses.
    int32_t Item::*bonus;
  };
  const BonusCase cases[] = {
      {"wayfarer_ring", kCrusader, 2, "P.maxHealth", &Item::healthBonus},
      {"wayfarer_ring", kCrusader, 2, "P.apCap", &Item::actionPointsCapBonus},
      {"wayfarer_ring", kAssassin, 2, "P.ap", &Item::initialActionPointsBonus},
      {"tin_locket", kCrusader, 2, "P.health", &Item::healthBonus},
  };
  for (const BonusCase& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.measure);
    const Item* item = db.findItem(c.item);
    ASSERT_NE(item, nullptr);
    double measured[2];
    for (int withItem = 0; withItem < 2; ++withItem) {
      Game* game =
          Create(withItem ? With(c.without, c.slot, c.item) : c.without, kWitch, "none", 0);
      ASSERT_NE(game, nullptr);
      // The hands are accepted so that player 1's first turn begins, but the harness is left out:
      // it would set health to 20 and action points to 8 and hide the bonus.
      ASSERT_EQ(game->acceptCards(0, 0), ActionResult_Ok);
      ASSERT_EQ(game->acceptCards(1, 0), ActionResult_Ok);
      // Defines the one name the measures need, which the harness would otherwise have provided.
      // It has to be a global, because the measure is evaluated in a separate call.
      ASSERT_EQ(RunChunk(game->luaState(), "P = g_game.players[1]"), "");
      measured[withItem] = Number(game->luaState(), c.measure);
    }
    // Guards the comparison below, which would also hold for an item that grants nothing, as 0
    // equals 0.
    EXPECT_NE(item->*c.bonus, 0) << "a bonus the tooltip lists";
    EXPECT_EQ(measured[1] - measured[0], item->*c.bonus);
  }
}

}  // namespace
}  // namespace game_test
