// The lobby chat panel: its lines and colours, the unread mark and sounds,
// how the scroll content grows, docking and sliding, and what it draws.
#include "client/app/chat_widget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/stand_in_screen.h"
#include "client/sessions/lobby_info.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "tests/client/app/screens/app_fixture.h"

namespace client_test {
namespace {

std::string SoundState(ChatWidget* chat) {
  EntityState* state = chat->GetSound()->GetCurrentState();
  return state ? state->GetName() : "";
}

class ChatWidgetTest : public ClientAppTest {
 protected:
  void SetUp() override {
    ClientAppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartApp();
    m_app->makeMenu = [this] { return m_scene = new StandInScreen("chat_gallery.xml", nullptr); };
    ReachFirstScreen();
    ASSERT_NE(m_scene, nullptr);
    chat = dynamic_cast<ChatWidget*>(m_scene->FindEntity("chat_widget"));
    ASSERT_NE(chat, nullptr);
    chat->SetDockPosition({0, 300});
    lobby.localIndex = 1;
    lobby.playerNames[0] = "Ann";
    lobby.playerNames[1] = "Bob";
  }
  // Silences the sound entity so that the next sound is seen.
  void Quiet() { chat->GetSound()->EnterState("idle", true); }
  void Line(uint32_t sender, const std::string& text) {
    lobby.AddPlayerMessage(sender, text);
    chat->SetMessages(lobby);
  }
  std::vector<uint8_t> Draw(const char* name) {
    for (int i = 0; i < 30; ++i) Frame();
    return ReadFrame(name);
  }

