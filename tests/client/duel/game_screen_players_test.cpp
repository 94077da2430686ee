// Players on the duel screen: resignations, emote bubbles, perks and item
// activations, class achievements, and the messages that do not fit a duel
// although their layout is right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/popup.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/feedback_messages.h"
#include "game/game.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

std::string TextOf(Entity* entity) {
  auto* text = dynamic_cast<TextArea*>(entity);
  if (!text) return "<none>";
  const std::vector<unsigned char>& bytes = text->GetTextBytes();
  return std::string(bytes.begin(), bytes.end());
}

// Whether a text area at or below `entity` holds `text`.
bool HoldsText(Entity* entity, const std::string& text) {
  // The entity's own text is tried first, then its children depth first, stopping at the first
  // match. The match is a substring, so the popup may hold more text around it. The entity must
  // not be null: TextOf copes with that, but the child loop does not.
  if (TextOf(entity).find(text) != std::string::npos) return true;
  for (Entity* child : entity->GetChildren()) {
    if (HoldsText(child, text)) return true;
  }
  return false;
}

class GameScreenPlayersTest : public DuelScreenTest {
 protected:
  // Starts a duel with the local player first and runs it into turn 1. A failed ASSERT only leaves
  // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void Begin() {
    ScriptedGameSession* session = MakeSession("crusader", "witch");
    // Set before the duel starts. Index 0 here is item slot 1 in the messages, which count slots
    // from 1.
    session->Player(0).items[0] = "ember_axe";
    ASSERT_TRUE(StartDuel(session)) << m_log.Added();
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
  }
  // Delivers exactly one message in one frame. The reader takes nothing while an animation is
  // awaited, so that flag is cleared first, and the queue has to be empty beforehand for the final
  // check to prove that this message was taken.
  void ReadOne(const FeedbackBuilder& message) {
    Screen()->SetWaitingForFeedback(false);
    m_session->Queue(message);
    Frame();
    ASSERT_EQ(m_session->Pending(), 0u);
  }
  // Takes the player's index, 0 or 1, while messages carry the player byte, 1 or 2: the death
  // effect for a message built with byte 2 is Death(1).
  Entity* Death(int player) {
    return Screen()->GetPlayer(player).blazon.GetRoot()->FindChild("death");
  }
};

TEST_F(GameScreenPlayersTest, TheLocalResignationPlaysTheDefeatWithoutAPopup) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ReadOne(FeedbackBuilder(GameMessage_Resign, 1).U8(0));
  ASSERT_NE(Death(0), nullptr);
  EXPECT_TRUE(Death(0)->IsVisible());
  // The opponent's resignation raises its popup on this layer, so the layer being off shows that
  // the local player got none.
  EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
}

