#include "game/player_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/support/json.h"
#include "tests/support/log_tail.h"

namespace {

PlayerConfig SampleConfig() {
  PlayerConfig config;
  config.hero = "h";
  config.items[0] = "a";
  config.items[1] = "b";
  config.items[2] = "none";
  config.items[3] = "none";
  config.cosmetic = "c";
  config.portraitIndex = 3;
  return config;
}

void ExpectSameLoadout(const PlayerConfig& expected, const PlayerConfig& actual) {
  EXPECT_EQ(expected.hero, actual.hero);
  for (int slot = 0; slot < PlayerConfig::kItemSlots; ++slot) {
    EXPECT_EQ(expected.items[slot], actual.items[slot]) << "slot " << slot;
  }
  EXPECT_EQ(expected.perk, actual.perk);
  EXPECT_EQ(expected.cosmetic, actual.cosmetic);
  EXPECT_EQ(expected.portraitIndex, actual.portraitIndex);
  EXPECT_EQ(expected.healthMaxOverride, actual.healthMaxOverride);
}

ByteList Bytes(std::initializer_list<int> values) {
  ByteList bytes;
  for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

AccountStat Stat(const std::string& name, bool value) {
  AccountStat stat;
  stat.name = name;
  stat.type = AccountStat::Type_Bool;
  stat.boolValue = value;
  return stat;
}
AccountStat Stat(const std::string& name, int32_t value) {
  AccountStat stat;
  stat.name = name;
  stat.type = AccountStat::Type_Int;
  stat.intValue = value;
  return stat;
}
AccountStat Stat(const std::string& name, const std::string& value) {
  AccountStat stat;
  stat.name = name;
  stat.type = AccountStat::Type_String;
  stat.stringValue = value;
  return stat;
}

void ExpectSameStats(const std::vector<AccountStat>& expected,
                     const std::vector<AccountStat>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].name, actual[i].name);
    ASSERT_EQ(expected[i].type, actual[i].type);
    switch (expected[i].type) {
      case AccountStat::Type_Bool:
        EXPECT_EQ(expected[i].boolValue, actual[i].boolValue);
        break;
      case AccountStat::Type_Int:
        EXPECT_EQ(expected[i].intValue, actual[i].intValue);
        break;
      default:
        EXPECT_EQ(expected[i].stringValue, actual[i].stringValue);
    }
  }
}

bool Deserialize(const ByteList& block, std::vector<AccountStat>* stats, size_t* left = nullptr) {
  const uint8_t* at = block.data();
  size_t size = block.size();
  const bool ok = deserializeAccountStats(*stats, at, size);
  if (left != nullptr) *left = size;
  if (ok) {
    EXPECT_EQ(at, block.data() + (block.size() - size));
  }
  return ok;
}

JsonValue ParseJson(const char* text) {
  Json json;
  EXPECT_TRUE(json.parse(text)) << text;
  return json;
}

// ---------------------------------------------------------------- loadout text

TEST(PlayerConfigText, WritesEveryFieldInOrder) {
  PlayerConfig config = SampleConfig();
  EXPECT_EQ(config.toString(),
            "hero=h item0=a item1=b item2=none item3=none perk= cosmetic=c portraitIndex=3");
  config.healthMaxOverride = 40;
  EXPECT_EQ(config.toString(),
            "hero=h item0=a item1=b item2=none item3=none perk= cosmetic=c portraitIndex=3 "
            "healthMaxOverride=40");
  // Only an override above 0 means anything, so only that is written.
  config.healthMaxOverride = -7;
  EXPECT_EQ(config.toString().find("healthMaxOverride"), std::string::npos);
  config.portraitIndex = 4294967295u;
  EXPECT_NE(config.toString().find(" portraitIndex=4294967295"), std::string::npos);
}

TEST(PlayerConfigText, ReadsBackWhatItWrites) {
  std::vector<PlayerConfig> configs(3, SampleConfig());
  configs[1].perk = "perk_quick";
  configs[1].healthMaxOverride = 40;
  configs[1].portraitIndex = 4294967295u;
  configs[2].items[1] = "";
  configs[2].cosmetic = "";
  configs[2].healthMaxOverride = 2147483647;
  for (const PlayerConfig& config : configs) {
    PlayerConfig read;
    ASSERT_TRUE(read.loadFromString(config.toString())) << config.toString();
    ExpectSameLoadout(config, read);
  }
}

