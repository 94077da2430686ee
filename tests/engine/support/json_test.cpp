/*
 * Drives the JSON value tree, its parser and its writer with literal texts and hand-built values,
 * and compares kinds, values and exact output bytes. Many tests loop over a table and use a fresh
 * Json or JsonValue per case, because a value that already has a kind keeps it when set again. A
 * Json is itself the root JsonValue, so a parsed text is read through the same getters as a built
 * tree. The ownership tests take parts out of a document, destroy it, parse another and only then
 * read the parts. Log checks note the log's length first and look only at what was added after it.
 */
#include "engine/support/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/log.h"
#include "engine/support/int64_text.h"
#include "tests/support/test_folders.h"

namespace {

// The lowest int64_t has no positive counterpart, so a conversion that negated the value before
// taking its digits would overflow there.
TEST(Int64TextTest, DecimalTextWithSignAndNoPadding) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1234567890123, "1234567890123"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(Int64ToString(c.value), c.text);
}

// Floats are written with six fixed decimals, so 1e-7 comes out as 0.000000, and infinity and NaN,
// which JSON cannot express, come out as null. In strings the quote, the backslash and the bytes
// below 0x20 are escaped; the slash, 0x7f and bytes above it go out raw.
TEST(JsonWriteTest, ScalarTexts) {
  struct Case {
    // A function instead of a stored value lets each row pick its own setter; the row that does
    // nothing shows what an untouched value writes.
    std::function<void(JsonValue&)> fill;
    const char* text;
  } cases[] = {
      {[](JsonValue&) {}, "null"},
      {[](JsonValue& v) { v.setBool(true); }, "true"},
      {[](JsonValue& v) { v.setBool(false); }, "false"},
      {[](JsonValue& v) { v.setInt64(-42); }, "-42"},
      {[](JsonValue& v) { v.setInt64(std::numeric_limits<int64_t>::min()); },
       "-9223372036854775808"},
      {[](JsonValue& v) { v.setFloat(1.5f); }, "1.500000"},
      {[](JsonValue& v) { v.setFloat(-0.25f); }, "-0.250000"},
      {[](JsonValue& v) { v.setFloat(1e-7f); }, "0.000000"},
      {[](JsonValue& v) { v.setFloat(16777216.0f); }, "16777216.000000"},
      {[](JsonValue& v) { v.setFloat(std::numeric_limits<float>::infinity()); }, "null"},
      {[](JsonValue& v) { v.setFloat(std::nanf("")); }, "null"},
      {[](JsonValue& v) { v.setString("plain / text \x7f \xc3\xa9"); },
       "\"plain / text \x7f \xc3\xa9\""},
      {[](JsonValue& v) { v.setString("say \"hi\" C:\\dir"); }, R"("say \"hi\" C:\\dir")"},
      {[](JsonValue& v) { v.setString("\b\f\n\r\t\x01\x1f"); }, R"("\b\f\n\r\t\u0001\u001f")"},
      {[](JsonValue& v) { v.setString(std::string_view("a\0b", 3)); }, R"("a\u0000b")"},
      {[](JsonValue& v) { v = JsonValue(JsonValue::Type_Array); }, "[\n\n]"},
      {[](JsonValue& v) { v = JsonValue(JsonValue::Type_Object); }, "{\n\n}"},
  };
  for (const Case& c : cases) {
    // Must be new in each round: a value left over from the previous row would keep that row's
    // kind and the setter would convert or do nothing.
    JsonValue value;
    c.fill(value);
    EXPECT_EQ(value.toString(), c.text);
  }
}

// Order follows the raw key bytes and not insertion: 'A' (0x41), 'l' (0x6c), 'q' (0x71), 'z'
// (0x7a), then 0xc3. Capitals therefore come before all small letters.
TEST(JsonWriteTest, MembersInByteOrderAndNestedValuesOnTheirOwnLines) {
  // Starts as null; the first member() call turns it into an object, just as the first append()
  // below turns the null member "list" into an array.
  JsonValue body;
  body.member("zeta").setInt64(1);
  body.member("\xc3\xa9").setBool(true);  // a byte above 127 sorts after every letter
  JsonValue& list = body.member("list");
  list.append(JsonValue::Type_Int).setInt64(1);
  list.append(JsonValue::Type_String).setString("two");
  list.append(JsonValue::Type_Object).member("k").setFloat(0.5f);
  body.member("Alpha");  // stays null
  body.member("quote\"key\n").setString("v");

  std::string text;
  // Text already in the string must survive, as write() appends to its argument and does not
  // replace it.
  text = "prefix:";
  body.write(text);
  EXPECT_EQ(text,
            "prefix:{\n"
            "\"Alpha\": null,\n"
            "\"list\": [\n"
            "1,\n"
            "\"two\",\n"
            "{\n"
            "\"k\": 0.500000\n"
            "}\n"
            "],\n"
            "\"quote\\\"key\\n\": \"v\",\n"
            "\"zeta\": 1,\n"
            "\"\xc3\xa9\": true\n"
            "}");
}

// Kind and value of a parsed scalar.
struct Expected {
  JsonValue::Type type;
  // Also carries the bool cases, as 0 for false and 1 for true.
  int64_t integer = 0;
  // Aggregate initialization fills the fields in order, so a float case has to pass a 0 for the
  // integer first, as in {Type_Float, 0, 2.5f}.
  float number = 0;
  const char* text = "";
};

