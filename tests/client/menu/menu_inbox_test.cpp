// The inbox against the web API peer: message texts with inline items and
// their touch areas, NEXT and CLOSE, and a refused read report.
#include "client/menu/menu_inbox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/app/popup.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

class MenuInboxTest : public MenuTest {
 protected:
  // Ada signs in with these messages, none read.
  void SignIn(const std::vector<std::string>& bodies) {
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "pw-ada-1";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    nlohmann::json messages = nlohmann::json::array();
    for (size_t i = 0; i < bodies.size(); ++i) {
      messages.push_back({{"msgID", 100 + i},
                          {"subject", "News " + std::to_string(i)},
                          {"body", bodies[i]},
                          {"date", "2026-12-20T10:00:00"}});
    }
    ada.extraPlayerData = {{"messages", messages}, {"lastReadMessageID", 0}};
    m_peer.AddAccount(ada);
    m_keyring.secrets["ada@example.org"] = "pw-ada-1";
    StartMenu({{"email", "ada@example.org"}});
    ASSERT_TRUE(Settle());
    Frame();
  }
  MenuInbox& Inbox() { return Menu()->Inbox(); }
  std::string Text() { return TextOf(Inbox().GetPopup().GetTextArea()); }
  std::string ButtonLabel() { return TextOf(Inbox().GetPopup().GetButton(0)->GetLabel()); }
  // The image codes of the text as (slot, height) pairs.
  std::vector<std::pair<std::string, int>> Images(const std::string& text) {
    std::vector<std::pair<std::string, int>> images;
    for (size_t at = text.find("items/"); at != std::string::npos;
         at = text.find("items/", at + 1)) {
      size_t end = at + 6;
      while (end < text.size() &&
             (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
      images.emplace_back(text.substr(at + 6, end - at - 6), 0);
    }
    return images;
  }
};

// The message says when it was sent, on one line under its subject.
TEST_F(MenuInboxTest, TheMessageShowsItsDateUnderTheSubject) {
  SignIn({"Hello."});
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Messages));
  const std::string text = Text();
  const size_t subject = text.find("News 0"), date = text.find("20 Dec 2026 "),
               body = text.find("Hello.");
  ASSERT_NE(date, std::string::npos) << text;
  EXPECT_LT(subject, date);
  EXPECT_LT(date, body);
  EXPECT_EQ(text.find("20 Dec 2026\n"), std::string::npos);
}

// A message stands in the middle of the window: its four corners alike,
// also for the next one, reached by a click on "NEXT".
TEST_F(MenuInboxTest, EveryMessageIsFramedByFourLikeCorners) {
  SignIn({"Hello.", "Again."});
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Messages));
  EXPECT_EQ(Inbox().GetPopup().GetLargeCorner(), -1);
  ASSERT_EQ(ButtonLabel(), "NEXT");
  ClickAt(MiddleOf(Inbox().GetPopup().GetButton(0)->GetSprite()));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_NE(Text().find("Again."), std::string::npos) << Text();
  EXPECT_EQ(Inbox().GetPopup().GetLargeCorner(), -1);
}