TEST(PlayerConfigText, KeepsWhatTheTextDoesNotName) {
  PlayerConfig config = SampleConfig();
  config.perk = "kept";
  config.healthMaxOverride = 12;
  ASSERT_TRUE(config.loadFromString("hero=x item0=y"));
  EXPECT_EQ(config.hero, "x");
  EXPECT_EQ(config.items[0], "y");
  EXPECT_EQ(config.items[1], "b");
  EXPECT_EQ(config.perk, "kept");
  EXPECT_EQ(config.healthMaxOverride, 12);
}

TEST(PlayerConfigText, ValuesRunToTheNextBlank) {
  struct Case {
    const char* text;
    const char* hero;
    const char* perk;
  };
  const Case cases[] = {
      {"hero=a=b item0=x", "a=b", "before"},         // a value may hold "="
      {"hero=h item0=x perk=", "h", ""},             // an empty value is an empty text
      {"hero=h item0=x perk=p trailing", "h", "p"},  // a last word without "=" is ignored
      {"hero=h item0=x perk=p ", "h", "p"},          // so is a blank at the end
  };
  for (const Case& c : cases) {
    PlayerConfig config;
    config.perk = "before";
    ASSERT_TRUE(config.loadFromString(c.text)) << c.text;
    EXPECT_EQ(config.hero, c.hero) << c.text;
    EXPECT_EQ(config.perk, c.perk) << c.text;
  }
}

TEST(PlayerConfigText, NumbersAreTheirLeadingDigits) {
  struct Case {
    const char* value;
    uint32_t portrait;
    int32_t health;
  };
  const Case cases[] = {
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-5", 0, 0},
      {"4294967295", 4294967295u, 2147483647},
      {"99999999999999999999999", 4294967295u, 2147483647},
  };
  for (const Case& c : cases) {
    PlayerConfig config;
    const std::string text =
        std::string("hero=h item0=a portraitIndex=") + c.value + " healthMaxOverride=" + c.value;
    ASSERT_TRUE(config.loadFromString(text)) << text;
    EXPECT_EQ(config.portraitIndex, c.portrait) << c.value;
    EXPECT_EQ(config.healthMaxOverride, c.health) << c.value;
  }
}

TEST(PlayerConfigText, RefusesBadKeysAndIncompleteLoadouts) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"hero=h item4=x item0=a", "Invalid item key 'item4' in player configuration."},
      {"hero=h itemA=x", "Invalid item key 'itemA' in player configuration."},
      {"hero=h items0=x", "Invalid key 'items0' in player configuration."},
      {"hero=h colour=red", "Invalid key 'colour' in player configuration."},
      // Two blanks make the next key begin with one.
      {"hero=h  item0=a", "Invalid key ' item0' in player configuration."},
      {"hero=h", "Invalid player configuration: empty main hand slot."},
      {"item0=a perk=p", "Invalid player configuration: empty hero ID."},
      {"", "Invalid player configuration: empty hero ID."},
  };
  for (const Case& c : cases) {
    LogTail log;
    PlayerConfig config;
    EXPECT_FALSE(config.loadFromString(c.text)) << c.text;
    EXPECT_TRUE(log.Contains(c.error)) << c.text << "\n" << log.Added();
  }
}

TEST(PlayerConfigText, ReadsOnlyTheGivenBytes) {
  // Texts from packets have no terminator: the view's end is the end.
  const std::string packet = "hero=h item0=a perk=pXXXX";
  PlayerConfig config;
  ASSERT_TRUE(config.loadFromString(std::string_view(packet).substr(0, 21)));
  EXPECT_EQ(config.perk, "p");
}

// ---------------------------------------------------------- statistics blocks