// A failed ASSERT returns from this helper only, so the calling test carries on with its next
// case; the input is added to each message to tell the cases apart.
void ExpectScalar(const JsonValue& value, const Expected& expected, const std::string& input) {
  ASSERT_EQ(value.type(), expected.type) << input;
  switch (expected.type) {
    case JsonValue::Type_Bool:
      EXPECT_EQ(value.asBool(), expected.integer != 0) << input;
      break;
    case JsonValue::Type_Int:
      EXPECT_EQ(value.asInt64(), expected.integer) << input;
      break;
    case JsonValue::Type_Float:
      // An exact comparison, which also works for infinity. It takes -0.0 and 0.0 as equal, so the
      // sign of a zero needs a check of its own.
      EXPECT_EQ(value.asFloat(), expected.number) << input;
      break;
    case JsonValue::Type_String:
      EXPECT_EQ(value.stringValue(), expected.text) << input;
      break;
    // Null has no value beyond its kind, which was compared above.
    default:
      break;
  }
}

// The spelling picks the kind: digits alone give an integer, a fraction or an exponent gives a
// float, even for a whole number such as 3e+2. Integers too large for 64 bits clamp to the nearest
// limit, while floats out of range become infinity or zero.
TEST(JsonParseTest, ScalarsAndLiterals) {
  using T = JsonValue;
  struct Case {
    const char* text;
    Expected expected;
  } cases[] = {
      {"3", {T::Type_Int, 3}},
      {" -17 ", {T::Type_Int, -17}},
      {"0", {T::Type_Int, 0}},
      {"-0", {T::Type_Int, 0}},
      {"99999999999999999999", {T::Type_Int, std::numeric_limits<int64_t>::max()}},
      {"-99999999999999999999", {T::Type_Int, std::numeric_limits<int64_t>::min()}},
      {"2.5", {T::Type_Float, 0, 2.5f}},
      {"0.1", {T::Type_Float, 0, 0.1f}},
      {"-0.000000", {T::Type_Float, 0, 0.0f}},
      // An exponent makes a float.
      {"1e5", {T::Type_Float, 0, 100000.0f}},
      {"-2.5E-2", {T::Type_Float, 0, -0.025f}},
      {"3e+2", {T::Type_Float, 0, 300.0f}},
      {"1e400", {T::Type_Float, 0, std::numeric_limits<float>::infinity()}},
      {"1e-400", {T::Type_Float, 0, 0.0f}},
      {"true", {T::Type_Bool, 1}},
      {"false", {T::Type_Bool, 0}},
      {"null", {T::Type_Null}},
      // Only the first token counts.
      {"1 2", {T::Type_Int, 1}},
      {"7]", {T::Type_Int, 7}},
  };
  for (const Case& c : cases) {
    Json json;
    ASSERT_TRUE(json.parse(c.text)) << c.text;
    ExpectScalar(json, c.expected, c.text);
  }
}

// A word outside quotes that is no literal and no JSON number fails the
// parse, wherever it stands: a server cannot pass "NaN" or a bare token off
// as a number.
TEST(JsonParseTest, WordsThatAreNoJsonFailTheParse) {
  const char* words[] = {"abc",  "tomato", "fig",  "nope", "True",  "nul",  "nullx", "NaN",
                         "-NaN", "Infinity", "-Infinity", "inf", "e5", "+5",  "-12abc", "0x1F",
                         "01",   "-01",    "1.",   "-.5",  ".25",   "1.1.1", "-1.5x", "+2.5",
                         "1e",   "1e+",    "1E-",  "-",    "--1",   "1-",   "0.e1",  "12e5.5"};
  for (const char* word : words) {
    // Each word is tried as the whole text, as an array element and as a member value, so that it
    // ends once at the end of the input, once at a bracket and once at a brace.
    for (const std::string& text : {std::string(word), "[1, " + std::string(word) + "]",
                                    "{\"k\": " + std::string(word) + "}"}) {
      Json json;
      EXPECT_FALSE(json.parse(text)) << text;
    }
  }
  // A huge bare word fails as quickly as a short one.
  std::string huge(100u << 20, 'a');
  EXPECT_FALSE(Json().parse(huge));
  // With a digit in front, the same 100 MiB word now starts like a number and has to be turned
  // down on that path as well.
  huge[0] = '1';
  EXPECT_FALSE(Json().parse(huge));
}

// Floats read as strtod reads them, rounded to float: the short decimals
// that take a quicker path included, and the texts just beyond it.
TEST(JsonParseTest, FloatsReadAsStrtodReadsThem) {
  // 16777217.0 is 2^24 + 1, which a float cannot hold: it lies halfway between 16777216 and
  // 16777218 and rounds to 16777216, the even neighbour. Others have many digits or sit near the
  // ends of the float range, where a shortcut could round differently.
  const char* texts[] = {"0.1",
                         "123.45",
                         "-0.0",
                         "16777217.0",
                         "0.30000001192092896",
                         "999999999999999.9",
                         "99999999999999.99",
                         "0.000000000000001",
                         "3.4028235677973366e38",
                         "1.17549435e-38",
                         "7.0000005"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Json json;
    ASSERT_TRUE(json.parse(text));
    ASSERT_EQ(json.type(), JsonValue::Type_Float);
    // Rounds twice, text to double and double to float. Converting straight to float can differ in
    // the last bit for texts close to a halfway point, so the parse has to round in these two
    // steps too.
    float expected = static_cast<float>(strtod(text, nullptr));
    EXPECT_EQ(json.asFloat(), expected);
    // Needed for "-0.0", since the comparison above cannot tell the two zeros apart.
    EXPECT_EQ(std::signbit(json.asFloat()), std::signbit(expected));
  }
}