// The subject is a title like the account forms': their face and gold in
// bold; the body and NEXT are as large as the rest of the menu's text.
TEST_F(MenuInboxTest, TheSubjectLooksLikeTheOtherTitlesAndNextIsLarge) {
  SignIn({"Hello.", "Again."});
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Messages));
  auto* formTitle = dynamic_cast<TextArea*>(
      Menu()->GetAccountBox().registerGrp->FindChild("title"));
  ASSERT_NE(formTitle, nullptr);
  TextArea* text = Inbox().GetPopup().GetTextArea();
  EXPECT_EQ(text->GetFontFamily(), formTitle->GetFontFamily());
  EXPECT_GE(text->GetFontSize(), 32u);
  const Vector4 gold = formTitle->GetColor();
  const std::string colour = {'\x81', static_cast<char>(gold.x * 255.0f),
                              static_cast<char>(gold.y * 255.0f),
                              static_cast<char>(gold.z * 255.0f), '\xff'};
  const std::string bold = {'\x83', '\x01'};
  const std::string shown = Text();
  const size_t subject = shown.find("News 0");
  ASSERT_NE(subject, std::string::npos);
  EXPECT_LT(shown.find(colour), subject);
  EXPECT_LT(shown.find(bold), subject);
  Button* next = Inbox().GetPopup().GetButton(0);
  EXPECT_EQ(ButtonLabel(), "NEXT");
  EXPECT_GE(next->GetLabel()->GetFontSize(), 36u);
  // The label keeps a margin inside its button.
  EXPECT_LE(LabelWidth(next), next->GetSprite()->GetSize().x * 0.8f);
  ClickAt(MiddleOf(next->GetSprite()));
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(ButtonLabel(), "CLOSE");
}

TEST_F(MenuInboxTest, AnItemTagShowsAHalfSizePictureWithItsTouchArea) {
  SignIn({R"(first text [item id="ember_axe" height=79] second text [x] end)"});
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Messages));
  Frame();
  ReadFrame("inbox_message");
  const std::string text = Text();
  EXPECT_NE(text.find("first text "), std::string::npos);
  EXPECT_NE(text.find(" second text [x] end"), std::string::npos);
  const auto images = Images(text);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].first, "item_background");
  EXPECT_EQ(images[1].first, "ember_axe");
  EXPECT_EQ(images[2].first, "item_ring");
  EXPECT_EQ(Inbox().GetItemIDs(), std::vector<std::string>{"ember_axe"});
  auto* area = dynamic_cast<Sprite*>(Inbox().GetTouchArea(0));
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->IsVisible());
  EXPECT_EQ(area->GetSize().x, 79.0f);
  EXPECT_EQ(area->GetSize().y, 79.0f);
  EXPECT_FALSE(Inbox().GetTouchArea(1)->IsVisible());
  EXPECT_EQ(ButtonLabel(), "CLOSE");
}

// A message is plain text with item tags: an escape of the server's ("\87"
// was a size code) shows as its characters, a tag naming an atlas slot that is
// no item stays text, and an item's size and move are clamped to the popup.
TEST_F(MenuInboxTest, ServerMarkupCannotRestyleOrGrowThePopup) {
  SignIn(
      {"raw \\87\\7f escaped [item id=\"player_gold_icon\"] "
       "[item id=\"ember_axe\" height=99999 y_ofs=-99999]"});
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Messages));
  const std::string text = Text();
  // The subject's and the date's own size codes are the only ones.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\x87'), 2);
  EXPECT_NE(text.find("raw \\87\\7f escaped"), std::string::npos);
  EXPECT_NE(text.find("[item id=\"player_gold_icon\"]"), std::string::npos);
  const auto images = Images(text);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[1].first, "ember_axe");
  EXPECT_EQ(Inbox().GetItemIDs(), std::vector<std::string>{"ember_axe"});
  auto* area = dynamic_cast<Sprite*>(Inbox().GetTouchArea(0));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->GetSize().x, 316.0f);
}

TEST(MenuInboxTagTest, TagsAndTheirAttributes) {
  MenuInbox::Tag tag;
  ASSERT_TRUE(MenuInbox::ParseTag(R"(item id="a b" height=79 y_ofs=-4 glow)", &tag));
  EXPECT_EQ(tag.name, "item");
  EXPECT_EQ(std::get<std::string>(tag.attributes["id"]), "a b");
  EXPECT_EQ(std::get<int64_t>(tag.attributes["height"]), 79);
  EXPECT_EQ(std::get<int64_t>(tag.attributes["y_ofs"]), -4);
  EXPECT_TRUE(std::get<bool>(tag.attributes["glow"]));
  EXPECT_FALSE(MenuInbox::ParseTag(R"(item height=tall)", &tag));
  EXPECT_FALSE(MenuInbox::ParseTag("", &tag));
}

