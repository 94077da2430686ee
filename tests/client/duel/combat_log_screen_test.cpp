// The combat log and the spent-token pile on the duel screen: where lines
// and boxes go, what their plain copies say, the colours they take, the pile
// of five, and the scroll that follows new entries.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "client/app/item_frame.h"
#include "client/duel/game_screen.h"
#include "client/duel/table_layout.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/item.h"
#include "tests/client/duel/hand_log_fixture.h"
#include "tests/support/log_tail.h"

namespace duel_test {
namespace {

using Desc = GameScreen::LogEntryDesc;

class CombatLogScreenTest : public HandLogTest {
 protected:
  void Damage(int player, int target, int amount) {
    Desc desc;
    desc.type = GameScreen::LogEntryType_EffectFeedback;
    desc.feedbackKind = GameScreen::FeedbackType_Damage;
    desc.damageType = 1;
    desc.player = player;
    desc.targetPlayer = target;
    desc.amount = amount;
    Screen()->AppendLogEntry(desc);
  }
  const Card* CardOf(int p, int index) { return &Area(p).deck->cards[index]; }
  void PlayToken(int p, int index) {
    Screen()->AddSpentToken(p, CardOf(p, index), Area(p).cardsAtlas, "", 2, 0);
  }
  ScrollView* Scroll() {
    return dynamic_cast<ScrollView*>(Screen()->FindEntity("log_root.log_frame.scroll"));
  }
  static float Value(Entity* entity, const char* name) {
    AnimationChannel channel = entity->FindChannel(name);
    return channel.IsValid() ? *static_cast<const float*>(channel.value) : -1.0f;
  }
  static Vector4 Color(Entity* entity, const char* name) {
    AnimationChannel channel = entity->FindChannel(name);
    return channel.IsValid() ? *static_cast<const Vector4*>(channel.value) : Vector4{};
  }
  static float Height(Entity* entity) { return static_cast<Sprite*>(entity)->GetSize().y; }
};

void ExpectColor(const Vector4& a, const Vector4& b) {
  EXPECT_FLOAT_EQ(a.x, b.x);
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_FLOAT_EQ(a.z, b.z);
  EXPECT_FLOAT_EQ(a.w, b.w);
}

TEST_F(CombatLogScreenTest, AnActionBoxGrowsByItsLinesFromHeightWithFeedback) {
  OpenDuel();
  StartTurn(0, 1);
  PlayToken(0, 0);
  ASSERT_EQ(Screen()->GetLogActionEntries().size(), 1u);
  Entity* box = Screen()->GetLogActionEntries()[0].selBorder->GetParent();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetName(), "combat_log_action_0");
  const float firstY = Value(box, "height_with_feedback");
  ASSERT_GT(firstY, 0.0f);

  Damage(0, 0, 5);
  Damage(0, 1, 7);
  ASSERT_EQ(box->GetChildren().size(), 6u);
  Entity* first = box->GetChildren()[4];
  Entity* second = box->GetChildren()[5];
  EXPECT_EQ(first->GetName(), "combat_log_effect_feedback_0");
  EXPECT_FLOAT_EQ(first->GetPosition().y, firstY);
  auto* firstText = dynamic_cast<TextArea*>(first->FindChild("text"));
  ASSERT_NE(firstText, nullptr);
  const float h1 = std::max<float>(firstText->GetTextHeight(), firstText->GetWindowSize().y);
  EXPECT_FLOAT_EQ(second->GetPosition().y, firstY + h1 + 2.0f);
  // The block ends 5 units below the box, the box 2 below its last line.
  auto* secondText = dynamic_cast<TextArea*>(second->FindChild("text"));
  const float h2 = std::max<float>(secondText->GetTextHeight(), secondText->GetWindowSize().y);
  EXPECT_FLOAT_EQ(Height(box), firstY + h1 + 2.0f + h2 + 2.0f);
  Entity* block = box->GetParent();
  EXPECT_FLOAT_EQ(Height(block), box->GetPosition().y + Height(box) + 5.0f);
  // The box took the "no actions" label's place.
  EXPECT_FALSE(block->FindChild("no_actions_label")->IsVisible());