// A surrogate pair joins into one code point: d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 =
// 0x1F600, four bytes in UTF-8. After an unpaired half, the character that follows is still
// decoded. The expected text before "A" is split in two literals because A is a hex digit and
// would be drawn into the \xbd escape.
TEST(JsonParseTest, StringEscapesDecodeToBytes) {
  struct Case {
    const char* text;
    std::string decoded;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/")", "\"\\/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00!")", "\xf0\x9f\x98\x80!"},
      // Unpaired surrogates become U+FFFD.
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ude00")", "\xef\xbf\xbd"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      // Raw bytes pass through unchecked.
      {"\"tab\there \xff\"", "tab\there \xff"},
  };
  for (const Case& c : cases) {
    Json json;
    ASSERT_TRUE(json.parse(c.text)) << c.text;
    EXPECT_EQ(json.type(), JsonValue::Type_String) << c.text;
    EXPECT_EQ(json.stringValue(), c.decoded) << c.text;
  }
}

// Covers texts with no value at all, containers left open or closed by the wrong bracket, strings
// that never end, unknown or incomplete escapes, and stray bytes outside quotes.
TEST(JsonParseTest, RejectedTexts) {
  const char* cases[] = {
      "",
      "   \t\r\n",
      "[1, 2",
      "{\"a\": [1}",
      "{\"a\": 1]",
      "]",
      "\"unterminated",
      "\"ends in a backslash\\",
      "\"bad \\x escape\"",
      "\"bad \\u12g4 escape\"",
      "[caf\xc3\xa9]",  // bytes above 126 only inside strings
      "[a\x01]",
  };
  for (const char* text : cases) {
    Json json;
    EXPECT_FALSE(json.parse(text)) << text;
  }
}

TEST(JsonParseTest, ContainersMembersAndMalformedStructure) {
  Json json;
  ASSERT_TRUE(json.parse(
      "{\"b\": [1, 2.5, \"x\", [], {}], \"a\": {\"n\": null, \"t\": true, \"w\": false},"
      " \"a\": {\"kept\": 1}, \"esc\\u0041ped\": 0}"));
  ASSERT_EQ(json.type(), JsonValue::Type_Object);
  // Four members are written but "a" appears twice, which leaves three keys.
  EXPECT_EQ(json.size(), 3u);
  const JsonValue& b = json.get("b");
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b.get(0).asInt64(), 1);
  EXPECT_EQ(b.get(1).asFloat(), 2.5f);
  EXPECT_STREQ(b.get(2).asString(), "x");
  EXPECT_EQ(b.get(3).type(), JsonValue::Type_Array);
  EXPECT_EQ(b.get(4).type(), JsonValue::Type_Object);
  // A repeated key replaces the earlier member.
  EXPECT_EQ(json.get("a").size(), 1u);
  EXPECT_EQ(json.get("a").get("kept").asInt64(), 1);
  // "t" stood only in the first "a". Reading null here shows that the second object replaced the
  // first and was not merged into it.
  EXPECT_EQ(json.get("a").get("t").type(), JsonValue::Type_Null);
  // Keys are decoded like strings.
  EXPECT_EQ(json.get("escAped").type(), JsonValue::Type_Int);

  // Structures the tokenizer takes but the build cannot use: true, with what
  // was built so far. A key that is no word of JSON does not tokenize.
  EXPECT_FALSE(Json().parse("{abc: 1}"));
  // The very first key is a number, so building stops before any member is added and an empty
  // object remains.
  Json numberKey;
  EXPECT_TRUE(numberKey.parse("{1: 1}"));
  EXPECT_EQ(numberKey.type(), JsonValue::Type_Object);
  EXPECT_EQ(numberKey.size(), 0u);
  Json partial;
  // Building stops at the key 2; the member before it is kept although the text as a whole was not
  // used.
  EXPECT_TRUE(partial.parse("{\"a\": 1, 2: 3}"));
  EXPECT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial.get("a").asInt64(), 1);

  // Scanning stops at a zero byte and at the given length.
  const char withZero[] = "[1]\0garbage";
  Json stopped;
  // The length leaves out the literal's own terminator but covers the zero byte in the middle, so
  // it is that byte which ends the scan after "[1]".
  EXPECT_TRUE(stopped.parse(withZero, sizeof withZero - 1));
  EXPECT_EQ(stopped.size(), 1u);
  Json cut;
  // Four bytes are "[1, ", an array that never closes.
  EXPECT_FALSE(cut.parse("[1, 2]", 4));
  Json bounded;
  // The digits go on past the given length, so the number must end at the bound and read 123, not
  // 123456.
  EXPECT_TRUE(bounded.parse("123456", 3));
  EXPECT_EQ(bounded.asInt64(), 123);
}

// The keys of an object in iteration order.
std::vector<std::string> Keys(const JsonValue& object) {
  std::vector<std::string> keys;
  // Copies each key, so that the list does not depend on the object staying alive or unchanged.
  for (const auto& [key, value] : object.members()) keys.emplace_back(key);
  return keys;
}

