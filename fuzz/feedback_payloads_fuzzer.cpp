// The duel screen's reader of feedback messages over arbitrary records. The
// input: u8 flags (bit 0: the local player is the session's second), u8 hand
// sizes (low and high nibble, each taken modulo 8), u8 and u8 deck sizes of
// screen sides 0 and 1, then feedback records (u8 kind, u8 player, u16
// payload length, payload; a length past the input is cut to it). Each
// record is copied to a buffer of exactly its size, so any read past the
// payload is caught. A message reads as Ok with a record, as ignored, or as
// malformed with the check that failed; the hands followed through the Ok
// messages never leave 0 to 7.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "client/duel/feedback_payloads.h"
#include "fuzz/fuzz_log.h"
#include "game/byte_io.h"
#include "game/feedback_messages.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 4) return 0;
  FeedbackReadContext context;
  context.localIsSecond = (data[0] & 1) != 0;
  context.handSize = {data[1] & 7, (data[1] >> 4) & 7};
  context.deckCards = {data[2], data[3]};
  data += 4;
  size -= 4;

  while (size >= msgHdrSize) {
    size_t length = LoadU16(data + 2);
    if (length > size - msgHdrSize) length = size - msgHdrSize;
    std::vector<uint8_t> message(data, data + msgHdrSize + length);
    StoreU16(message.data() + 2, static_cast<uint16_t>(length));
    data += message.size();
    size -= message.size();

    FeedbackMessage read = ReadFeedbackMessage(context, message.data());
    Check(read.kind == message[0] && read.payloadLength == length);
    switch (read.status) {
      case FeedbackStatus::Ok:
        Check(read.check.empty() && read.LogLine().empty());
        Check(read.player >= 0 && read.player <= kNeutralPlayer);
        Check(read.kind == GameMessage_EndLogAction ||
              !std::holds_alternative<std::monostate>(read.payload));
        break;
      case FeedbackStatus::Ignored:
        Check(!read.LogLine().empty());
        break;
      case FeedbackStatus::Malformed:
        Check(!read.check.empty() && std::holds_alternative<std::monostate>(read.payload));
        break;
    }
    TrackFeedbackHands(context, read);
    for (int hand : context.handSize) Check(hand >= 0 && hand <= kMaxCardsInHand);
  }
  return 0;
}