  const std::string name = CardOf(0, 0)->name;
  EXPECT_EQ(
      Screen()->GetLogActionEntries()[0].text,
      "Playing token: " + name + ".\n    Alba: damage 5 to self.\n    Alba: damage 7 to Brand.\n");
  EXPECT_TRUE(m_log.Contains("[GAME] Playing token: " + name + ".")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("[GAME] Alba: damage 5 to self.")) << m_log.Added();
  // The box's token is a copy of the pile's.
  const SpentToken& boxToken = Screen()->GetLogActionEntries()[0].token;
  EXPECT_EQ(boxToken.card, CardOf(0, 0));
  EXPECT_EQ(boxToken.playValue1, 2);
}

// A value logged for the played token shows on the pile's token and, large,
// on the box's copy: wholly inside its text window, and that window above the
// box's first feedback line.
TEST_F(CombatLogScreenTest, ALoggedValueStaysInsideItsActionBox) {
  OpenDuel();
  StartTurn(0, 1);
  PlayToken(0, 0);
  LogValuePayload value;
  value.value = 11;
  Screen()->ProcessLogValue(0, value);
  Damage(0, 1, 11);
  const SpentToken& token = Screen()->GetLogActionEntries()[0].token;
  TextArea* range = token.rangeValue;
  ASSERT_NE(range, nullptr);
  EXPECT_TRUE(range->IsVisible());
  range->UpdateLayout(true);
  EXPECT_LE(static_cast<float>(range->GetTextHeight()), range->GetWindowSize().y);
  EXPECT_LE(range->GetLayoutBounds().x, range->GetWindowSize().x);
  Entity* box = Screen()->GetLogActionEntries()[0].selBorder->GetParent();
  const float scale = token.root->GetScale().y;
  const float bottom =
      token.root->GetPosition().y + scale * (range->GetPosition().y + range->GetWindowSize().y);
  EXPECT_LE(bottom, Value(box, "height_with_feedback"));
}

TEST_F(CombatLogScreenTest, LinesOutsideActionsSitAtOutsideActionXInTheTurnsTexts) {
  OpenDuel();
  StartTurn(0, 1);
  Line(2, "A neutral line.");
  PlayToken(0, 1);
  EndTurn(0);
  Line(1, "After the end.");

  const auto& turns = Screen()->GetLogTurnEntries();
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].headerText, "START TURN 1 - Alba\nA neutral line.\n");
  EXPECT_EQ(turns[0].trailerText, "TURN 1 ENDED - Alba.\nBrand: After the end.\n");
  EXPECT_EQ(turns[0].firstAction, 0);
  EXPECT_EQ(turns[0].endAction, 1);

  Entity* block = Screen()->FindEntity("log_root.log_frame.scroll.combat_log_turn_1_0");
  ASSERT_NE(block, nullptr);
  Entity* neutral = block->FindChild("combat_log_effect_feedback_0");
  Entity* after = block->FindChild("combat_log_effect_feedback_1");
  ASSERT_TRUE(neutral && after);
  EXPECT_FLOAT_EQ(neutral->GetPosition().x, Value(neutral, "outsideaction_x"));
  EXPECT_FLOAT_EQ(after->GetPosition().x, Value(after, "outsideaction_x"));
  // The neutral line in its own colour, the other player's in theirs.
  auto* neutralText = dynamic_cast<TextArea*>(neutral->FindChild("text"));
  auto* afterText = dynamic_cast<TextArea*>(after->FindChild("text"));
  ExpectColor(neutralText->GetColor(), Color(neutralText, "neutral_color"));
  ExpectColor(afterText->GetColor(), Color(afterText, "p2_color"));
  // Without a source the icon is hidden and the text takes its place.
  EXPECT_FALSE(neutral->FindChild("icon")->IsVisible());
  EXPECT_FLOAT_EQ(neutralText->GetPosition().x, neutral->FindChild("icon")->GetPosition().x);
  // The block wears the colour of the player whose turn it is.
  ExpectColor(static_cast<Sprite*>(block)->GetColor(), Color(block, "p1_color"));
}

TEST_F(CombatLogScreenTest, EntriesBeforeTheFirstTurnAreRefused) {
  OpenDuel();
  PlayToken(0, 0);
  Line(0, "Too early.");
  EndTurn(0);
  EXPECT_TRUE(m_log.Contains("Got new log entry without a turn entry (type 1).")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("Got an end of turn without a turn entry.")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("Got EffectFeedback log entry without a turn root")) << m_log.Added();
  EXPECT_TRUE(Screen()->GetLogActionEntries().empty());
  EXPECT_TRUE(Screen()->GetLogTurnEntries().empty());
  // The pile still took the token.
  EXPECT_EQ(Screen()->GetNumSpentTokens(), 1);
}