TEST(JsonObjectTest, MembersStayInByteOrderAndInPlace) {
  // Built member by member in scrambled order, holding on to the first.
  JsonValue built;
  // Taken before the other members exist and used after the loop, so adding members must never
  // move those already there.
  JsonValue& first = built.member("k50");
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    // 37 and 100 share no factor, so i * 37 % 100 takes each value from 0 to 99 once, in scattered
    // order: 0, 37, 74, 11 and so on. "k50" comes up at i = 50 and finds the member created above.
    std::string key = "k" + std::to_string((i * 37) % 100);
    built.member(key).setInt64(i);
    expected.push_back(key);
  }
  // Sorted as text, so "k10" comes before "k2", which is also how the object has to order its
  // keys.
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(Keys(built), expected);
  first.setInt64(-1);  // still the member of "k50" after all the additions
  EXPECT_EQ(built.get("k50").asInt64(), -1);
  EXPECT_EQ(built.get("k37").asInt64(), 1);

  // Parsed in reverse order with repeated keys, small and large: the last
  // member of a key wins.
  for (int count : {5, 40}) {
    std::string text = "{";
    for (int i = count - 1; i >= 0; --i) {
      // Keys repeat because i is reduced modulo count / 2 + 1. For count 5 the members are m1: 4,
      // m0: 3, m2: 2, m1: 1, m0: 0, so the last value of each key equals the number in its name.
      text += "\"m" + std::to_string(i % (count / 2 + 1)) + "\": " + std::to_string(i) + ", ";
    }
    // Written last although it sorts first. It brings the number of keys to count / 2 + 2, which
    // is 4 for count 5.
    text += "\"a\": {\"x\": 1}}";
    Json parsed;
    ASSERT_TRUE(parsed.parse(text));
    std::vector<std::string> keys = Keys(parsed);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << text;
    EXPECT_EQ(keys.size(), static_cast<size_t>(count / 2 + 2)) << text;
    for (int i = 0; i <= count / 2; ++i) {
      EXPECT_EQ(parsed.get("m" + std::to_string(i)).asInt64(), i) << text;
    }
    // A copy of a parsed tree must write the same text as its source.
    JsonValue copy(parsed);
    EXPECT_EQ(copy.toString(), parsed.toString());
  }

  // Parsing into an object that has members adds to them and replaces
  // repeated keys in place.
  Json merged;
  ASSERT_TRUE(merged.parse("{\"b\": 1, \"c\": [1]}"));
  // Held across the second parse to show that the repeated key changes this very value, from an
  // array to an integer, and does not put a new one elsewhere.
  const JsonValue& c = merged.get("c");
  ASSERT_TRUE(merged.parse("{\"c\": 2, \"a\": 3}"));
  EXPECT_EQ(Keys(merged), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c.asInt64(), 2);
}

// Parsed objects share the parse's memory: each part must stay whole when
// it is moved out, grown, or freed after the document (on another thread
// too), and later parses must not hand out memory still in use.
TEST(JsonObjectTest, ParsedObjectsOutliveTheirDocument) {
  // The seed goes into the ids and the wide values, so memory shared by mistake between two
  // documents would show up as numbers from the wrong one.
  auto document = [](int seed) {
    std::string text = "{\"records\": [";
    for (int i = 0; i < 3000; ++i) {
      if (i) text += ", ";
      text += "{\"id\": " + std::to_string(seed * 10000 + i) + ", \"name\": \"n" +
              std::to_string(i) + "\", \"tags\": {\"a\": 1, \"b\": 2}}";
    }
    // One object larger than any batch the parse carves its objects from.
    text += "], \"wide\": {";
    for (int i = 0; i < 2000; ++i) {
      if (i) text += ", ";
      text += "\"k" + std::to_string(i) + "\": " + std::to_string(i + seed);
    }
    return text + "}}";
  };
  // Reads a sample of the records, every seventh, plus both object sizes. An ASSERT that fails
  // here leaves the lambda and not the test around it.
  auto check = [](const JsonValue& records, const JsonValue& wide, int seed) {
    ASSERT_EQ(records.size(), 3000u);
    for (int i = 0; i < 3000; i += 7) {
      const JsonValue& record = records.get(static_cast<size_t>(i));
      ASSERT_EQ(record.get("id").asInt64(), seed * 10000 + i);
      ASSERT_EQ(record.get("name").stringValue(), "n" + std::to_string(i));
      ASSERT_EQ(record.get("tags").get("b").asInt64(), 2);
    }
    ASSERT_EQ(wide.size(), 2000u);
    ASSERT_EQ(wide.get("k1999").asInt64(), 1999 + seed);
  };

  // Parts moved out of a document that is then destroyed, and grown.
  JsonValue records, wide;
  {
    Json parsed;
    ASSERT_TRUE(parsed.parse(document(1)));
    // member() gives a reference that can be moved from. The parts have to be taken before the
    // closing brace destroys the document.
    records = std::move(parsed.member("records"));
    wide = std::move(parsed.member("wide"));
  }
  // Grows a record whose storage came from the parse, long after its document has gone. Record 5
  // is not among the multiples of seven that check() reads.
  for (int i = 0; i < 100; ++i) records.element(5).member("extra" + std::to_string(i)).setInt64(i);
  Json other;
  ASSERT_TRUE(other.parse(document(2)));  // may reuse what the first parse gave back
  check(records, wide, 1);
  check(other.get("records"), other.get("wide"), 2);
  EXPECT_EQ(records.get(5).get("extra99").asInt64(), 99);
  // The three parsed members, id, name and tags, plus the 100 added.
  EXPECT_EQ(records.get(5).size(), 103u);

  // Documents freed on another thread while this one parses the next.
  std::vector<std::thread> freers;
  for (int round = 0; round < 4; ++round) {
    auto parsed = std::make_unique<Json>();
    ASSERT_TRUE(parsed->parse(document(round)));
    // The document moves into the thread, which reads and then frees it while the loop parses the
    // next one. The lambda is mutable because reset() changes the captured pointer; check is
    // captured by reference, so it has to outlive the threads.
    freers.emplace_back([doc = std::move(parsed), round, &check]() mutable {
      check(doc->get("records"), doc->get("wide"), round);
      doc.reset();
    });
  }
  // Threads must be joined before the vector goes, since destroying a joinable std::thread ends
  // the program. The check after it shows that the parts of the first document came through all
  // the freeing.
  for (std::thread& freer : freers) freer.join();
  check(records, wide, 1);
}