TEST(AccountStatsBlock, WritesTheDocumentedBytes) {
  struct Case {
    std::vector<AccountStat> stats;
    ByteList bytes;
  };
  const Case cases[] = {
      {{}, Bytes({0x00, 0x00})},
      {{Stat("title", std::string("x"))},
       Bytes({0x01, 0x00, 0x05, 0x00, 't', 'i', 't', 'l', 'e', 0x02, 0x01, 0x00, 'x'})},
      {{Stat("on", true), Stat("off", false)},
       Bytes(
           {0x02, 0x00, 0x02, 0x00, 'o', 'n', 0x00, 0x01, 0x03, 0x00, 'o', 'f', 'f', 0x00, 0x00})},
      {{Stat("n", int32_t{-2})},
       Bytes({0x01, 0x00, 0x01, 0x00, 'n', 0x01, 0xFE, 0xFF, 0xFF, 0xFF})},
      {{Stat("", std::string(""))}, Bytes({0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    ByteList out = Bytes({0xAA});  // what is there stays
    ASSERT_TRUE(serializeAccountStats(out, c.stats));
    ByteList expected = Bytes({0xAA});
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(out, expected);

    std::vector<AccountStat> read = {Stat("stale", true)};
    ASSERT_TRUE(Deserialize(c.bytes, &read));
    ExpectSameStats(c.stats, read);
  }
}

TEST(AccountStatsBlock, ReadingStopsAtTheBlocksEnd) {
  const std::vector<AccountStat> stats = {Stat("hero_knight_level", int32_t{7}),
                                          Stat("perk_quick", int32_t{2}), Stat("vip", true)};
  ByteList block;
  ASSERT_TRUE(serializeAccountStats(block, stats));
  const size_t blockSize = block.size();
  block.push_back(0xFF);  // what follows in an action log
  std::vector<AccountStat> read;
  size_t left = 0;
  ASSERT_TRUE(Deserialize(block, &read, &left));
  EXPECT_EQ(left, block.size() - blockSize);
  ExpectSameStats(stats, read);
}

TEST(AccountStatsBlock, AnyNonZeroByteIsTrue) {
  std::vector<AccountStat> read;
  ASSERT_TRUE(Deserialize(Bytes({0x01, 0x00, 0x01, 0x00, 'b', 0x00, 0x07}), &read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].boolValue);
}

TEST(AccountStatsBlock, RefusesBlocksThatEndEarlyOrLie) {
  struct Case {
    const char* what;
    ByteList bytes;
    const char* error;
  };
  const Case cases[] = {
      {"no count", Bytes({}), "Cannot read number of account stats."},
      {"half a count", Bytes({0x01}), "Cannot read number of account stats."},
      {"more announced than held",
       Bytes({0x03, 0x00, 0x01, 0x00, 'a', 0x00, 0x01, 0x01, 0x00, 'b', 0x00, 0x00}),
       "Cannot read stat 2."},
      {"a huge count and nothing else", Bytes({0xFF, 0xFF}), "Cannot read stat 0."},
      {"name longer than the rest", Bytes({0x01, 0x00, 0x09, 0x00, 'a', 'b'}),
       "Cannot read stat 0."},
      {"no type byte", Bytes({0x01, 0x00, 0x01, 0x00, 'a'}), "Cannot read stat 0."},
      {"type above 2", Bytes({0x01, 0x00, 0x01, 0x00, 'a', 0x03, 0x00}), "Cannot read stat 0."},
      {"int cut short", Bytes({0x01, 0x00, 0x01, 0x00, 'a', 0x01, 0x01, 0x02, 0x03}),
       "Cannot read stat 0."},
      {"string cut short", Bytes({0x01, 0x00, 0x01, 0x00, 'a', 0x02, 0x04, 0x00, 'x'}),
       "Cannot read stat 0."},
      {"bool missing", Bytes({0x01, 0x00, 0x01, 0x00, 'a', 0x00}), "Cannot read stat 0."},
  };
  for (const Case& c : cases) {
    LogTail log;
    std::vector<AccountStat> read;
    EXPECT_FALSE(Deserialize(c.bytes, &read)) << c.what;
    EXPECT_TRUE(log.Contains(c.error)) << c.what << "\n" << log.Added();
  }
}

TEST(AccountStatsBlock, EveryCutOfAValidBlockFails) {
  ByteList block;
  ASSERT_TRUE(serializeAccountStats(
      block, {Stat("a", true), Stat("bb", int32_t{123456}), Stat("ccc", std::string("text"))}));
  for (size_t cut = 0; cut < block.size(); ++cut) {
    const ByteList prefix(block.begin(), block.begin() + static_cast<ptrdiff_t>(cut));
    std::vector<AccountStat> read;
    EXPECT_FALSE(Deserialize(prefix, &read)) << "cut at " << cut;
  }
}

TEST(AccountStatsBlock, DamagedBlocksReadSafelyAndExactly) {
  // Valid blocks with one byte changed or cut short: whatever a read accepts
  // spans exactly the bytes it took, and writing it again reads back the same.
  std::mt19937 random(20240611);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<AccountStat> stats;
    for (uint32_t i = random() % 4; i > 0; --i) {
      const std::string name(random() % 4, 'n');
      switch (random() % 3) {
        case 0:
          stats.push_back(Stat(name, random() % 2 == 0));
          break;
        case 1:
          stats.push_back(Stat(name, static_cast<int32_t>(random())));
          break;
        default:
          stats.push_back(Stat(name, std::string(random() % 4, 'v')));
      }
    }
    ByteList bytes;
    ASSERT_TRUE(serializeAccountStats(bytes, stats));
    if (random() % 2 == 0) {
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random() % 6);
    } else {
      bytes.resize(random() % bytes.size());
    }
    std::vector<AccountStat> read;
    size_t left = 0;
    if (!Deserialize(bytes, &read, &left)) continue;
    ++accepted;
    ByteList again;
    ASSERT_TRUE(serializeAccountStats(again, read));
    EXPECT_EQ(again.size(), bytes.size() - left);
    std::vector<AccountStat> reread;
    ASSERT_TRUE(Deserialize(again, &reread));
    ExpectSameStats(read, reread);
  }
  EXPECT_GT(accepted, 100);
}

TEST(AccountStatsBlock, RefusesWhatTheBlockCannotHold) {
  {
    LogTail log;
    ByteList out;
    AccountStat stat = Stat("odd", true);
    stat.type = 3;
    EXPECT_FALSE(serializeOneStat(out, stat));
    EXPECT_TRUE(log.Contains("Invalid value type 3 for stat 'odd'."));
    // The name and the type byte were written before the type was looked at.
    EXPECT_EQ(out, Bytes({0x03, 0x00, 'o', 'd', 'd', 0x03}));
  }
  {
    // Lengths beyond 16 bits would misframe everything after them.
    ByteList out;
    EXPECT_FALSE(serializeOneStat(out, Stat(std::string(65536, 'n'), true)));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(serializeOneStat(out, Stat("s", std::string(65536, 'v'))));
    EXPECT_TRUE(serializeOneStat(out, Stat("s", std::string(65535, 'v'))));
  }
  {
    LogTail log;
    ByteList out;
    EXPECT_FALSE(serializeAccountStats(out, std::vector<AccountStat>(65536, Stat("x", true))));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.Contains("Cannot serialize 65536 account stats"));
  }
}