TEST_F(GameScreenPlayersTest, TheOpponentsResignationSaysWhy) {
  const struct {
    // 0 and 1 are the known reasons; 2 stands for any other value and must still open the popup,
    // with the fallback text.
    int reason;
    const char* text;
  } cases[] = {{0, "Your opponent has surrendered."},
               {1, "Your opponent has disconnected."},
               {2, "Unknown resign reason, please report this bug."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_NO_FATAL_FAILURE(Begin());
    ReadOne(FeedbackBuilder(GameMessage_Resign, 2).U8(c.reason));
    EXPECT_TRUE(Death(1)->IsVisible());
    EXPECT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
    Entity* popup = Screen()->FindEntity("popup");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(HoldsText(popup, c.text));
    // Each case needs a fresh duel, so the fixture is cycled by hand. The SetUp after the last
    // case is paired with the TearDown that gtest runs itself.
    TearDown();
    SetUp();
  }
}

// The opponent leaving holds the modal layer until the player presses the
// popup's OK; the game over waits for that layer, so without its button the
// duel would freeze. Local player first and second, both reasons.
TEST_F(GameScreenPlayersTest, TheOpponentLeavingReachesTheGameOverThroughThePopupsOK) {
  // The mask doubles as the local player's message byte, and 3 minus it gives the opponent's: 1
  // faces 2, and 2 faces 1. The winner byte of the game over is an index instead, hence the mask
  // minus 1.
  for (int localMask : {1, 2}) {
    for (int reason : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "local " << localMask << " reason " << reason);
      ASSERT_TRUE(StartDuel(MakeSession("crusader", "witch", localMask))) << m_log.Added();
      const uint8_t local = static_cast<uint8_t>(localMask);
      const uint8_t opponent = static_cast<uint8_t>(3 - localMask);
      m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, opponent).U16(1));
      ASSERT_TRUE(DrainMessages()) << m_log.Added();
      // The game over is queued right behind the resignation, so it is already read while the
      // popup is still up. What is held back is its layer, not the message.
      m_session->Queue(FeedbackBuilder(GameMessage_Resign, opponent).U8(reason));
      // The local player wins: winner byte is the game index.
      m_session->Queue(FeedbackBuilder(GameMessage_GameOver, local)
                           .U8(localMask - 1).U16(3).U16(40).U16(60).U16(20).U16(60));
      ASSERT_TRUE(RunUntil([&] { return m_session->Pending() == 0; })) << m_log.Added();
      auto* ok = dynamic_cast<Button*>(Screen()->FindEntity("popup.close_conn"));
      ASSERT_NE(ok, nullptr);
      EXPECT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
      ASSERT_TRUE(ok->IsVisible()) << "the popup cannot be closed";
      Sprite* frame = Screen()->GetConnPopup().GetBackground();
      ASSERT_NE(frame, nullptr);
      // The boxes hold left, top, right and bottom in x, y, z and w, so the button is inside when
      // its first two are no smaller and its last two no larger than the frame's.
      const Vector4 outer = WindowBox(frame);
      const Vector4 button = WindowBox(ok->GetSprite());
      EXPECT_TRUE(button.x >= outer.x && button.y >= outer.y && button.z <= outer.z &&
                  button.w <= outer.w)
          << "OK inside the popup's frame";
      // The game over waits while the popup is up.
      for (int i = 0; i < 30; ++i) Frame(0.1f);
      // Thirty frames of 0.1 s give the game over 3 s to appear wrongly before this check.
      EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_GameOver));
      ReadFrame("duel_opponent_left");
      Click(ok->GetSprite());
      EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
      EXPECT_TRUE(RunUntil([&] { return Screen()->IsLayerOn(GameScreen::SceneLayer_GameOver); },
                           0.1f))
          << m_log.Added();
      TearDown();
      SetUp();
    }
  }
}

TEST_F(GameScreenPlayersTest, OnlyTheOpponentsUnmutedEmotesShow) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Entity* own = Screen()->FindEntity("emotes_p0.chat_message");
  Entity* other = Screen()->FindEntity("emotes_p1.chat_message");
  ASSERT_TRUE(own && other);
  // Player byte 1 is the local player. An emote message for that side shows nothing; the own
  // bubble appears when the player picks an emote, as TheOwnEmoteIsSentAndShown covers.
  ReadOne(FeedbackBuilder(GameMessage_Emote, 1).U8(0));
  EXPECT_FALSE(own->IsVisible());
  ReadOne(FeedbackBuilder(GameMessage_Emote, 2).U8(0));
  EXPECT_TRUE(other->IsVisible());
  EXPECT_EQ(TextOf(other->FindChild("small_text")), "Well met. Or so you think.");

  // The bubble of the previous emote is still up, so it is hidden by hand; otherwise the last
  // check would see the old bubble and could not tell whether muting works.
  other->SetVisible(false);
  Post("mute_emotes", "options_dialog.btn1");
  ReadOne(FeedbackBuilder(GameMessage_Emote, 2).U8(0));
  EXPECT_FALSE(other->IsVisible());
}

// A null entity or one without a current state gives an empty string, so a wrong path shows up as
// a failed comparison instead of a crash.
std::string StateOf(Entity* entity) {
  EntityState* state = entity ? entity->GetCurrentState() : nullptr;
  return state ? state->GetName() : "";
}