// Parts of a parsed document live in its memory: a string moved out, an
// array grown, a member given a text of its own, and a document held inside
// another must each stay whole when the document they came from goes.
TEST(JsonObjectTest, PartsOfADocumentStayWholeWhenItGoes) {
  const std::string longText = "a text well past any inline size";
  auto document = [&](int seed) {
    return "{\"text\": \"" + longText + "\", \"list\": [\"" + longText + "\", " +
           std::to_string(seed) + ", {\"k\": \"" + longText + "\"}], \"n\": " +
           std::to_string(seed) + "}";
  };
  // Declared outside the block so that they outlive every document inside it.
  JsonValue text, list, holder;
  {
    Json parsed;
    ASSERT_TRUE(parsed.parse(document(1)));
    text = std::move(parsed.member("text"));
    // The parsed array grows while its document is still alive and is moved out afterwards, so it
    // carries both parsed elements and one added by hand.
    parsed.member("list").append(JsonValue::Type_String).setString(longText + " appended");
    list = std::move(parsed.member("list"));
    parsed.member("n").setString(longText);  // a kind the member keeps
    parsed.member("new").setString(longText + " added");
    Json inner;
    ASSERT_TRUE(inner.parse(document(2)));
    // Moves a whole document into a plain value, which from then on has to keep that document's
    // contents alive.
    holder.member("inner") = std::move(inner);
    // A document placed inside another, which goes first.
    Json outer;
    ASSERT_TRUE(outer.parse(document(3)));
    // A copy, unlike the move on the next line, so holder keeps its own document. Locals are
    // destroyed in reverse order, so outer goes first, together with this copy and what was left
    // of parsed.
    outer.member("held") = holder.get("inner");
    outer.member("moved") = std::move(parsed);
  }
  Json later;
  ASSERT_TRUE(later.parse(document(4)));  // may reuse what the others gave back
  EXPECT_EQ(text.stringView(), longText);
  // Three elements from the text and the one appended before the move.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.get(0).stringView(), longText);
  EXPECT_EQ(list.get(1).asInt64(), 1);
  EXPECT_EQ(list.get(2).get("k").stringView(), longText);
  EXPECT_EQ(list.get(3).stringView(), longText + " appended");
  EXPECT_EQ(holder.get("inner").get("list").get(2).get("k").stringView(), longText);
  EXPECT_EQ(holder.get("inner").get("n").asInt64(), 2);
  EXPECT_EQ(later.get("n").asInt64(), 4);
}

// Strings around the size kept inside a value, and keys that the parse may
// take for one another: each reads back as written.
TEST(JsonParseTest, StringsAndKeysOfEverySizeReadBack) {
  // Holds the texts as written between quotes, escapes included. The entry "a\\\\c" is a\\c in
  // JSON and decodes to the three bytes a\c, alike in length and at both ends to axc and ayc.
  std::vector<std::string> texts;
  for (size_t length = 0; length <= 17; ++length) texts.push_back(std::string(length, 'x'));
  // Same length, first and last byte; escapes that decode shorter.
  for (const char* text :
       {"axc", "ayc", "a\\\\c", "abcdefgh", "abcdefgx", "\\u00e9\\u00e9\\u00e9\\u00e9"}) {
    texts.emplace_back(text);
  }
  std::string body = "[";
  // The same keys come back in three records, so the later ones meet keys the parse has already
  // seen.
  for (int record = 0; record < 3; ++record) {
    body += record ? ", {" : "{";
    for (size_t i = 0; i < texts.size(); ++i) {
      body += (i ? ", \"" : "\"") + texts[i] + "\": \"" + texts[i] + "\"";
    }
    body += "}";
  }
  body += "]";
  Json parsed;
  ASSERT_TRUE(parsed.parse(body));
  ASSERT_EQ(parsed.size(), 3u);
  for (size_t record = 0; record < 3; ++record) {
    const JsonValue& object = parsed.get(record);
    // No two of the texts decode to the same key, so no member may replace another.
    EXPECT_EQ(object.size(), texts.size());
    for (const std::string& escaped : texts) {
      // Parsing the quoted text by itself gives the decoded form, which is what the object's keys
      // and values hold.
      Json key;
      ASSERT_TRUE(key.parse("\"" + escaped + "\""));
      const JsonValue& value = object.get(key.stringView());
      EXPECT_EQ(value.stringView(), key.stringView()) << escaped;
      // Goes through the C string, so it also shows that the text ends with a zero byte right
      // after its last character.
      EXPECT_EQ(std::string_view(value.asString()), key.stringView()) << escaped;
    }
  }
  JsonValue copy(parsed);
  EXPECT_EQ(copy.toString(), parsed.toString());
}