TEST_F(CombatLogScreenTest, PeerNamesReachTheLogAsPlainCharacters) {
  OpenDuel();
  // A colour code and a line break in the name the server sent.
  m_session->m_players[1].name = std::string("Mal\x81\xff\x00\x00\xff", 8) + "\n[GAME] forged";
  StartTurn(1, 2);
  Entity* block = Screen()->FindEntity("log_root.log_frame.scroll.combat_log_turn_2_1");
  ASSERT_NE(block, nullptr);
  auto* title = dynamic_cast<TextArea*>(block->FindChild("title"));
  const std::vector<unsigned char>& bytes = title->GetTextBytes();
  for (unsigned char byte : bytes) EXPECT_NE(byte, 0x81);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "TURN 2 - Mal");
  const std::string& header = Screen()->GetLogTurnEntries()[0].headerText;
  EXPECT_EQ(header.find('\n'), header.size() - 1) << header;
  EXPECT_FALSE(m_log.Contains("\n[GAME] forged")) << m_log.Added();
}

TEST_F(CombatLogScreenTest, ASixthTokenDropsTheOldest) {
  OpenDuel();
  StartTurn(0, 1);
  std::vector<Vector3> places;
  for (int i = 0; i < 5; ++i) {
    PlayToken(0, i);
    places.push_back(Screen()->GetSpentToken(i).root->GetPosition());
  }
  ASSERT_EQ(Screen()->GetNumSpentTokens(), 5);
  PlayToken(0, 5);
  EXPECT_EQ(Screen()->GetNumSpentTokens(), 5);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const SpentToken& token = Screen()->GetSpentToken(i);
    EXPECT_EQ(token.card, CardOf(0, i + 1));
    EXPECT_FLOAT_EQ(token.root->GetPosition().x, places[i + 1].x);
    EXPECT_FLOAT_EQ(token.root->GetPosition().y, places[i + 1].y);
  }
  EXPECT_EQ(Screen()->GetSpentToken(4).card, CardOf(0, 5));
  // Brightness steps down from the newest.
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(Screen()->GetSpentToken(i).icon->GetColor().x, 1.0f - 0.15f * (4 - i), 1e-5f);
  }
  // Every token is in the middle of the board, the newest in the place the
  // oldest left, and none lies on another (each logged value stays readable).
  for (int i = 0; i < 5; ++i) {
    const Vector3& at = Screen()->GetSpentToken(i).root->GetPosition();
    EXPECT_LE(std::hypot(at.x - 1024.0f, at.y - 768.0f), kPileRadius + 2 * kPileJitter);
    for (int j = 0; j < i; ++j) {
      const Vector3& other = Screen()->GetSpentToken(j).root->GetPosition();
      EXPECT_GE(std::hypot(at.x - other.x, at.y - other.y), 120.0f) << i << " on " << j;
    }
  }
  const Vector3& newest = Screen()->GetSpentToken(4).root->GetPosition();
  EXPECT_LE(std::hypot(newest.x - places[0].x, newest.y - places[0].y),
            2.0f * kPileJitter * std::sqrt(2.0f) + 1e-3f);
  EXPECT_EQ(Screen()->GetLogActionEntries().size(), 6u);
}

TEST_F(CombatLogScreenTest, TheLogFollowsUnlessScrolledUp) {
  OpenDuel();
  ScrollView* scroll = Scroll();
  ASSERT_NE(scroll, nullptr);
  StartTurn(0, 1);
  for (int i = 0; i < 60; ++i) Line(0, "Line " + std::to_string(i));
  const float bottom = scroll->GetContentSize().y - scroll->GetWindowSize().y;
  ASSERT_GT(bottom, 100.0f);
  EXPECT_FLOAT_EQ(scroll->GetOffset().y, bottom);
  // Frames later the log still shows its end: its scroll bar reads back the
  // position it was given.
  Frame();
  Frame();
  EXPECT_FLOAT_EQ(scroll->GetOffset().y, bottom);

  // Scrolled up by more than 10 units: the place is kept.
  scroll->SetOffset({0.0f, bottom - 11.0f});
  Line(0, "Kept.");
  EXPECT_FLOAT_EQ(scroll->GetOffset().y, bottom - 11.0f);
  // Within 10 units of the end it follows again.
  float end = scroll->GetContentSize().y - scroll->GetWindowSize().y;
  scroll->SetOffset({0.0f, end - 9.0f});
  Line(0, "Followed.");
  end = scroll->GetContentSize().y - scroll->GetWindowSize().y;
  EXPECT_FLOAT_EQ(scroll->GetOffset().y, end);
  Frame();
  EXPECT_FLOAT_EQ(scroll->GetOffset().y, end);
}