// Where the session shows timer emotes, the opponent greets at its first
// turn (once), the chat button waits, and the bubble leaves on its own.
TEST_F(GameScreenPlayersTest, TheOpponentGreetsAtItsFirstTurnAndTheBubbleLeaves) {
  ScriptedGameSession* session = MakeSession("crusader", "witch");
  // Begin is not used here: this flag is set before the duel starts, and the first turn has to go
  // to the opponent.
  session->timerEmotes = true;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  Entity* other = Screen()->FindEntity("emotes_p1.chat_message");
  ASSERT_NE(other, nullptr);
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 2).U16(1));
  ASSERT_TRUE(DrainMessages()) << m_log.Added();
  EXPECT_TRUE(other->IsVisible());
  EXPECT_EQ(StateOf(other), "slide_in");
  EXPECT_EQ(TextOf(other->FindChild("small_text")), "Sit down, the candles are lit.");
  EXPECT_EQ(StateOf(Screen()->FindEntity("align0.chat_button")), "disabled_timer");
  // The bubble must be gone before the next remote turn, or the later visibility check could not
  // tell a second greeting from the first one lingering. That turn is number 3 because turn 2
  // would be the local player's.
  ASSERT_TRUE(RunUntil([&] { return !other->IsVisible(); }, 0.1f)) << "the bubble stays";
  // The second remote turn greets no more.
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 2).U16(3));
  ASSERT_TRUE(DrainMessages()) << m_log.Added();
  EXPECT_FALSE(other->IsVisible());
  // Catches an animation state requested by name that the entity does not have, which the
  // visibility checks alone could miss.
  EXPECT_FALSE(m_log.Contains("Invalid state name")) << m_log.Added();
}