// Repeats the opener and the closer the same number of times around inner; Nested(2, "[", "]",
// "1") gives "[[1]]".
std::string Nested(int depth, const char* open, const char* close, const char* inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonParseTest, NestingDeeperThanTheLimitFails) {
  Json arrays;
  // The limit itself is still allowed: kJsonMaxDepth arrays around one number parse, and one more
  // fails.
  ASSERT_TRUE(arrays.parse(Nested(kJsonMaxDepth, "[", "]", "1")));
  // A pointer, because the walk moves to a new value at each level and a reference cannot be
  // rebound.
  const JsonValue* inner = &arrays;
  for (int i = 0; i < kJsonMaxDepth; ++i) inner = &inner->get(0);
  EXPECT_EQ(inner->asInt64(), 1);

  EXPECT_FALSE(Json().parse(Nested(kJsonMaxDepth + 1, "[", "]", "1")));
  // Objects count towards the depth in the same way as arrays.
  EXPECT_TRUE(Json().parse(Nested(kJsonMaxDepth, "{\"k\": ", "}", "1")));
  EXPECT_FALSE(Json().parse(Nested(kJsonMaxDepth + 1, "{\"k\": ", "}", "1")));
  // Far deeper input fails quickly instead of exhausting the stack.
  EXPECT_FALSE(Json().parse(Nested(1000000, "[", "]", "")));
  EXPECT_FALSE(Json().parse(std::string(1000000, '[')));
}

TEST(JsonRoundTripTest, EveryByteThroughAStringAndAKey) {
  std::string bytes;
  // Takes in the zero byte, the quote, the backslash, the control bytes and sequences that are not
  // valid UTF-8.
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  JsonValue value;
  value.member(bytes).setString(bytes);
  // The length is given because a plain C string that begins with a zero byte would be empty.
  value.member("single").setString(std::string_view("\0", 1));
  std::string text = value.toString();
  for (char c : text) {
    // Newline is exempt because the writer puts it between values. The cast matters where char is
    // signed: a byte such as 0xe9 would be negative and count as below 0x20.
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n')
        << "raw control byte " << static_cast<int>(c) << " in the text";
  }

  Json parsed;
  ASSERT_TRUE(parsed.parse(text));
  ASSERT_EQ(parsed.size(), 2u);
  // This key begins with the zero byte, so it sorts ahead of "single".
  EXPECT_EQ(parsed.members().begin()->first, bytes);
  EXPECT_EQ(parsed.get(bytes).stringValue(), bytes);
  EXPECT_EQ(parsed.get("single").stringValue(), std::string(1, '\0'));
  EXPECT_EQ(parsed.toString(), text);
}

TEST(JsonRoundTripTest, WrittenValuesReadBackWithTheirKinds) {
  JsonValue value;
  value.member("float").setFloat(2.5f);
  // Written as 0.000000, so the value is lost but the decimal point keeps it a float when read
  // back.
  value.member("tiny").setFloat(1e-7f);
  value.member("int").setInt64(3);
  value.member("big").setInt64(std::numeric_limits<int64_t>::min());
  value.member("yes").setBool(true);
  // Asking for the member is enough to create it, with the value null.
  value.member("none");
  value.member("path").setString("C:\\games\\b");
  value.member("empty").append(JsonValue::Type_Array);

  Json parsed;
  ASSERT_TRUE(parsed.parse(value.toString()));
  ExpectScalar(parsed.get("float"), {JsonValue::Type_Float, 0, 2.5f}, "float");
  ExpectScalar(parsed.get("tiny"), {JsonValue::Type_Float, 0, 0.0f}, "tiny");
  ExpectScalar(parsed.get("int"), {JsonValue::Type_Int, 3}, "int");
  ExpectScalar(parsed.get("big"), {JsonValue::Type_Int, std::numeric_limits<int64_t>::min()},
               "big");
  ExpectScalar(parsed.get("yes"), {JsonValue::Type_Bool, 1}, "yes");
  ExpectScalar(parsed.get("none"), {JsonValue::Type_Null}, "none");
  ExpectScalar(parsed.get("path"), {JsonValue::Type_String, 0, 0, "C:\\games\\b"}, "path");
  ASSERT_EQ(parsed.get("empty").size(), 1u);
  EXPECT_EQ(parsed.get("empty").get(0).size(), 0u);
  // Holds even for "tiny", because the zero it was read back as is written with the same six
  // decimals as the original.
  EXPECT_EQ(parsed.toString(), value.toString());
}