  StandInScreen* m_scene = nullptr;
  ChatWidget* chat = nullptr;
  LobbyInfo lobby;
};

TEST_F(ChatWidgetTest, LoadsHiddenAndDocksPastTheBackgroundWidth) {
  EXPECT_FALSE(chat->IsShown());
  EXPECT_FALSE(chat->GetContainer()->IsVisible());
  EXPECT_FALSE(chat->GetExclamation()->IsVisible());
  EXPECT_TRUE(chat->GetTextArea()->GetVerticalAutoSize());
  // Background 640 wide: hidden 645 units left of the dock, the tab 40 past it.
  EXPECT_FLOAT_EQ(chat->GetPosition().x, -645.0f);
  EXPECT_FLOAT_EQ(chat->GetPosition().y, 300.0f);
  EXPECT_FLOAT_EQ(chat->GetChatTab()->GetPosition().x, 685.0f);
  const float hiddenTabY = chat->GetChatTab()->GetPosition().y;

  chat->Show(true, false);
  EXPECT_FLOAT_EQ(chat->GetPosition().x, 0.0f);
  EXPECT_TRUE(chat->GetContainer()->IsVisible());
  // Shown, the tab lies in the panel's top-right corner, above the lines;
  // hidden again, it stands past the panel's right edge once more.
  auto* tab = dynamic_cast<Button*>(chat->GetChatTab());
  ASSERT_NE(tab, nullptr);
  const Vector3 at = tab->GetPosition();
  const Vector2 size = tab->GetSprite()->GetSize();
  EXPECT_GE(at.x, 0.0f);
  EXPECT_LE(at.x + size.x, 640.0f);
  EXPECT_GE(at.y, 0.0f);
  EXPECT_LE(at.y + size.y, chat->GetScrollView()->GetPosition().y);
  chat->SetDockPosition({20, 310});
  EXPECT_FLOAT_EQ(chat->GetPosition().x, 20.0f);
  chat->Show(false, false);
  EXPECT_FLOAT_EQ(chat->GetPosition().x, 20.0f - 645.0f);
  EXPECT_FALSE(chat->GetContainer()->IsVisible());
  EXPECT_FLOAT_EQ(chat->GetChatTab()->GetPosition().x, 685.0f);
  EXPECT_FLOAT_EQ(chat->GetChatTab()->GetPosition().y, hiddenTabY);
}

TEST_F(ChatWidgetTest, UnreadMarkAndSounds) {
  // Two lines while hidden: one notification, one mark.
  Line(0, "hello");
  EXPECT_EQ(SoundState(chat), "notification");
  EXPECT_TRUE(chat->GetExclamation()->IsVisible());
  EXPECT_TRUE(chat->IsNotified());
  EXPECT_FALSE(lobby.unread);
  Quiet();
  Line(0, "anyone?");
  EXPECT_EQ(SoundState(chat), "idle");
  EXPECT_TRUE(chat->GetExclamation()->IsVisible());

  // Showing puts the lines in view and takes the mark down, and so does
  // hiding; either re-arms it for the next line while hidden.
  chat->Show(true, false);
  EXPECT_FALSE(chat->GetExclamation()->IsVisible());
  EXPECT_FALSE(chat->IsNotified());
  chat->Show(false, false);
  EXPECT_FALSE(chat->GetExclamation()->IsVisible());
  EXPECT_FALSE(chat->IsNotified());
  Line(0, "again");
  EXPECT_EQ(SoundState(chat), "notification");
  EXPECT_TRUE(chat->GetExclamation()->IsVisible());

  // A line while shown plays "message" and takes the mark down.
  chat->Show(true, false);
  Quiet();
  Line(1, "here");
  EXPECT_EQ(SoundState(chat), "message");
  EXPECT_FALSE(chat->GetExclamation()->IsVisible());
  EXPECT_FALSE(chat->IsNotified());

  // Without the unread flag nothing sounds.
  Quiet();
  chat->SetMessages(lobby);
  EXPECT_EQ(SoundState(chat), "idle");
}

TEST_F(ChatWidgetTest, LinesTakeTheSendersColours) {
  lobby.AddSystemMessage("Bob joined.");
  lobby.AddPlayerMessage(1, "mine");
  lobby.AddPlayerMessage(0, "theirs");
  chat->SetMessages(lobby);
  const std::vector<ChatLine>& lines = chat->GetLines();
  ASSERT_EQ(lines.size(), 3u);
  struct Case {
    std::string first, second;
    Vector4 colour;
  };
  const Case cases[] = {
      {"Bob joined.\n", "", {128, 128, 128, 255}},
      {"Bob: ", "mine\n", {255, 255, 0, 255}},
      {"Ann: ", "theirs\n", {255, 0, 255, 255}},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(lines[i].parts.size(), 2u);
    EXPECT_EQ(lines[i].parts[0], cases[i].first);
    EXPECT_EQ(lines[i].parts[1], cases[i].second);
    EXPECT_EQ(lines[i].colours[0].x, cases[i].colour.x);
    EXPECT_EQ(lines[i].colours[0].y, cases[i].colour.y);
    EXPECT_EQ(lines[i].colours[0].z, cases[i].colour.z);
    if (i > 0) {
      EXPECT_EQ(lines[i].colours[1].z, 212.0f);
    }
  }
  // The text carries each part between a colour code and its reset.
  const std::vector<unsigned char>& bytes = chat->GetTextArea()->GetTextBytes();
  const std::string text(bytes.begin(), bytes.end());
  TextAreaBuffer expected;
  expected.AppendCode(TextEscape_Color, 255, 255, 0, 255);
  expected.Append("Bob: ");
  expected.AppendCode(TextEscape_ResetColor);
  EXPECT_NE(text.find(std::string(expected.bytes.begin(), expected.bytes.end())),
            std::string::npos);
}

TEST_F(ChatWidgetTest, ContentGrowsByTheExcessAndNeverShrinks) {
  ScrollView* scroll = chat->GetScrollView();
  const Vector2 window = scroll->GetContentSize();
  for (int i = 0; i < 3; ++i) Line(0, "short");
  EXPECT_EQ(scroll->GetContentSize().y, window.y);
  EXPECT_EQ(scroll->GetOffset().y, 0.0f);

  for (int i = 0; i < 40; ++i) Line(i % 2, "a line long enough to fill the panel quickly");
  const float height = static_cast<float>(chat->GetTextArea()->GetTextHeight());
  ASSERT_GT(height, window.y);
  EXPECT_FLOAT_EQ(scroll->GetContentSize().y, height);
  EXPECT_FLOAT_EQ(scroll->GetOffset().y, height - window.y);

  // One more line moves the offset by exactly what the text grew.
  const Vector2 offset = scroll->GetOffset();
  Line(0, "one more");
  const float grown = static_cast<float>(chat->GetTextArea()->GetTextHeight()) - height;
  EXPECT_GT(grown, 0.0f);
  EXPECT_FLOAT_EQ(scroll->GetOffset().y, offset.y + grown);

  const Vector2 before = scroll->GetContentSize();
  chat->ClearMessages();
  EXPECT_TRUE(chat->GetLines().empty());
  EXPECT_EQ(scroll->GetContentSize().y, before.y);
}

// The text keeps the markup of the lines that stayed and rebuilds the rest:
// after appends, an edit in the middle, the seats swapping and a line gone,
// it is what the lines give when built anew.
TEST_F(ChatWidgetTest, ChangedLinesRebuildTheTextFromTheFirstChange) {
  auto markup = [this] {
    TextAreaBuffer expected;
    for (const ChatLine& line : chat->GetLines()) {
      for (size_t i = 0; i < line.parts.size(); ++i) {
        const Vector4& c = line.colours[i];
        expected.AppendCode(TextEscape_Color, static_cast<int>(c.x), static_cast<int>(c.y),
                            static_cast<int>(c.z), static_cast<int>(c.w));
        expected.Append(line.parts[i].c_str());
        expected.AppendCode(TextEscape_ResetColor);
      }
    }
    return expected.bytes;
  };
  struct Step {
    const char* name;
    void (*change)(LobbyInfo& lobby);
    size_t lines;
  };
  const Step steps[] = {
      {"appended",
       [](LobbyInfo& l) {
         l.AddSystemMessage("Ann joined.");
         for (int i = 0; i < 5; ++i) l.AddPlayerMessage(i % 2, "line " + std::to_string(i));
       },
       6},
      {"one more", [](LobbyInfo& l) { l.AddPlayerMessage(1, "one more"); }, 7},
      {"edited in the middle", [](LobbyInfo& l) { l.chat[2].text = "edited\n"; }, 7},
      {"seats swapped", [](LobbyInfo& l) { l.localIndex = 0; }, 7},
      {"the last one gone", [](LobbyInfo& l) { l.chat.pop_back(); }, 6},
      {"all gone", [](LobbyInfo& l) { l.chat.clear(); }, 0},
  };
  for (const Step& step : steps) {
    step.change(lobby);
    chat->SetMessages(lobby);
    ASSERT_EQ(chat->GetLines().size(), step.lines) << step.name;
    EXPECT_EQ(chat->GetTextArea()->GetTextBytes(), markup()) << step.name;
    EXPECT_FALSE(chat->GetTextArea()->IsLayoutDirty()) << step.name;
  }
  lobby.AddPlayerMessage(0, "after");
  chat->SetMessages(lobby);
  EXPECT_EQ(chat->GetLines()[0].colours[0].y, 255.0f);  // own name, yellow, since the swap
  EXPECT_EQ(chat->GetTextArea()->GetTextBytes(), markup());
}

// A line from the other player carrying colour, font and image codes, cut
// and whole, shows as plain characters: no code reaches the text area.
TEST_F(ChatWidgetTest, HostileLinesLeaveNoCode) {
  const std::string hostile = std::string("x\x81\xff\x00\x00\xff", 6) + "\x85\x01" +
                              "\x91menu_screen_atlas/secret\x91" + "\xc3";
  lobby.playerNames[0] = std::string("Ev\x81\x01\x02\x03\x04il");
  lobby.AddPlayerMessage(0, hostile);
  chat->SetMessages(lobby);
  const std::vector<unsigned char>& bytes = chat->GetTextArea()->GetTextBytes();
  // Only our own colour codes (0x81 + 4 bytes, 0x82) remain; skip them and
  // look for any other code byte (U+FFFD, EF BF BD, holds none).
  size_t colourCodes = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == TextEscape_Color) {
      ++colourCodes;
      i += 4;
      continue;
    }
    if (bytes[i] == TextEscape_ResetColor) continue;
    EXPECT_FALSE(bytes[i] >= 0x80 && bytes[i] <= 0x9f)
        << "code byte 0x" << std::hex << int(bytes[i]) << " at " << std::dec << i;
  }
  EXPECT_EQ(colourCodes, 2u);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("menu_screen_atlas/secret"), std::string::npos);
  EXPECT_NE(text.find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD in place of the codes
}

