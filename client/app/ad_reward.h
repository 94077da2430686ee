// The sponsored-video reward: the check codes of its claim request and the
// popup text of the reward. This platform has no sponsored videos to show.
#pragma once

#include <string>

#include "engine/render/text_markup.h"

class JsonValue;

struct AdRewardCodes {
  std::string code1;  // 16 upper-case hexadecimal digits of fresh random bytes
  std::string code2;  // SHA-256 of code1 + player name + code1, 64 digits
};
// False when the system's random source fails (no request is then sent).
bool MakeAdRewardCodes(const std::string& playerName, AdRewardCodes* codes);

// Fills the claim request body: "session", "type", "code1", "code2".
bool FillAdRewardRequest(JsonValue& body, const std::string& sessionToken, const char* rewardType,
                         const std::string& playerName);

// The text of the reward popup for `gold`.
void BuildAdRewardText(TextAreaBuffer& buffer, int gold);