// A getter of another kind converts or gives a default, and never fails. Converting a float to an
// integer drops the fraction, so -2.7 reads as -2, and the string "12" is not parsed as a number
// but reads as 0.
TEST(JsonValueTest, GettersConvertWithDefaults) {
  JsonValue boolean;
  boolean.setBool(true);
  JsonValue integer;
  integer.setInt64(-7);
  JsonValue number;
  number.setFloat(-2.7f);
  JsonValue text;
  text.setString("12");
  JsonValue array(JsonValue::Type_Array);
  array.append(JsonValue::Type_Null);

  EXPECT_TRUE(boolean.asBool());
  EXPECT_TRUE(integer.asBool());
  EXPECT_FALSE(number.asBool()) << "a float is never true";
  EXPECT_FALSE(text.asBool());

  EXPECT_EQ(boolean.asInt64(), 1);
  EXPECT_EQ(number.asInt64(), -2);
  EXPECT_EQ(text.asInt64(), 0);

  // A bool reads as 1 through asInt64 but has no float form, so the default comes back here.
  EXPECT_EQ(boolean.asFloat(), 0.0f);
  EXPECT_EQ(integer.asFloat(), -7.0f);
  EXPECT_EQ(text.asFloat(), 0.0f);

  EXPECT_STREQ(integer.asString(), "");
  EXPECT_EQ(array.size(), 1u);
  EXPECT_EQ(text.size(), 0u);

  // A missing member, or any key of a non-object, reads as null.
  EXPECT_EQ(integer.get("k").type(), JsonValue::Type_Null);
  EXPECT_STREQ(number.get("k").asString(), "");
  EXPECT_EQ(JsonValue(JsonValue::Type_Object).get("k").type(), JsonValue::Type_Null);

  // Floats beyond the integer range clamp instead of overflowing.
  JsonValue huge;
  huge.setFloat(1e30f);
  // Casting a float outside the integer range is undefined in C++, so the range has to be tested
  // before the cast. NaN compares false with both limits and needs its own answer, 0.
  EXPECT_EQ(huge.asInt64(), std::numeric_limits<int64_t>::max());
  huge = JsonValue();
  huge.setFloat(-std::numeric_limits<float>::infinity());
  EXPECT_EQ(huge.asInt64(), std::numeric_limits<int64_t>::min());
  huge = JsonValue();
  huge.setFloat(std::nanf(""));
  EXPECT_EQ(huge.asInt64(), 0);
}

// Only a null value takes the setter's kind. After that a setter converts into the existing kind
// where it can, as when -3.9 becomes -3 in an integer, and otherwise leaves the value alone, as
// with a string set on an integer.
TEST(JsonValueTest, SettersKeepTheKindOfANonNullValue) {
  JsonValue integer;
  integer.setInt64(5);
  integer.setString("text");
  EXPECT_EQ(integer.type(), JsonValue::Type_Int);
  EXPECT_EQ(integer.asInt64(), 5);
  integer.setBool(true);
  EXPECT_EQ(integer.asInt64(), 1);
  integer.setFloat(-3.9f);
  EXPECT_EQ(integer.asInt64(), -3);

  JsonValue boolean;
  boolean.setBool(false);
  boolean.setInt64(9);
  EXPECT_EQ(boolean.type(), JsonValue::Type_Bool);
  // Any nonzero integer, here 9, turns a bool true.
  EXPECT_TRUE(boolean.asBool());
  boolean.setFloat(1.0f);
  EXPECT_TRUE(boolean.asBool());

  JsonValue number;
  number.setFloat(1.0f);
  number.setInt64(4);
  EXPECT_EQ(number.asFloat(), 4.0f);
  number.setBool(true);
  // A float does not take a bool, although an integer above did, so the 4 stays.
  EXPECT_EQ(number.asFloat(), 4.0f);

  JsonValue text;
  text.setString("a");
  text.setInt64(1);
  // A null pointer counts as an empty string: the "a" is cleared, whereas the integer set before
  // it changed nothing.
  text.setString(nullptr);
  EXPECT_EQ(text.type(), JsonValue::Type_String);
  EXPECT_STREQ(text.asString(), "");

  JsonValue list;
  list.append(JsonValue::Type_Int).setInt64(1);
  // element() reaches the stored value, so the change shows in the list and no element is added.
  list.element(0).setInt64(2);
  EXPECT_EQ(list.get(0).asInt64(), 2);
  EXPECT_EQ(list.toString(), "[\n2\n]");
}