TEST_F(ChatWidgetTest, AnimatedShowSlidesInAndFocusesTheInput) {
  chat->Show(true, true);
  EXPECT_TRUE(chat->GetContainer()->IsVisible());
  ASSERT_TRUE(RunUntil([&] { return chat->GetPosition().x == 0.0f; }));
  // The show animation's end asks for the input focus; the screen would pass it.
  chat->SetInputFocus(true);
  EXPECT_EQ(m_scene->GetFocus(), chat->GetInputField());
  chat->Show(false, true);
  ASSERT_TRUE(RunUntil([&] { return chat->GetPosition().x == -645.0f; }));
  EXPECT_TRUE(chat->GetContainer()->IsVisible());  // until the hide animation says it ended
  chat->SetInputFocus(false);
  EXPECT_FALSE(chat->GetContainer()->IsVisible());
  EXPECT_EQ(m_scene->GetFocus(), nullptr);
}

TEST_F(ChatWidgetTest, PanelShownAgainstHiddenPixels) {
  // A probe inside the panel's background, left of the tab.
  const int probeX = 1280 / 2 - static_cast<int>(2048 * 720.0f / 1536.0f / 2) + 100;
  const int probeY = static_cast<int>((300 + 400) * 720.0f / 1536.0f);
  auto pixel = [&](const std::vector<uint8_t>& frame) {
    const uint8_t* p = &frame[(static_cast<size_t>(probeY) * kWindowWidth + probeX) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> hidden = pixel(Draw("chat_hidden"));
  chat->Show(true, false);
  const std::vector<int> shown = pixel(Draw("chat_shown"));
  // Hidden: the gallery's grey background (0.1, 0.1, 0.12); shown: the
  // panel's night blue (0.06, 0.07, 0.13).
  EXPECT_NEAR(hidden[0], 26, 3);
  EXPECT_NEAR(hidden[2], 31, 3);
  EXPECT_NEAR(shown[0], 16, 4);
  EXPECT_GT(shown[2], shown[0] + 10);
}

}  // namespace
}  // namespace client_test

