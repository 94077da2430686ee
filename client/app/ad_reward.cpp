/*
 * Draws a fresh pair of linked codes for a reward claim, writes them with the session and reward
 * type into the caller's JSON body, and separately builds the markup text of the reward popup. The
 * request filler calls the code maker first and passes its failure on. Nothing is kept between
 * calls, so two claims by one player get separately drawn codes.
 */
#include "client/app/ad_reward.h"

#include <cstdint>

#include "client/app/corveline_app.h"
#include "engine/platform/log.h"
#include "engine/platform/secure_random.h"
#include "engine/support/json.h"
#include "engine/support/sha256.h"

bool MakeAdRewardCodes(const std::string& playerName, AdRewardCodes* codes) {
  // The codes guard a reward claim, so they come from the system's random
  // source rather than a time-seeded generator anyone could replay.
  uint8_t bytes[8];
  if (!PGetSecureRandomBytes(bytes, sizeof(bytes))) {
    PLOG_ERROR("Cannot draw the sponsored-video reward codes.");
    return false;
  }
  codes->code1 = HexEncodeUpper(bytes, sizeof(bytes));
  // The digest covers the hexadecimal text of code1, not its 8 raw bytes: a three-letter name
  // gives 16 + 3 + 16 = 35 bytes.
  std::string checked = codes->code1 + playerName + codes->code1;
  uint8_t digest[32];
  SHA256Digest(reinterpret_cast<const uint8_t*>(checked.data()), checked.size(), digest);
  codes->code2 = HexEncodeUpper(digest, sizeof(digest));
  return true;
}

bool FillAdRewardRequest(JsonValue& body, const std::string& sessionToken, const char* rewardType,
                         const std::string& playerName) {
  AdRewardCodes codes;
  // Drawn before the body is touched, so a failure leaves the caller's JSON as it was.
  if (!MakeAdRewardCodes(playerName, &codes)) return false;
  body.member("session").setString(std::string_view(sessionToken));
  body.member("type").setString(rewardType);
  body.member("code1").setString(std::string_view(codes.code1));
  body.member("code2").setString(std::string_view(codes.code2));
  return true;
}

void BuildAdRewardText(TextAreaBuffer& b, int gold) {
  b.AppendCode(TextEscape_HorizAlign, 1);
  b.AppendCode(TextEscape_Size, 52);
  b.AppendCode(TextEscape_Style, 1);
  b.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  b.Append("Sponsored Video\n");
  b.AppendCode(TextEscape_ResetStyle);
  b.AppendCode(TextEscape_ResetColor);
  b.AppendCode(TextEscape_MovePen, 0, 30);
  b.AppendCode(TextEscape_Size, 42);
  b.Append("Thank you for watching our sponsored video. You received:\n");
  b.AppendCode(TextEscape_MovePen, 0, 30);
  // Size, colour and the alignment from the top are not reset afterwards.
  b.AppendCode(TextEscape_Size, 48);
  b.AppendCode(TextEscape_Color, 255, 255, 0, 255);
  b.AppendString(std::to_string(gold));
  b.Append(" Gold\n");
}