// Reads and writes that do not fit the value's kind or size, as a server's
// value can make them, leave the value as it was and go on.
TEST(JsonValueTest, OutOfRangeReadsAndWrongKindWritesFailSoftly) {
  Json reply;
  ASSERT_TRUE(reply.parse("{\"list\": [10, 20], \"n\": 5}"));
  const JsonValue& list = reply.get("list");
  EXPECT_EQ(list.get(1).asInt64(), 20);
  // 2 is the first index past the end. The huge ones catch bounds checks that wrap: adding 1 to
  // the largest size_t gives 0, which would pass as being within any size.
  for (size_t index : {size_t{2}, size_t{1} << 40, static_cast<size_t>(INT64_MAX - 1),
                       std::numeric_limits<size_t>::max()}) {
    EXPECT_EQ(list.get(index).type(), JsonValue::Type_Null) << index;
  }
  EXPECT_EQ(reply.get(0).type(), JsonValue::Type_Null) << "an object has no elements";
  EXPECT_EQ(reply.get("n").get(0).type(), JsonValue::Type_Null);

  // The log holds messages from earlier work too, so its present length marks where this test's
  // own begin.
  size_t mark = PGetLogText().size();
  // The writes go to a copy, which leaves reply as the untouched text to compare with.
  JsonValue copy(reply);
  // These writes miss in turn: an index past a list of two, a member of an array, an append to an
  // integer and an element of an integer. Each still gets a value to set, which is not part of the
  // tree.
  copy.member("list").element(7).setInt64(1);
  copy.member("list").member("k").setInt64(1);
  copy.member("n").append(JsonValue::Type_Int).setInt64(1);
  copy.member("n").element(0).setInt64(1);
  // Earlier misses set 1 on such a value; this one must not show it.
  JsonValue scratch = copy.member("list").element(9);
  EXPECT_EQ(scratch.type(), JsonValue::Type_Null) << "the scratch value starts null each time";
  EXPECT_EQ(copy.toString(), reply.toString());
  std::string log = PGetLogText().substr(mark);
  EXPECT_NE(log.find("an element outside an array ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("a member of a value that is no object ignored"), std::string::npos) << log;
  // A number outside the enum is taken as null and not stored as an unknown kind.
  EXPECT_EQ(JsonValue(static_cast<JsonValue::Type>(99)).type(), JsonValue::Type_Null);
}

// 2147483648 is one more than the largest 32-bit int and -2147483648 is exactly the smallest, so
// the pair tests both edges. Unlike the as... getters, nothing is converted: 3.0, true and "3" are
// all refused.
TEST(JsonValueTest, CheckedIntegersRefuseOtherKindsAndOutOfRange) {
  Json reply;
  ASSERT_TRUE(reply.parse("{\"max\": 9223372036854775807, \"min\": -9223372036854775808,"
                          " \"big\": 2147483648, \"ok\": -2147483648, \"three\": 3,"
                          " \"float\": 3.0, \"bool\": true, \"text\": \"3\"}"));
  struct Case {
    const char* key;
    bool asInt;  // fits an int
    bool asInt64;
  } cases[] = {
      {"max", false, true},    {"min", false, true},    {"big", false, true},
      {"ok", true, true},      {"three", true, true},   {"float", false, false},
      {"bool", false, false},  {"text", false, false},  {"missing", false, false},
  };
  for (const Case& c : cases) {
    const JsonValue& value = reply.get(c.key);
    // No key in the table holds -1, so finding it afterwards proves that nothing was written.
    int small = -1;
    int64_t large = -1;
    EXPECT_EQ(value.readInt(small), c.asInt) << c.key;
    EXPECT_EQ(value.readInt64(large), c.asInt64) << c.key;
    if (c.asInt) {
      EXPECT_EQ(small, value.asInt64()) << c.key;
    } else {
      EXPECT_EQ(small, -1) << c.key << ": a refusal leaves the output";
    }
    if (c.asInt64) {
      EXPECT_EQ(large, value.asInt64()) << c.key;
    }
  }
  // An index into a list of 4.
  int index = -1;
  // Both bounds are inclusive, so 3 is accepted as the last index of the list.
  EXPECT_TRUE(reply.get("three").readInt(index, 0, 3));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(reply.get("max").readInt(index, 0, 3));
  EXPECT_FALSE(reply.get("ok").readInt(index, 0, 3));
  // In range for an int but below the lower bound of 4. After all these refusals index still holds
  // the 3 read first.
  EXPECT_FALSE(reply.get("three").readInt(index, 4, 10));
  EXPECT_EQ(index, 3);
}

TEST(JsonValueTest, CopiesAreDeep) {
  JsonValue original;
  original.member("list").append(JsonValue::Type_String).setString("one");
  original.member("n").setInt64(1);

  JsonValue copy(original);
  copy.member("list").element(0).setString("changed");
  copy.member("added").setBool(true);
  EXPECT_STREQ(original.get("list").get(0).asString(), "one");
  EXPECT_EQ(original.size(), 2u);

  JsonValue assigned;
  assigned.setInt64(3);
  // Assignment takes over the source's kind as well, unlike the setters: the integer becomes an
  // object.
  assigned = original;
  EXPECT_EQ(assigned.toString(), original.toString());

  // Assigning a value from inside itself.
  original = original.get("list");
  // The source lay inside the tree being replaced, so its contents had to be secured before the
  // old tree was released.
  EXPECT_EQ(original.type(), JsonValue::Type_Array);
  EXPECT_STREQ(original.get(0).asString(), "one");
  // The same with a move: the array that holds the element goes away as the element takes its
  // place.
  original = std::move(original.element(0));
  EXPECT_STREQ(original.asString(), "one");

  JsonValue moved(std::move(assigned));
  EXPECT_EQ(moved.size(), 2u);
  // A value that was moved from is left null and can be used again.
  EXPECT_EQ(assigned.type(), JsonValue::Type_Null);
}

using JsonFileTest = TestFolders;

// The same name in both folders must give the user's copy, and a name found only in the install
// folder must still be read.
TEST_F(JsonFileTest, ReadsUserFolderFirstAndLogsMissingFiles) {
  WriteInstallFile("config.json", "{\"from\": \"install\"}");
  WriteInstallFile("only_install.json", "[1, 2]");
  WriteUserFile("config.json", "{\"from\": \"user\"}");
  Json config;
  ASSERT_TRUE(config.parseFile("config.json"));
  EXPECT_STREQ(config.get("from").asString(), "user");
  Json install;
  ASSERT_TRUE(install.parseFile("only_install.json"));
  EXPECT_EQ(install.size(), 2u);

  size_t mark = PGetLogText().size();
  Json missing;
  EXPECT_FALSE(missing.parseFile("missing.json"));
  EXPECT_NE(PGetLogText().substr(mark).find(
                "Cannot parse JSON from file 'missing.json': unable to read file."),
            std::string::npos);
  WriteUserFile("empty.json", "");
  // Marked again so that the message about the missing file is not counted here. The empty file
  // can be read but holds no value, so it fails in the parse and not in the reading.
  mark = PGetLogText().size();
  EXPECT_FALSE(Json().parseFile("empty.json"));
  EXPECT_EQ(PGetLogText().substr(mark), "") << "a parse failure logs nothing";
}

}  // namespace