TEST_F(MenuInboxTest, TheEleventhAreaShowsTheEleventhItem) {
  const char* items[] = {"rusted_blade", "steel_sword",  "cutlass",   "knights_longsword",
                         "ember_axe",    "thorn_dagger", "moon_orb",  "pine_buckler",
                         "iron_tower",   "lucky_bone",   "salt_charm"};
  std::string body;
  for (const char* id : items) body += std::string("[item id=\"") + id + "\" height=60] ";
  SignIn({body});
  ASSERT_EQ(Inbox().GetItemIDs().size(), 11u);
  ASSERT_TRUE(Inbox().GetTouchArea(10)->IsVisible());
  Menu()->EnqueueMessage("SCENE", "message_item_touched", "",
                         Inbox().GetTouchArea(10)->GetFullName().c_str());
  Frame();
  ASSERT_TRUE(Inbox().GetTooltip().IsVisible());
  EXPECT_NE(TextOf(Inbox().GetTooltip().GetTextArea()).find("Salt Charm"), std::string::npos);
  Post("message_item_released");
  EXPECT_FALSE(Inbox().GetTooltip().IsVisible());
}

// An item of a message shows its tooltip while it is held, and while the
// mouse rests on it; either way it goes when let go or left.
TEST_F(MenuInboxTest, AnItemShowsItsTooltipWhileHeldOrHovered) {
  SignIn({"[item id=\"ember_axe\" height=60] and [item id=\"salt_charm\" height=60]"});
  ASSERT_EQ(Inbox().GetItemIDs().size(), 2u);
  auto* area = dynamic_cast<Sprite*>(Inbox().GetTouchArea(1));
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->IsVisible());
  const Vector2 at = MiddleOf(area);
  Popup& tooltip = Inbox().GetTooltip();
  auto shows = [&] {
    return tooltip.IsVisible() &&
           TextOf(tooltip.GetTextArea()).find("Salt Charm") != std::string::npos;
  };

  m_app->CursorButtonPressed(1, at.x, at.y, 0);
  Frame();
  EXPECT_TRUE(shows());
  m_app->CursorButtonReleased(1, at.x, at.y, 0);
  Frame();
  Frame();
  EXPECT_FALSE(tooltip.IsVisible());

  m_app->CursorMoved(1, at.x + 2, at.y + 2, false);
  Frame(0.2f);
  Frame(0.2f);
  EXPECT_FALSE(tooltip.IsVisible()) << "before the delay";
  Frame(0.4f);
  EXPECT_TRUE(shows());
  m_app->CursorMoved(1, 4, 4, false);
  Frame();
  EXPECT_FALSE(tooltip.IsVisible());
}

TEST_F(MenuInboxTest, NextReportsTheReadMessageAndARefusalKeepsIt) {
  SignIn({"one", "two"});
  EXPECT_EQ(ButtonLabel(), "NEXT");
  EXPECT_NE(Text().find("one"), std::string::npos);
  m_peer.Script("setLastReadMessage", {200, R"({"status":"serverError"})", 0});
  Post("next_message");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(Menu()->GetFirstUnreadMessageIndex(), 0);
  Post("dismiss_connection_error");
  m_peer.ClearScript("setLastReadMessage");
  Post("next_message");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(Menu()->GetFirstUnreadMessageIndex(), 1);
  EXPECT_NE(Text().find("two"), std::string::npos);
  EXPECT_EQ(ButtonLabel(), "CLOSE");
  Post("next_message");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Messages));
  nlohmann::json last;
  for (const WebApiPeerRequest& request : m_peer.Requests()) {
    if (request.method == "setLastReadMessage") last = nlohmann::json::parse(request.body);
  }
  EXPECT_EQ(last["lastReadID"], 101);
}

}  // namespace
}  // namespace menu_test