// The player's own emote, chosen with the mouse: the session sends it and
// the bubble shows over the player's own blazon.
TEST_F(GameScreenPlayersTest, TheOwnEmoteIsSentAndShown) {
  ScriptedGameSession* session = MakeSession("crusader", "witch");
  session->timerEmotes = true;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
  ASSERT_TRUE(DrainMessages()) << m_log.Added();
  // The turn's start may still hold the modal layer, so the mouse is used only once that layer is
  // off.
  ASSERT_TRUE(RunUntil([&] { return !Screen()->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
  auto* chat = dynamic_cast<Button*>(Screen()->FindEntity("align0.chat_button.button"));
  ASSERT_NE(chat, nullptr);
  const auto& label = chat->GetLabel()->GetTextBytes();
  EXPECT_EQ(std::string(label.begin(), label.end()), "EMOTE") << "says what it opens";
  Click(chat->GetSprite());
  auto* bubble = dynamic_cast<Sprite*>(Screen()->FindEntity("emotes_p0.chat_bubble_0"));
  ASSERT_NE(bubble, nullptr);
  // Opening the chat animates the bubbles in, so the click waits until this one has reached its
  // resting state.
  ASSERT_TRUE(RunUntil([&] { return StateOf(bubble) == "shown"; }, 0.1f)) << StateOf(bubble);
  Click(bubble);
  // Guards the calls to back() below, which are undefined on an empty list.
  ASSERT_FALSE(m_session->actions.empty());
  EXPECT_EQ(m_session->actions.back().kind, "emote");
  // The recorded value is the index of the chosen bubble, 0 for chat_bubble_0.
  EXPECT_EQ(m_session->actions.back().a, 0);
  Entity* own = Screen()->FindEntity("emotes_p0.chat_message");
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->IsVisible());
  // The wording depends on the speaker: emote 0 gives this line for the crusader, while the
  // witch's emote 0 reads "Well met. Or so you think."
  EXPECT_EQ(TextOf(own->FindChild("small_text")), "Hail, challenger. Mind the shield.");
}

TEST_F(GameScreenPlayersTest, PerksFlashOnlyForTheirOwnIcon) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // The icon takes both the perk's id and its level from the message, here steadfast at level 2.
  ReadOne(FeedbackBuilder(GameMessage_PerkActivated, 1).Str("steadfast").U32(2).U32(1));
  EXPECT_EQ(Screen()->GetPlayer(0).perkIcon.GetPerkId(), "steadfast");
  EXPECT_EQ(Screen()->GetPlayer(0).perkIcon.GetLevel(), 2);
  EXPECT_TRUE(m_log.Contains("activate perk with id : steadfast 2"));
  // The id "none" must leave the icon as it was, although it comes with a level of its own.
  ReadOne(FeedbackBuilder(GameMessage_PerkActivated, 1).Str("none").U32(3).U32(1));
  EXPECT_EQ(Screen()->GetPlayer(0).perkIcon.GetPerkId(), "steadfast");
  // Neither icon's perk: nothing happens, and the duel goes on.
  const uint64_t read = Screen()->GetMessagesRead();
  // The first trigger names a perk that neither icon shows, the second the one the local icon
  // holds. Counting three more messages read proves that the unmatched one does not stall the
  // reader.
  ReadOne(FeedbackBuilder(GameMessage_PerkTriggered, 1).Str("quick_study"));
  ReadOne(FeedbackBuilder(GameMessage_PerkTriggered, 1).Str("steadfast"));
  ReadOne(FeedbackBuilder(GameMessage_ItemActivated, 1).U32(1));
  EXPECT_EQ(Screen()->GetMessagesRead(), read + 3);
  // The activated item (slot 1, the axe) flashes on the blazon.
  Entity* frame = Screen()->FindEntity("align0.p0_blazon_anchor.blazon.shake_group.item0");
  ASSERT_NE(frame, nullptr);
  // Slot 1 in the message is item0 in the entity tree, and both of its effects have to start
  // together.
  EXPECT_EQ(StateOf(frame->FindChild("item_frame.activate_effect1")), "play");
  EXPECT_EQ(StateOf(frame->FindChild("item_frame.activate_effect2")), "play");
}

// Messages whose layout is right but which do not fit the duel: each is
// logged with its check and skipped, and the next message is read.
TEST_F(GameScreenPlayersTest, MessagesThatDoNotFitAreSkipped) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Each check is the text expected in the log. Slots 0 and 5 lie just outside the range 1 to 4,
  // and the game over is well formed up to its reward, whose type 10 is not supported.
  const struct {
    FeedbackBuilder message;
    const char* check;
  } cases[] = {
      {FeedbackBuilder(GameMessage_Emote, 2).U8(9), "list.size() > 0"},
      {FeedbackBuilder(GameMessage_Damage, 1).U8(2).U16(5).U16(40).U8(1).U32(0).U8(255).Str(""),
       "!m_logActionEntries.empty()"},
      {FeedbackBuilder(GameMessage_GameOver, 1).U8(0).U16(3).U16(1).U16(2).U16(3).U16(4).U8(10),
       "Unsupported reward type"},
      {FeedbackBuilder(GameMessage_WeaponDamage, 1).U8(0), "itemSlot >= 1 && itemSlot <= 4"},
      {FeedbackBuilder(GameMessage_Miss, 1).U8(5), "itemSlot >= 1 && itemSlot <= 4"},
      {FeedbackBuilder(GameMessage_CriticalHit, 1).U8(5).Str("x"),
       "itemSlot >= 1 && itemSlot <= 4"},
      {FeedbackBuilder(GameMessage_ItemActivated, 1).U32(0), "itemSlot >= 1 && itemSlot <= 4"},
      {FeedbackBuilder(GameMessage_ItemActivated, 1).U32(5), "itemSlot >= 1 && itemSlot <= 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    const uint64_t skipped = Screen()->GetMessagesSkipped();
    // A new tail for each case keeps the searches apart: five cases expect the same slot check,
    // and an earlier case's line would otherwise satisfy a later one.
    LogTail tail;
    ReadOne(c.message);
    // The counter runs on through the whole duel, so each case compares it with its own starting
    // value.
    EXPECT_EQ(Screen()->GetMessagesSkipped(), skipped + 1);
    EXPECT_TRUE(tail.Contains(c.check)) << tail.Added();
  }
  // The rejected game over must leave no trace: the duel is still in play and no reward box was
  // created before the bad type was noticed.
  EXPECT_EQ(Screen()->GetGamePhase(), GameScreen::GamePhase_Play);
  EXPECT_TRUE(Screen()->GetRewardBoxes().empty());
}

}  // namespace
}  // namespace duel_test