namespace client_test {
namespace {

// What the player reads of the open panel, measured on the drawn frame of
// a 1280 x 720 window: a line (its sender's name and text), the text typed
// into the field, SEND and CHAT, their capitals at least 12 pixels high.
// The texts hold no letter that reaches below the line, so that the ink is
// a capital's height.
TEST_F(ChatWidgetTest, WhatThePlayerReadsIsDrawnTwelvePixelsHigh) {
  Line(0, "HELLO THERE");
  chat->Show(true, false);
  InputField* field = chat->GetInputField();
  m_scene->SetFocus(field);
  m_app->TextEntered("HI ANN");
  Draw("chat_legibility");
  ASSERT_EQ(field->GetText(), "HI ANN");
  auto* send = dynamic_cast<Button*>(chat->FindChild("container.send_button"));
  auto* tab = dynamic_cast<Button*>(chat->GetChatTab());
  ASSERT_TRUE(send && tab);
  const std::vector<TextArea*> texts = {chat->GetTextArea(), field->GetTextArea(), send->GetLabel(),
                                        tab->GetLabel()};
  const char* names[] = {"line", "typed", "SEND", "CHAT"};
  const std::vector<int> inks = InkHeights(texts);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_GE(static_cast<float>(inks[i]), kReadablePixels) << names[i];
    // Not cut by its box: most of the font size stands.
    EXPECT_GE(static_cast<float>(inks[i]), 0.65f * DrawnPixels(texts[i])) << names[i];
  }
}

}  // namespace
}  // namespace client_test