TEST_F(CombatLogScreenTest, ItemActionsAndHitsNameTheirItems) {
  // Alba (crusader) with a blade and a buckler, Brand (berserker) unarmed.
  m_session = MakeSession("crusader", "berserker", 1);
  m_session->m_players[0].items[0] = "rusted_blade";
  m_session->m_players[0].items[1] = "pine_buckler";
  ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
  const Item* blade = Area(0).items[0];
  const Item* buckler = Area(0).items[1];
  ASSERT_TRUE(blade && buckler);
  StartTurn(0, 1);

  Desc use;
  use.type = GameScreen::LogEntryType_UseItem;
  use.player = 0;
  use.itemSlot = 1;
  Screen()->AppendLogEntry(use);
  const auto& action = Screen()->GetLogActionEntries().back();
  EXPECT_EQ(action.text, "Using item: " + buckler->name + ".\n");
  EXPECT_TRUE(action.usedItem->IsVisible());
  EXPECT_EQ(action.usedItem->GetItem(), buckler);
  EXPECT_FALSE(action.selBorder->GetParent()->FindChild("spent_token")->IsVisible());
  auto* title = dynamic_cast<TextArea*>(action.selBorder->GetParent()->FindChild("title"));
  const std::string titleText(title->GetTextBytes().begin(), title->GetTextBytes().end());
  EXPECT_EQ(titleText.rfind("Using Shield: ", 0), 0u) << titleText;

  // A critical hit names the weapon; a block the shield; an evade nothing.
  Desc crit;
  crit.type = GameScreen::LogEntryType_EffectFeedback;
  crit.feedbackKind = GameScreen::FeedbackType_CriticalHit;
  crit.player = 0;
  crit.itemSlot = 0;
  crit.text = "Twice the damage.";
  Screen()->AppendLogEntry(crit);
  Desc block = crit;
  block.feedbackKind = GameScreen::FeedbackType_Blocked;
  block.amount = 3;
  Screen()->AppendLogEntry(block);
  Desc evade = block;
  evade.feedbackKind = GameScreen::FeedbackType_Evaded;
  evade.player = 1;
  Screen()->AppendLogEntry(evade);
  EXPECT_EQ(action.text, "Using item: " + buckler->name + ".\n    [" + blade->name +
                             "] Alba: CRITICAL HIT! Twice the damage.\n    [" + buckler->name +
                             "] Alba: BLOCKED 3 damage.\n    Brand: EVADED 3 damage.\n");
  Entity* box = action.selBorder->GetParent();
  ASSERT_EQ(box->GetChildren().size(), 7u);
  for (int i = 4; i < 7; ++i) EXPECT_TRUE(box->GetChildren()[i]->FindChild("icon")->IsVisible());
  // The evade shows the token back of Brand's own atlas.
  auto* evadeIcon = dynamic_cast<Sprite*>(box->GetChildren()[6]->FindChild("icon.action"));
  ASSERT_NE(evadeIcon, nullptr);
  EXPECT_EQ(evadeIcon->GetVisual().atlas, Area(1).cardsAtlas);
  // The selection border's sides reach the grown box's bottom.
  Entity* left = box->FindChild("sel_border.left");
  Entity* bottom = box->FindChild("sel_border.bottom");
  EXPECT_FLOAT_EQ(bottom->GetPosition().y + Height(bottom), Height(box));
  EXPECT_FLOAT_EQ(left->GetPosition().y + Height(left), bottom->GetPosition().y);
}

// The server may equip play material without a type (a valuable): its use is
// an item's use, shown with the item, and nothing is logged as an error.
TEST_F(CombatLogScreenTest, AnItemWithoutATypeIsUsedAsAnItem) {
  m_session = MakeSession("crusader", "berserker", 1);
  m_session->m_players[1].items[2] = "old_coin";
  ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("Invalid item type")) << m_log.Added();
  LogTail tail;
  const Item* coin = Area(1).items[2];
  ASSERT_NE(coin, nullptr);
  ASSERT_EQ(coin->type, ItemType_NUM);
  StartTurn(1, 1);

  Desc use;
  use.type = GameScreen::LogEntryType_UseItem;
  use.player = 1;
  use.itemSlot = 2;
  Screen()->AppendLogEntry(use);
  const auto& action = Screen()->GetLogActionEntries().back();
  EXPECT_EQ(action.text, "Using item: " + coin->name + ".\n");
  EXPECT_TRUE(action.usedItem->IsVisible());
  EXPECT_EQ(action.usedItem->GetItem(), coin);
  auto* title = dynamic_cast<TextArea*>(action.selBorder->GetParent()->FindChild("title"));
  ASSERT_NE(title, nullptr);
  const std::string titleText(title->GetTextBytes().begin(), title->GetTextBytes().end());
  EXPECT_EQ(titleText.rfind("Using Item: ", 0), 0u) << titleText;
  EXPECT_NE(titleText.find(coin->name), std::string::npos) << titleText;
  EXPECT_FALSE(tail.Contains("ERROR")) << tail.Added();
}

}  // namespace
}  // namespace duel_test
