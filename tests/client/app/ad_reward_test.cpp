#include "client/app/ad_reward.h"

#include <gtest/gtest.h>

#include <set>

#include "client/app/corveline_app.h"
#include "engine/support/json.h"
#include "engine/support/sha256.h"
#include "tests/client/markup_text.h"

namespace {

bool IsUpperHex(const std::string& text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(AdReward, CodesAreFreshUpperHexAndChecked) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    AdRewardCodes codes;
    ASSERT_TRUE(MakeAdRewardCodes("Mira", &codes));
    ASSERT_EQ(codes.code1.size(), 16u);
    ASSERT_EQ(codes.code2.size(), 64u);
    EXPECT_TRUE(IsUpperHex(codes.code1) && IsUpperHex(codes.code2))
        << codes.code1 << " " << codes.code2;
    std::string checked = codes.code1 + "Mira" + codes.code1;
    uint8_t digest[32];
    SHA256Digest(reinterpret_cast<const uint8_t*>(checked.data()), checked.size(), digest);
    EXPECT_EQ(codes.code2, HexEncodeUpper(digest, 32));
    seen.insert(codes.code1);
  }
  // Twenty draws of 64 random bits do not repeat.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(AdReward, RequestBody) {
  JsonValue body(JsonValue::Type_Object);
  ASSERT_TRUE(FillAdRewardRequest(body, "tok", "defeat", "Mira"));
  EXPECT_STREQ(body.get("session").asString(), "tok");
  EXPECT_STREQ(body.get("type").asString(), "defeat");
  EXPECT_EQ(body.get("code1").stringValue().size(), 16u);
  EXPECT_EQ(body.get("code2").stringValue().size(), 64u);
}

TEST(AdReward, PopupText) {
  TextAreaBuffer text;
  BuildAdRewardText(text, 150);
  EXPECT_EQ(MarkupText(text.bytes),
            "[code 137][s 52][b 1][c 255,168,0,255]Sponsored Video\n[/b][/c][pen 0,30][s 42]"
            "Thank you for watching our sponsored video. You received:\n[pen 0,30][s 48]"
            "[c 255,255,0,255]150 Gold\n");
}

}  // namespace