// ------------------------------------------------------------ JSON statistics

TEST(AccountStatsJson, WritesMembersInKeyOrder) {
  const JsonValue json =
      ParseJson(R"({"zeta": "x", "alpha": true, "mid": 5, "big": 4294967297, "f": -2.75})");
  ByteList out;
  ASSERT_TRUE(serializeJsonStats(out, json));
  const ByteList expected = Bytes({
      0x05, 0x00,                                                 // count
      0x05, 0x00, 'a', 'l',  'p',  'h',  'a',  0x00, 0x01,        // alpha: bool true
      0x03, 0x00, 'b', 'i',  'g',  0x01, 0x01, 0x00, 0x00, 0x00,  // big: low 32 bits
      0x01, 0x00, 'f', 0x01, 0xFE, 0xFF, 0xFF, 0xFF,              // f: -2 (truncated)
      0x03, 0x00, 'm', 'i',  'd',  0x01, 0x05, 0x00, 0x00, 0x00,  // mid: 5
      0x04, 0x00, 'z', 'e',  't',  'a',  0x02, 0x01, 0x00, 'x',   // zeta: "x"
  });
  EXPECT_EQ(out, expected);

  std::vector<AccountStat> read;
  ASSERT_TRUE(Deserialize(out, &read));
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[2].intValue, -2);
}

TEST(AccountStatsJson, RefusesWhatIsNoStatistic) {
  {
    LogTail log;
    ByteList out;
    EXPECT_FALSE(serializeJsonStats(out, ParseJson("[1, 2]")));
    EXPECT_TRUE(log.Contains("Cannot serialize stats from JSON object type '5'."));
    EXPECT_TRUE(out.empty());
  }
  {
    LogTail log;
    ByteList out;
    EXPECT_FALSE(serializeJsonStats(out, ParseJson(R"({"a": 1, "list": [1], "z": 2})")));
    EXPECT_TRUE(log.Contains("Invalid stat value type 5 for stat 'list'."));
  }
  {
    LogTail log;
    ByteList out;
    EXPECT_FALSE(serializeOneJsonStat(out, "nothing", JsonValue()));
    EXPECT_TRUE(log.Contains("Invalid stat value type 0 for stat 'nothing'."));
  }
  {
    // An empty object is an empty block.
    ByteList out;
    EXPECT_TRUE(serializeJsonStats(out, JsonValue(JsonValue::Type_Object)));
    EXPECT_EQ(out, Bytes({0x00, 0x00}));
  }
}

}  // namespace
