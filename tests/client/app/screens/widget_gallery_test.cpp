// The game widgets in the gallery scene of "client.pak", drawn at 1280 x 720:
// what their code sets on their parts, and what the icon shader draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <regex>
#include <string>
#include <vector>

#include "client/app/bug_report.h"
#include "client/app/item_frame.h"
#include "client/app/item_text.h"
#include "client/app/perk_icon.h"
#include "client/app/perk_text.h"
#include "client/app/popup.h"
#include "client/app/stand_in_screen.h"
#include "client/duel/blazon.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/effect_text.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/filesystem/package.h"
#include "engine/render/text_area.h"
#include "engine/support/json.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/play_material_db.h"
#include "tests/client/app/screens/app_fixture.h"
#include "tests/client/markup_text.h"

namespace client_test {
namespace {

struct Rgb {
  int r, g, b;
};

// The picture is row by row with four bytes a pixel, so pixel (x, y) starts at byte (y * width +
// x) * 4; the fourth byte is left out. Nothing checks the range, so the point must lie inside the
// window.
Rgb PixelAt(const std::vector<uint8_t>& frame, int x, int y) {
  const uint8_t* p = &frame[(static_cast<size_t>(y) * kWindowWidth + x) * 4];
  return {p[0], p[1], p[2]};
}

// The window pixel of a logical point (2048 x 1536 fitted to the height, centred).
Rgb LogicalPixel(const std::vector<uint8_t>& frame, float x, float y) {
  // At 1280 x 720 the scale is 0.46875 and the fitted area is 960 pixels wide, which leaves 160 on
  // the left. Logical (384, 137) thus becomes pixel (340, 64), the fractions being cut off.
  float scale = 720.0f / 1536.0f;
  float left = (kWindowWidth - 2048.0f * scale) * 0.5f;
  return PixelAt(frame, static_cast<int>(left + x * scale), static_cast<int>(y * scale));
}

// The distance between the strongest and weakest channel: 0 for a pure grey of any lightness,
// large for a strong colour. The tests use it to tell greyed pictures from coloured ones.
int Spread(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
// The plain sum of the channels, from 0 for black to 765 for white.
int Brightness(Rgb c) { return c.r + c.g + c.b; }

class WidgetGalleryTest : public ClientAppTest {
 protected:
  // Must run before Frame() or any other lookup, as m_gallery stays null until the app builds its
  // menu.
  void OpenGallery() {
    StartApp();
    // The hook has to be in place before ReachFirstScreen(), which makes the app build the screen.
    // The assignment inside it both keeps the pointer for the test and hands the same screen to
    // the app.
    m_app->makeMenu = [this] {
      return m_gallery = new StandInScreen("widget_gallery.xml", nullptr);
    };
    ReachFirstScreen();
    ASSERT_NE(m_gallery, nullptr);
  }
  // Hides the base fixture's Frame(), which runs the app for a frame; that is why the tests write
  // ClientAppTest::Frame() when they want time to pass. Index 3 looks up "items.item_3". A missing
  // entity, or one of another type, is reported and comes back as null.
  ItemFrame* Frame(int index) {
    std::string path = "items.item_" + std::to_string(index);
    auto* frame = dynamic_cast<ItemFrame*>(m_gallery->FindEntity(path.c_str()));
    EXPECT_NE(frame, nullptr) << path;
    return frame;
  }
  // Reports an unknown id but still returns null, because a fatal assertion cannot be used in a
  // function that returns a value. Callers that read the item assert on the result themselves.
  const Item* FindItem(const char* id) {
    const Item* item = g_playMaterialDB.findItem(id);
    EXPECT_NE(item, nullptr) << id;
    return item;
  }
  // Runs the frames that let the states settle, then reads the picture.
  std::vector<uint8_t> Draw(const char* name) {
    for (int i = 0; i < 3; ++i) ClientAppTest::Frame();
    return ReadFrame(name);
  }
  // The logical centre of frame `index`'s top-left corner.
  static float FrameX(int index) { return 128.0f + 192.0f * index; }
  static constexpr float kFrameY = 128.0f;

  StandInScreen* m_gallery = nullptr;
};

TEST_F(WidgetGalleryTest, IconShaderAndRarityRingsDraw) {
  OpenGallery();
  const Item* common = FindItem("rusted_blade");
  const Item* rare = FindItem("knights_longsword");
  const Item* legendary = FindItem("grave_maul");
  const Item* epic = FindItem("headsman_greatsword");
  // Stops here if an item is missing, before the null pointer could reach a frame.
  ASSERT_TRUE(common && rare && legendary && epic);
  Frame(0)->SetItem(common, 0, -1, -1, 0, false, 100, true, false);
  Frame(1)->SetItem(rare, 0, -1, -1, 0, false, 100, true, false);
  Frame(2)->SetItem(legendary, 0, -1, -1, 0, false, 100, true, false);
  Frame(3)->SetItem(epic, 0, -1, -1, 0, false, 100, true, false);
  // Frame 3 shows the same item as frame 5 and differs from it only by this progress, so the two
  // can be compared point by point below.
  Frame(3)->SetProgress(0.0f);  // fully grey
  // The seventh argument is the readiness in percent: 50 here against 100 in frame 5, which serves
  // as the fully ready reference.
  Frame(4)->SetItem(epic, 1, -1, -1, 0, false, 50, true, true);
  Frame(5)->SetItem(epic, 0, -1, -1, 0, false, 100, true, false);
  // Frames 6 and 7 only appear in the picture; no check below samples them.
  Frame(6)->SetEmpty(true);
  Frame(7)->SetItem(FindItem("flint_pistol"), 2, 1, 5, 0, true, 100, false, true);
  std::vector<uint8_t> frame = Draw("widget_gallery_items");

  // The ring, 55 units above the frame's centre, takes the rarity's colour.
  auto ring = [&](int index) { return LogicalPixel(frame, FrameX(index) + 64, kFrameY + 9); };
  Rgb blue = ring(1), orange = ring(2), grey = ring(0);
  EXPECT_GT(blue.b, blue.r + 80) << blue.r << "," << blue.g << "," << blue.b;
  EXPECT_GT(orange.r, orange.b + 120) << orange.r << "," << orange.g << "," << orange.b;
  EXPECT_LT(Spread(grey), 20);
  // Black would pass the spread check as well, so the brightness shows that a light ring was
  // really drawn.
  EXPECT_GT(Brightness(grey), 300);

  // Greyed: the same icon point as the full-colour copy, without its colour.
  float px = 85.0f, py = 78.0f;
  Rgb full = LogicalPixel(frame, FrameX(5) + px, kFrameY + py);
  Rgb greyed = LogicalPixel(frame, FrameX(3) + px, kFrameY + py);
  // The sampled point has to be colourful in the reference copy, or the greyed check after it
  // would prove nothing.
  EXPECT_GT(Spread(full), 60) << full.r << "," << full.g << "," << full.b;
  EXPECT_LT(Spread(greyed), 8) << greyed.r << "," << greyed.g << "," << greyed.b;

  // Half ready: the right half (swept first, clockwise from the top) as the
  // ready copy, the left half darkened.
  Rgb readyRight = LogicalPixel(frame, FrameX(5) + 99, kFrameY + 64);
  Rgb halfRight = LogicalPixel(frame, FrameX(4) + 99, kFrameY + 64);
  Rgb readyLeft = LogicalPixel(frame, FrameX(5) + 29, kFrameY + 64);
  Rgb halfLeft = LogicalPixel(frame, FrameX(4) + 29, kFrameY + 64);
  // The tolerance of 12 is for the three channels together, about 4 for each.
  EXPECT_LE(std::abs(Brightness(readyRight) - Brightness(halfRight)), 12);
  EXPECT_LT(Brightness(halfLeft) * 2, Brightness(readyLeft))
      << Brightness(halfLeft) << " vs " << Brightness(readyLeft);

  // Outside the round mask (the icon's corner) the background shows.
  Rgb corner = LogicalPixel(frame, FrameX(5) + 12, kFrameY + 12);
  EXPECT_LT(Brightness(corner), 120);
}

TEST_F(WidgetGalleryTest, FrameStateFollowsItemAndMode) {
  OpenGallery();
  const Item* pistol = FindItem("flint_pistol");
  ASSERT_NE(pistol, nullptr);
  ItemFrame* frame = Frame(0);
  // Passes a cost and a damage that differ from the item's own, a readiness of 40, and false for
  // the last two arguments. The later call with true for both expects the state "normal" instead
  // of "normal_noinput".
  frame->SetItem(pistol, 2, pistol->cost + 1, pistol->damage + 2, 0, false, 40, false, false);
  EXPECT_EQ(frame->GetRoot()->GetCurrentState()->GetName(), "normal_noinput");
  // The ring's states are named after the rarities, so a rarity name without a matching state in
  // the scene would show up here.
  EXPECT_EQ(frame->GetRing()->GetCurrentState()->GetName(), PlayMaterialDB::rarityName(*pistol));
  EXPECT_TRUE(frame->GetIcon()->IsVisible());
  EXPECT_FALSE(frame->GetEmptyIcon()->IsVisible());
  EXPECT_TRUE(frame->GetValueLabel()->IsVisible());
  EXPECT_TRUE(frame->GetCostLabel()->IsVisible());
  EXPECT_EQ(frame->GetIcon()->readiness, 40.0f);
  EXPECT_FALSE(frame->GetDescription().Empty());

  // A trinket without charges shows the plain frame even with badges asked for.
  const Item* plainTrinket = FindItem("lucky_bone");
  ASSERT_NE(plainTrinket, nullptr);
  // Guards the premise of the case: if the item data gave this trinket charges, the checks on
  // hidden labels would no longer test what they mean to.
  ASSERT_EQ(plainTrinket->charges, 0);
  frame->SetItem(plainTrinket, 2, -1, -1, 0, true, 100, true, true);
  EXPECT_FALSE(frame->GetValueLabel()->IsVisible());
  EXPECT_FALSE(frame->GetCostLabel()->IsVisible());

  // An icon the atlas lacks falls back to "missing_icon".
  Item odd = *pistol;
  odd.icon = "no_such_icon";
  frame->SetItem(&odd, 0, -1, -1, 0, false, 100, true, true);
  const TextureInfo& visual = frame->GetIcon()->GetVisual();
  ASSERT_NE(visual.atlas, nullptr);
  EXPECT_EQ(visual.baseSlot, visual.atlas->FindSlot("missing_icon"));
  // The pistol showed its value label in the first call; now the second argument is 0 instead of 2
  // and both values are -1, and the label is gone.
  EXPECT_FALSE(frame->GetValueLabel()->IsVisible());
  EXPECT_EQ(frame->GetRoot()->GetCurrentState()->GetName(), "normal");

  // Turned on first, so that the hidden glow checked below can only be the work of SetEmpty().
  frame->SetQueuedGlow(true);
  frame->SetEmpty(true);
  const TextureInfo& empty = frame->GetEmptyIcon()->GetVisual();
  EXPECT_TRUE(frame->GetEmptyIcon()->IsVisible());
  // An empty frame draws its own slot picture, the locked one when called with true, and hides the
  // item's icon. The ring goes back to "default", since there is no rarity to show.
  EXPECT_EQ(empty.baseSlot, empty.atlas->FindSlot("item_slot_locked"));
  EXPECT_FALSE(frame->GetQueueGlow()->IsVisible());
  EXPECT_FALSE(frame->GetIcon()->IsVisible());
  EXPECT_EQ(frame->GetRing()->GetCurrentState()->GetName(), "default");
  EXPECT_TRUE(frame->GetDescription().Empty());

  // Progress outside 0..1 is ignored.
  frame->SetProgress(0.25f);
  // The value 1.5 is dropped rather than clamped: the progress stays at 0.25 and does not become
  // 1.
  frame->SetProgress(1.5f);
  EXPECT_FLOAT_EQ(frame->GetProgress(), 0.25f);
}

// Every item of the play material, typed or not, has an icon and a
// description, and describing them logs no error.
TEST_F(WidgetGalleryTest, EveryItemHasAnIconSlotAndADescription) {
  OpenGallery();
  // Get() hands out a reference that this test gives back with Release() at the end.
  Atlas* atlas = Atlas::Get(m_gallery->GetPackage(), "items");
  ASSERT_NE(atlas, nullptr);
  // With an empty database the loop would run zero times and the test would pass without checking
  // a thing.
  ASSERT_FALSE(g_playMaterialDB.items.empty());
  LogTail tail;
  for (const Item& item : g_playMaterialDB.items) {
    // FindSlot() answers with a negative number for an unknown name. The check is not fatal, so
    // one run lists every bad item by its id.
    EXPECT_GE(atlas->FindSlot(item.icon.c_str()), 0) << item.id;
    TextAreaBuffer text;
    BuildItemDescription(&item, text);
    // The description is a stream of bytes with control codes; MarkupText() turns it into readable
    // text so that the item's name can be searched for.
    EXPECT_NE(MarkupText(text.bytes).find(item.name), std::string::npos) << item.id;
  }
  EXPECT_FALSE(tail.Contains("ERROR")) << tail.Added();
  atlas->Release();
}

// A screen over a package of the test's own.
class PackageScreen : public Scene {
 public:
  explicit PackageScreen(Package* package) : m_package(package) {}
  Package* GetPackage() override { return m_package; }

 private:
  Package* m_package;
};

TEST_F(WidgetGalleryTest, AFrameDescriptionMissingAPartStops) {
  // In this style the child process starts the test program afresh and runs this test again up to
  // the death statement, instead of forking a process whose threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartApp();
  std::string text = ReadWholeFile(std::string(PELLUX_CLIENT_SOURCE) + "/item_frame.xml");
  size_t at = text.find("<text_area name=\"value\"");
  // Without this check a changed layout file would make replace() throw on npos, rather than fail
  // with a clear message.
  ASSERT_NE(at, std::string::npos);
  // Only the name changes, so the text area is still there but the lookup of "value" finds
  // nothing.
  text.replace(at, strlen("<text_area name=\"value\""), "<text_area name=\"renamed\"");
  // Without its atlases (which this package lacks) the rest still loads.
  text = std::regex_replace(text, std::regex(" atlas=\"[a-z_]+\""), "");
  WriteInstallFile("broken.pak/pak_version", "1\n");
  WriteInstallFile("broken.pak/item_frame.xml", text);
  Package package;
  ASSERT_TRUE(package.Open("broken.pak"));
  // Declared after the package, so it is destroyed before it.
  PackageScreen screen(&package);
  // The constructor runs in the child process only. The child's error output must name
  // "m_valueLabel", so a death for some other reason does not pass.
  EXPECT_DEATH(ItemFrame frame(&screen), "m_valueLabel");
}

// ---- Popup ----------------------------------------------------------------

class PopupTest : public WidgetGalleryTest {
 protected:
  void SetUp() override {
    WidgetGalleryTest::SetUp();
    OpenGallery();
    Entity* root = m_gallery->FindEntity("popup");
    ASSERT_NE(root, nullptr);
    popup.Init(root, true);
  }
  // A text of `lines` lines.
  static TextAreaBuffer Lines(int lines) {
    TextAreaBuffer text;
    for (int i = 0; i < lines; ++i) text.Append("A line of the popup's text\n");
    return text;
  }
  static float X(Entity* e) { return e->GetPosition().x; }
  static float Y(Entity* e) { return e->GetPosition().y; }

  Popup popup;
};

TEST_F(PopupTest, FittedBoxGrowsToTheTextAndAFixedOneScrollsFromTheEnd) {
  popup.SetRichText(Lines(16));
  int textHeight = popup.GetTextHeight();
  // The text must be taller than the 330 units asked for below, or the fitted box would have no
  // reason to grow.
  ASSERT_GT(textHeight, 330);
  float h = static_cast<float>(textHeight);

  // With true the box fits itself to the text, taking 330 as a minimum. The whole text is then
  // visible, so the scroll view stays at offset 0 and lets the cursor through.
  popup.SetSize(730, 330, true);
  ScrollView* scroll = popup.GetScroll();
  EXPECT_EQ(scroll->GetWindowSize().y, h);
  EXPECT_EQ(scroll->GetOffset().y, 0.0f);
  EXPECT_TRUE(scroll->GetIgnoreCursorEvents());
  // The box is 48 units taller than the text window. The lower border lies at that full height,
  // and the lower corners start 12 units above it.
  EXPECT_EQ(popup.GetBackground()->GetSize().y, h + 48.0f);
  EXPECT_EQ(popup.GetBorder(2)->GetSize().y, h + 48.0f);
  EXPECT_EQ(Y(popup.GetBorder(1)), h + 48.0f);
  EXPECT_EQ(Y(popup.GetCorner(2)), h + 36.0f);
  EXPECT_EQ(Y(popup.GetCorner(3)), h + 36.0f);
  // The pivot is the vertical middle of the text window, which starts 24 units below the top: half
  // of the 48 extra units.
  EXPECT_EQ(popup.GetPivot().y, 24.0f + h * 0.5f);

  // With false the height stays at 330 and the text scrolls. The offset starts at its largest
  // value, text height minus 330, so the end of the text shows first.
  popup.SetSize(730, 330, false);
  EXPECT_EQ(scroll->GetWindowSize().y, 330.0f);
  EXPECT_EQ(scroll->GetContentSize().y, h);
  EXPECT_EQ(scroll->GetOffset().y, h - 330.0f);
  EXPECT_FALSE(scroll->GetIgnoreCursorEvents());
  // 330 for the window plus the same 48 units of frame.
  EXPECT_EQ(popup.GetBackground()->GetSize().y, 378.0f);

  // A short text keeps the box at the height asked for.
  popup.SetRichText(Lines(1));
  popup.SetSize(500, 330, true);
  EXPECT_EQ(scroll->GetWindowSize().x, 500.0f);
  EXPECT_EQ(scroll->GetWindowSize().y, 330.0f);
  // The frame adds 72 units to the width: 500 gives 572, and the 730 used elsewhere gives the 802
  // seen in the button and tooltip tests. The right corners start 12 units before that, at 560.
  EXPECT_EQ(popup.GetBorder(0)->GetSize().x, 572.0f);
  EXPECT_EQ(X(popup.GetBorder(3)), 572.0f);
  EXPECT_EQ(X(popup.GetCorner(1)), 560.0f);
}

TEST_F(PopupTest, ATextOf500UnitsFitsOrScrollsFrom170) {
  // A pen move down makes a text exactly 500 units tall.
  TextAreaBuffer text;
  // Moving the pen gives a height that does not depend on the font's line height, so the numbers
  // below can be exact.
  text.AppendCode(TextEscape_MovePen, 0, 500);
  popup.SetRichText(text);
  ASSERT_EQ(popup.GetTextHeight(), 500);
  popup.SetSize(730, 330, true);
  EXPECT_EQ(popup.GetScroll()->GetWindowSize().y, 500.0f);
  EXPECT_EQ(popup.GetScroll()->GetOffset().y, 0.0f);
  EXPECT_TRUE(popup.GetScroll()->GetIgnoreCursorEvents());
  popup.SetSize(730, 330, false);
  EXPECT_EQ(popup.GetScroll()->GetWindowSize().y, 330.0f);
  // 500 units of text in a window of 330 leave 170 to scroll, and the view starts at that end.
  EXPECT_EQ(popup.GetScroll()->GetOffset().y, 170.0f);
  EXPECT_FALSE(popup.GetScroll()->GetIgnoreCursorEvents());
}

TEST_F(PopupTest, ButtonsShowAtMostFiveInTheirPlaces) {
  popup.SetRichText(Lines(1));
  popup.SetSize(730, 330, true);
  std::vector<PopupButton> seven(7);
  // Slots run from 1 to 7, more than the popup has places for.
  for (int i = 0; i < 7; ++i) seven[i].slot = i + 1, seven[i].label = "B", seven[i].message = "m";
  popup.SetButtons(7, seven.data());
  // Each of the popup's kButtons places is filled, and the surplus entries are dropped. The
  // special buttons stay hidden while ordinary ones are in use.
  for (int i = 0; i < Popup::kButtons; ++i) EXPECT_TRUE(popup.GetButton(i)->IsVisible()) << i;
  for (int i = 0; i < Popup::kSpecialButtons; ++i)
    EXPECT_FALSE(popup.GetSpecialButton(i)->IsVisible());

  // A count of 0 may come with a null array; it hides the buttons shown before.
  popup.SetButtons(0, nullptr);
  for (int i = 0; i < Popup::kButtons; ++i) EXPECT_FALSE(popup.GetButton(i)->IsVisible()) << i;

  std::vector<PopupButton> three(3);
  // A positive slot counts places from the left, 0 centres the button, and -1 takes the last place
  // on the right. The button objects keep the order of the array, so button 0 is the one on the
  // right.
  three[0].slot = -1;
  three[1].slot = 0;
  three[2].slot = 1;
  three[2].height = 50;
  popup.SetButtons(3, three.data());
  // As designed: button 1 at x 20, button 5 at x 602, the border 802 wide
  // from x 0; a centred button's middle on the border's.
  EXPECT_EQ(X(popup.GetButton(0)), 602.0f);
  EXPECT_EQ(X(popup.GetButton(1)), (802.0f - 180.0f) * 0.5f);
  EXPECT_EQ(X(popup.GetButton(2)), 20.0f);
  // Without buttons the lower border stands at 330 + 48 = 378; the row begins 30 units below that,
  // and the border moves down to make room.
  EXPECT_EQ(Y(popup.GetButton(1)), 408.0f);
  EXPECT_FALSE(popup.GetButton(3)->IsVisible());
  // The row lies inside the frame, which comes back up without buttons.
  const float rowBottom = Y(popup.GetButton(1)) + popup.GetButton(1)->GetSprite()->GetSize().y;
  EXPECT_GT(Y(popup.GetBorder(1)), rowBottom);
  EXPECT_GT(Y(popup.GetCorner(2)), rowBottom);
  EXPECT_EQ(popup.GetBackground()->GetSize().y, Y(popup.GetBorder(1)));
  // The place of the row must come from the box's own height and not from where the border now
  // stands, or each call would push the row farther down.
  popup.SetButtons(3, three.data());
  EXPECT_EQ(Y(popup.GetButton(1)), 408.0f) << "a second call moves nothing";

  PopupButton special;
  special.richLabel.Append("Claim");
  special.message = "claim";
  // Shows the chosen special button alone and hides the ordinary buttons set above. At 300 units
  // wide it is centred at (802 - 300) / 2 = 251.
  Button* shown = popup.SetSpecialButton(1, special);
  EXPECT_EQ(shown, popup.GetSpecialButton(1));
  EXPECT_TRUE(shown->IsVisible());
  EXPECT_FALSE(popup.GetSpecialButton(0)->IsVisible());
  EXPECT_FALSE(popup.GetButton(0)->IsVisible());
  EXPECT_EQ(X(shown), (802.0f - 300.0f) * 0.5f);
  EXPECT_GT(Y(popup.GetBorder(1)), Y(shown) + shown->GetSprite()->GetSize().y);
  // Clearing the buttons takes back the extra room, so the border returns to 378.
  popup.SetButtons(0, nullptr);
  EXPECT_EQ(Y(popup.GetBorder(1)), 378.0f);
}

TEST_F(PopupTest, TooltipsFlipAwayFromTheEdges) {
  LogicalSpace2D space = m_app->Get2DLogicalSpace();
  // Undoes the window fit. With a scale of 0.46875 and a left offset of 160, pixel 400 becomes
  // logical (400 - 160) / 0.46875 = 512.
  auto toLogical = [&](float px, float py) {
    return Vector2{(px - space.xOffset) / space.scale, (py - space.yOffset) / space.scale};
  };
  // The lowest logical line a tooltip may reach: the window's bottom edge less a margin of 32.
  float maxY = (kWindowHeight - space.yOffset) / space.scale - 32.0f;
  popup.SetRichText(Lines(1));
  popup.SetSize(730, 330, true);
  // A popup's position is where its pivot lies, so each expected value below is the wanted place
  // of the box's origin plus this pivot.
  Vector3 pivot = popup.GetRoot()->GetPivot();

  // In the open: above and to the right of the point, bottom-left corner large.
  popup.ShowTooltip({400, 500}, 0, {60, 70});
  Vector2 p = toLogical(400, 500);
  EXPECT_EQ(popup.GetLargeCorner(), 2);
  EXPECT_FLOAT_EQ(popup.GetPosition().x, pivot.x + p.x + 60);
  // 366 is where the lower corners start, 330 + 36. The bottom-left corner thus begins 70 units
  // above the point, and 60 to its right.
  EXPECT_FLOAT_EQ(popup.GetPosition().y, pivot.y + p.y - 70 - 366);
  EXPECT_TRUE(popup.IsVisible());

  // Near the right edge it flips to the left of the point.
  popup.ShowTooltip({1250, 500}, 0, {60, 70});
  p = toLogical(1250, 500);
  EXPECT_EQ(popup.GetLargeCorner(), 3);
  // 790 is where the right corners start, 802 - 12, so the bottom-right corner begins 60 units
  // left of the point.
  EXPECT_FLOAT_EQ(popup.GetPosition().x, pivot.x + p.x - 60 - 790);

  // Near the top it flips below the point.
  popup.ShowTooltip({400, 20}, 0, {60, 70});
  p = toLogical(400, 20);
  EXPECT_EQ(popup.GetLargeCorner(), 0);
  EXPECT_FLOAT_EQ(popup.GetPosition().y, pivot.y + p.y + 70 - 12);

  // A tall one below the point is pushed up to stay 32 units inside.
  popup.SetRichText(Lines(60));
  popup.SetSize(730, 330, true);
  // Read again because SetSize() moves the pivot along with the height of the text.
  pivot = popup.GetRoot()->GetPivot();
  popup.ShowTooltip({1250, 20}, 0, {60, 70});
  EXPECT_EQ(popup.GetLargeCorner(), 1);
  Sprite* corner = popup.GetCorner(3);
  // The lower edge of the bottom-right corner is the lowest part of the box, so this is the height
  // that must fit above maxY.
  float H = Y(corner) + corner->GetSize().y;
  EXPECT_FLOAT_EQ(popup.GetPosition().y - pivot.y + H, maxY);
  popup.Hide();
  EXPECT_FALSE(popup.IsVisible());
}

TEST_F(PopupTest, ItemPartsFollowTheItem) {
  const Item* legendary = FindItem("grave_maul");
  const Item* rare = FindItem("knights_longsword");
  ASSERT_TRUE(legendary && rare);
  popup.SetItem(legendary);
  EXPECT_TRUE(popup.GetItemFrame()->IsVisible());
  EXPECT_TRUE(popup.GetRarityBackground()->IsVisible());
  EXPECT_EQ(popup.GetRarityBackground()->GetCurrentState()->GetName(), "Legendary");
  // The glow is shown for the legendary item and goes to "idle" for the rare one, while the
  // background changes its state to each item's rarity.
  EXPECT_EQ(popup.GetItemGlow()->GetCurrentState()->GetName(), "show");
  EXPECT_EQ(popup.GetItemFrame()->GetItem(), legendary);
  popup.SetItem(rare);
  EXPECT_EQ(popup.GetItemGlow()->GetCurrentState()->GetName(), "idle");
  EXPECT_EQ(popup.GetRarityBackground()->GetCurrentState()->GetName(), "Rare");
  // Null is a valid call and means no item: the frame, the background and the glow are hidden
  // together.
  popup.SetItem(nullptr);
  EXPECT_FALSE(popup.GetItemFrame()->IsVisible());
  EXPECT_FALSE(popup.GetRarityBackground()->IsVisible());
  EXPECT_FALSE(popup.GetItemGlow()->IsVisible());
}

TEST_F(PopupTest, AnItemTooltipShowsTheDescriptionAndTheItem) {
  ItemFrame* frame = Frame(2);
  const Item* legendary = FindItem("grave_maul");
  ASSERT_NE(legendary, nullptr);
  frame->SetItem(legendary, 0, -1, -1, 0, false, 100, true, true);
  ClientAppTest::Frame();
  ASSERT_NE(frame->ShowTooltip(popup, 0.0f), nullptr);
  // The tooltip takes over the frame's own description byte for byte, codes included, so the popup
  // and the frame cannot disagree.
  EXPECT_EQ(popup.GetTextArea()->GetTextBytes(), frame->GetDescription().bytes);
  EXPECT_TRUE(popup.IsVisible());
  EXPECT_EQ(popup.GetItemFrame()->GetItem(), legendary);
  std::vector<uint8_t> picture = Draw("widget_gallery_popup");
  // The popup's background lies where the tooltip went.
  Vector2 at = popup.GetPosition();
  Vector3 pivot = popup.GetRoot()->GetPivot();
  // Subtracting the pivot gives the box's origin, and (300, 200) from there lies in its dark
  // background.
  Rgb inside = LogicalPixel(picture, at.x - pivot.x + 300, at.y - pivot.y + 200);
  EXPECT_LT(Brightness(inside), 200);
  // Leaves the frame without an item. The popup is hidden before the next call, so a popup found
  // visible afterwards could only come from ShowTooltip().
  frame->SetEmpty(false);
  popup.Hide();
  EXPECT_EQ(frame->ShowTooltip(popup, 0.0f), nullptr);
  EXPECT_FALSE(popup.IsVisible());
}

// A valuable without a type: its frame's tooltip is its description, the
// rarity line without stats, and nothing is logged as an error.
TEST_F(PopupTest, AnItemWithoutATypeHasATooltip) {
  const Item* coin = FindItem("old_coin");
  ASSERT_NE(coin, nullptr);
  // ItemType_NUM, the count at the end of the type list, marks an item with no type. Code that
  // uses the type as an index has to handle it.
  ASSERT_EQ(coin->type, ItemType_NUM);
  LogTail tail;
  ItemFrame* frame = Frame(2);
  frame->SetItem(coin, 0, -1, -1, 0, false, 100, true, true);
  ClientAppTest::Frame();
  ASSERT_NE(frame->ShowTooltip(popup, 0.0f), nullptr);
  EXPECT_EQ(popup.GetTextArea()->GetTextBytes(), frame->GetDescription().bytes);
  EXPECT_EQ(popup.GetItemFrame()->GetItem(), coin);
  const std::string text = MarkupText(frame->GetDescription().bytes);
  // The line break directly after the rarity's name shows that no stats follow it on that line.
  EXPECT_NE(text.find(std::string(PlayMaterialDB::rarityName(*coin)) + "\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Cost:"), std::string::npos) << text;
  // The pixels are not used, but drawing runs more frames, so errors logged while the tooltip is
  // on screen are caught by the check below.
  Draw("widget_gallery_valuable");
  EXPECT_TRUE(popup.IsVisible());
  EXPECT_FALSE(tail.Contains("ERROR")) << tail.Added();
}

// ---- Perk icon --------------------------------------------------------------

TEST_F(PopupTest, PerkIconLevelsAndTooltip) {
  PerkIcon icon;
  icon.Init(m_gallery->FindEntity("perk"));
  // Level 0 is a perk not yet earned: the icon is drained of colour with a saturation of -1, the
  // border is the disabled one, and there is no level number.
  icon.SetPerk("hoarder", 0);
  EXPECT_EQ(icon.GetIcon()->GetSaturation(), -1.0f);
  // A reference into the sprite, not a copy, so the same name shows the new border after the
  // second SetPerk() below.
  const TextureInfo& border = icon.GetBorder()->GetVisual();
  EXPECT_EQ(border.baseSlot, border.atlas->FindSlot("perk_border_disabled"));
  EXPECT_FALSE(icon.GetLevelText()->IsVisible());
  const TextureInfo& picture = icon.GetIcon()->GetVisual();
  EXPECT_EQ(picture.baseSlot, picture.atlas->FindSlot("perk_icon_hoarder"));

  ASSERT_NE(icon.ShowTooltip(popup, "pirate", 0.0f), nullptr);
  std::string text = MarkupText(popup.GetTextArea()->GetTextBytes());
  // At level 0 the heading is the perk's name alone; a line on how to raise it follows in the
  // text.
  EXPECT_EQ(text.find(" - level "), std::string::npos) << text;
  EXPECT_NE(text.find("[b 1][s 22]Earn gold to raise it.\n"), std::string::npos) << text;
  // The locked perk already tells of a bonus of 5%; at level 2 the same perk shows 10%.
  EXPECT_NE(text.find("Gain [c 80,255,80,255]+5%[/c] more gold from wins."), std::string::npos)
      << text;
  std::vector<uint8_t> picture0 = Draw("widget_gallery_perk_locked");

  icon.SetPerk("hoarder", 2);
  EXPECT_EQ(icon.GetIcon()->GetSaturation(), 0.0f);
  EXPECT_EQ(border.baseSlot, border.atlas->FindSlot("perk_border_enabled"));
  EXPECT_TRUE(icon.GetLevelText()->IsVisible());
  EXPECT_EQ(icon.GetLevelText()->GetTextBytes(), std::vector<unsigned char>({'2'}));
  ASSERT_NE(icon.ShowTooltip(popup, "pirate", 0.0f), nullptr);
  text = MarkupText(popup.GetTextArea()->GetTextBytes());
  EXPECT_NE(text.find("Hoarder - level 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("+10%"), std::string::npos) << text;
  std::vector<uint8_t> picture2 = Draw("widget_gallery_perk_unlocked");
  // Unlocked, the picture has its colour back.
  Rgb locked = LogicalPixel(picture0, 128 + 48, 400 + 60);
  Rgb unlocked = LogicalPixel(picture2, 128 + 48, 400 + 60);
  EXPECT_LT(Spread(locked), 10);
  EXPECT_GT(Spread(unlocked), 40);

  // An unknown perk leaves the popup as it was.
  popup.Hide();
  // A copy of the bytes, taken while the popup is hidden, so that both its text and its visibility
  // can be compared after the failed call.
  std::vector<unsigned char> before = popup.GetTextArea()->GetTextBytes();
  icon.SetPerk("no_such_perk", 1);
  EXPECT_EQ(icon.ShowTooltip(popup, "pirate", 0.0f), nullptr);
  EXPECT_FALSE(popup.IsVisible());
  EXPECT_EQ(popup.GetTextArea()->GetTextBytes(), before);
}

TEST_F(WidgetGalleryTest, EveryPerkHasADescriptionForEveryHero) {
  OpenGallery();
  ASSERT_FALSE(g_playMaterialDB.perks.empty());
  LogTail tail;
  for (const Perk& perk : g_playMaterialDB.perks) {
    for (const auto& deck : g_playMaterialDB.decks) {
      // Runs from 0, the locked state, up to and including the last level: a perk with three
      // levels is described four times for each deck.
      for (int level = 0; level <= static_cast<int>(perk.levels.size()); ++level) {
        TextAreaBuffer text;
        BuildPerkDescription(text, perk, deck->id, level);
        EXPECT_FALSE(text.Empty()) << perk.id << " " << deck->id;
      }
    }
  }
  // The text alone might hide a fallback, so the log is searched too for a description that was
  // not found.
  EXPECT_FALSE(tail.Contains("Cannot find description")) << tail.Added();
}

// ---- Effect icon ------------------------------------------------------------

TEST_F(PopupTest, EffectIconsShowRingValueAndDescription) {
  auto* helpful = dynamic_cast<EffectIcon*>(m_gallery->FindEntity("effects.effect_0"));
  auto* harmful = dynamic_cast<EffectIcon*>(m_gallery->FindEntity("effects.effect_1"));
  ASSERT_TRUE(helpful && harmful);
  const Item* sword = FindItem("headsman_greatsword");
  const Perk* perk = g_playMaterialDB.findPerk("steadfast");
  ASSERT_TRUE(sword && perk);

  // Here the duration of -1 gives the "Persistent" line, and the value of 0 leaves the value label
  // hidden.
  helpful->SetEffect(7, perk, -1, 0, 1, false, 0);
  // A duration of 3 and a value of -4: the description drops the sign and reads "4 damage per
  // turn" and "Expires in 3 turns". The true shows the delayed icon.
  harmful->SetEffect(8, sword, 3, -4, 2, true, kCriticalDescriptionIndex);
  auto slotOf = [](Sprite* sprite) {
    const TextureInfo& v = sprite->GetVisual();
    return v.atlas != nullptr ? v.atlas->GetSlots()[v.baseSlot].name : std::string("<none>");
  };
  EXPECT_EQ(slotOf(helpful->GetRing()), "effect_ring_positive");
  EXPECT_EQ(slotOf(helpful->GetRingEffect()), "effect_ring_positive_activate");
  EXPECT_EQ(slotOf(harmful->GetRing()), "effect_ring_negative");
  EXPECT_EQ(slotOf(harmful->GetRingEffect()), "effect_ring_negative_activate");
  EXPECT_EQ(slotOf(helpful->GetIcon()), "steadfast_aura");
  EXPECT_EQ(slotOf(harmful->GetIcon()), "headsman_greatsword");
  EXPECT_FALSE(helpful->GetValueLabel()->IsVisible());
  EXPECT_TRUE(harmful->GetValueLabel()->IsVisible());
  EXPECT_TRUE(harmful->GetDelayedIcon()->IsVisible());
  EXPECT_EQ(harmful->GetCurrentState()->GetName(), "show");
  EXPECT_EQ(MarkupText(harmful->GetDescription().bytes),
            "[c 255,168,0,255][s 32][b 1]Headsman's Greatsword\n[/b][/c][s 26]"
            "Critical Hit: 4 damage per turn.\nExpires in 3 turns.\n");
  EXPECT_NE(MarkupText(helpful->GetDescription().bytes)
                .find("Bonus damage.\nPersistent, can be dispelled.\n"),
            std::string::npos);

  // A value of 0 hides the label, but the description is still rebuilt and reads "0 damage per
  // turn".
  harmful->SetValue(0);
  EXPECT_FALSE(harmful->GetValueLabel()->IsVisible());
  // The value 101 is not read as turns: the description says "after 2 attacks".
  harmful->SetDuration(101);
  EXPECT_NE(MarkupText(harmful->GetDescription().bytes)
                .find("Critical Hit: 0 damage per turn.\nExpires after 2 attacks.\n"),
            std::string::npos);
  harmful->HideDelayedIcon();
  EXPECT_FALSE(harmful->GetDelayedIcon()->IsVisible());

  // A picture the atlases lack falls back to "missing_icon".
  Item odd = *sword;
  // An effect takes an item's picture from `visual`, whereas the item frame above takes it from
  // `icon`; each falls back in the same way.
  odd.visual = "no_such_icon";
  helpful->SetEffect(9, &odd, 1, 2, 1, false, 0);
  EXPECT_EQ(slotOf(helpful->GetIcon()), "missing_icon");

  ClientAppTest::Frame();
  ASSERT_NE(harmful->ShowTooltip(popup, 0.0f), nullptr);
  EXPECT_EQ(popup.GetTextArea()->GetTextBytes(), harmful->GetDescription().bytes);

  // Hits count inside the icon's own rectangle.
  ClientAppTest::Frame();
  // The points are given in the icon's own units and moved into the world, as HitTest() expects a
  // world point and a direction. At the same height, x 48 hits and x 120 misses.
  Vector3 inside = helpful->GetWorldMatrix(false).TransformPoint({48, 48, 0});
  Vector3 outside = helpful->GetWorldMatrix(false).TransformPoint({120, 48, 0});
  EXPECT_TRUE(helpful->HitTest(inside, {0, 0, -1}, nullptr));
  EXPECT_FALSE(helpful->HitTest(outside, {0, 0, -1}, nullptr));
}

// ---- Blazon -----------------------------------------------------------------

class BlazonTest : public WidgetGalleryTest {
 protected:
  // Init() builds the tree and returns its root, which is started only after it hangs under its
  // anchor in the gallery. The anchor is also the index into m_blazons, so it must be 0 or 1.
  Blazon& Place(int anchor, const char* hero, unsigned portrait) {
    Blazon& blazon = m_blazons[anchor];
    Entity* root = blazon.Init(m_gallery, hero, portrait, "", "", "Player", anchor);
    Entity* place = m_gallery->FindEntity(("blazon_anchor_" + std::to_string(anchor)).c_str());
    EXPECT_NE(place, nullptr);
    place->AddChild(root);
    root->Start();
    return blazon;
  }
  // An entity may have no current state; the empty name lets a comparison fail in the normal way
  // instead of reading through null.
  static std::string StateOf(Entity* entity) {
    EntityState* state = entity->GetCurrentState();
    return state != nullptr ? state->GetName() : "";
  }
  Blazon m_blazons[2];
};

TEST_F(BlazonTest, HealthBarFillsFromTheBottom) {
  OpenGallery();
  Blazon& full = Place(0, "crusader", 0);
  Blazon& empty = Place(1, "crusader", 0);
  EXPECT_EQ(full.GetAnchor(), m_gallery->FindEntity("blazon_anchor_0"));
  // More health than the maximum: the bar stops at full, while the number still shows 120.
  full.SetHealth(120, 100);
  empty.SetHealth(0, 100);
  // The top of the bar's visible part is 1 minus the share of health: 0 when full, 1 when empty,
  // and 0.5 for 30 of 60 below.
  EXPECT_EQ(full.GetHpBar()->GetSubrect().y, 0.0f);
  EXPECT_EQ(full.GetHpBar()->GetSubrect().w, 1.0f);
  EXPECT_EQ(empty.GetHpBar()->GetSubrect().y, 1.0f);
  EXPECT_EQ(full.GetHpValue()->GetTextBytes(), std::vector<unsigned char>({'1', '2', '0'}));
  std::vector<uint8_t> picture = Draw("widget_gallery_blazons");
  // Halfway down the bar: red where the bar is full, the dark blue background where it is empty.
  Rgb bar = LogicalPixel(picture, 1300 + 270, 380 + 140);
  Rgb background = LogicalPixel(picture, 1300 + 270, 1000 + 140);
  EXPECT_GT(bar.r, bar.b + 100) << bar.r << "," << bar.g << "," << bar.b;
  EXPECT_GT(background.b, background.r + 20)
      << background.r << "," << background.g << "," << background.b;

  // Another name for the same blazon, not a second one, so its health is overwritten from here on.
  Blazon& half = full;
  half.SetHealth(30, 60);
  EXPECT_FLOAT_EQ(half.GetHpBar()->GetSubrect().y, 0.5f);
  half.AnimateHealth(30, 45, 40);
  EXPECT_EQ(StateOf(half.GetHpBar()), "change");
  // No frame has run since AnimateHealth(), so the number jumps to the new health at once and only
  // the bar moves over time.
  EXPECT_EQ(half.GetHpValue()->GetTextBytes(), std::vector<unsigned char>({'4', '5'}));
}

TEST_F(BlazonTest, SpecialStatesAndDrinks) {
  OpenGallery();
  // Portrait 1 leads to the state "active_female" below, while the pirate with portrait 0 gets
  // plain "active". The number in the feedback state matches the anchor in both cases.
  Blazon& berserker = Place(0, "berserker", 1);
  Blazon& pirate = Place(1, "pirate", 0);
  berserker.SetSpecialStateActive(true);
  EXPECT_EQ(StateOf(berserker.GetSpecialState()), "active_female");
  EXPECT_EQ(StateOf(berserker.GetStateFeedback()), "show_0");
  berserker.SetSpecialStateActive(false);
  EXPECT_EQ(StateOf(berserker.GetSpecialState()), "inactive");
  pirate.SetSpecialStateActive(true);
  EXPECT_EQ(StateOf(pirate.GetSpecialState()), "active");
  EXPECT_EQ(StateOf(pirate.GetStateFeedback()), "show_1");

  Entity* particle = pirate.GetSpecialState()->FindChild("drink_particle");
  Entity* sound = pirate.GetSpecialState()->FindChild("sound_player");
  Entity* effect = pirate.GetSpecialState()->FindChild("activate_effect1");
  ASSERT_TRUE(particle && sound && effect);
  // Before a drink is set, picture 0 is the one that shows.
  EXPECT_TRUE(pirate.GetDrinkState(0)->IsVisible());
  EXPECT_FALSE(pirate.GetDrinkState(1)->IsVisible());
  pirate.SetDrinks(2);
  // Puts the three helpers back to rest after the first change, so that a state seen below can
  // only come from the next SetDrinks().
  particle->EnterState("idle", true);
  sound->EnterState("idle", true);
  effect->EnterState("idle", true);
  pirate.SetDrinks(3);
  // The pictures add up: with three drinks, pictures 0 to 3 are visible together and the later
  // ones are not.
  for (int i = 0; i < Blazon::kDrinkStates; ++i)
    EXPECT_EQ(pirate.GetDrinkState(i)->IsVisible(), i <= 3) << i;
  EXPECT_EQ(StateOf(particle), "show");
  EXPECT_EQ(StateOf(sound), "play_drink");
  EXPECT_EQ(StateOf(effect), "play");
  EXPECT_TRUE(pirate.GetRum()->IsVisible());
  EXPECT_EQ(pirate.GetRum()->GetTextBytes(), std::vector<unsigned char>({'3'}));

  pirate.SetDrinks(2);
  particle->EnterState("idle", true);
  sound->EnterState("idle", true);
  effect->EnterState("idle", true);
  // One drink fewer still plays the effect, but the particle and the sound stay at rest; those two
  // go only with a gain.
  pirate.SetDrinks(1);
  EXPECT_EQ(StateOf(particle), "idle");
  EXPECT_EQ(StateOf(sound), "idle");
  EXPECT_EQ(StateOf(effect), "play");
  EXPECT_FALSE(pirate.GetDrinkState(2)->IsVisible());
  // At 0 the counter is hidden rather than showing a zero.
  pirate.SetDrinks(0);
  EXPECT_FALSE(pirate.GetRum()->IsVisible());
}

// ---- Bug reports and sponsored videos through the application ----------------

TEST_F(PopupTest, BugReportShowsWhereItWasSavedOrTheErrorBox) {
  m_app->WriteBugReport(&popup, true, "--- NO PREVIOUS GAME ---\n");
  ASSERT_TRUE(popup.IsVisible()) << m_log.Added();
  std::string text = MarkupText(popup.GetTextArea()->GetTextBytes());
  // The path stands on lines of its own, broken after a "/".
  std::string joined = text;
  // The path may be broken over several lines, so the breaks are taken out before it is searched
  // for as one string.
  std::erase(joined, '\n');
  size_t at = joined.find(m_user + "report_");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("BUG?"), std::string::npos);
  // The box holds the whole notice and, below it, the strip for the buttons.
  EXPECT_EQ(popup.GetScroll()->GetWindowSize().y,
            static_cast<float>(popup.GetTextHeight() + kBugReportButtonStrip));
  EXPECT_EQ(popup.GetScroll()->GetWindowSize().x, static_cast<float>(kBugReportTextWidth));
  EXPECT_TRUE(m_log.Contains("Report saved to file '" + m_user + "report_"));

  // A user folder that cannot take the report (a file stands in its place,
  // which stops the superuser too): the error box, no popup.
  popup.Hide();
  // Lets SDL open the error box without a desktop. The last argument overwrites a driver that is
  // already set.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // m_user ends in a slash, which has to go before a plain file can stand under that name.
  std::string folder = m_user.substr(0, m_user.size() - 1);
  ASSERT_EQ(rename(folder.c_str(), (folder + ".away").c_str()), 0);
  WriteFile(folder, "not a folder");
  m_app->WriteBugReport(&popup, false, "text");
  ASSERT_EQ(unlink(folder.c_str()), 0);
  ASSERT_EQ(rename((folder + ".away").c_str(), folder.c_str()), 0);
  EXPECT_FALSE(popup.IsVisible());
  EXPECT_TRUE(m_log.Contains("Cannot save bug report to '")) << m_log.Added();
}

TEST_F(PopupTest, SponsoredVideoPieces) {
  EXPECT_FALSE(m_app->IsSponsoredVideoReady());
  EXPECT_FALSE(m_app->ShowSponsoredVideo());
  EXPECT_FALSE(m_app->RequiresFullAccount());
  // Set before the request is filled, because the request carries this token.
  m_app->SetSession("session-token");
  JsonValue body(JsonValue::Type_Object);
  ASSERT_TRUE(m_app->FillAdRewardRequest(body, "inventory", "Mira"));
  EXPECT_STREQ(body.get("session").asString(), "session-token");
  EXPECT_STREQ(body.get("type").asString(), "inventory");
  // Only the length of the code is checked, 16 characters, and not its content.
  EXPECT_EQ(body.get("code1").stringValue().size(), 16u);
  m_app->ShowAdRewardPopup(&popup, 25);
  EXPECT_NE(MarkupText(popup.GetTextArea()->GetTextBytes()).find("25 Gold\n"), std::string::npos);
}

TEST_F(BlazonTest, FeedbackGlowShakeAndDeath) {
  OpenGallery();
  Blazon& blazon = Place(0, "witch", 0);
  Entity* root = blazon.GetRoot();
  auto* feedback = dynamic_cast<TextArea*>(root->FindChild("item_feedback"));
  ASSERT_NE(feedback, nullptr);
  blazon.ShowActionFeedback(0);
  EXPECT_EQ(MarkupText(feedback->GetTextBytes()),
            "Not enough [img 56,2,4,game_screen_atlas/ap_gem_full]AP!");
  EXPECT_EQ(StateOf(feedback), "show");
  blazon.ShowActionFeedback(1);
  EXPECT_EQ(MarkupText(feedback->GetTextBytes()), "Item already used!");
  // Number 7 has no message: the text is emptied, so the message of the call before does not
  // linger.
  blazon.ShowActionFeedback(7);
  EXPECT_TRUE(feedback->GetTextBytes().empty());

  Entity* glow = root->FindChild("shake_group.blazon_glow");
  EXPECT_EQ(StateOf(glow), "hide");
  blazon.ShowGlow(true);
  EXPECT_EQ(StateOf(glow), "show");
  blazon.Shake(false);
  EXPECT_EQ(StateOf(root->FindChild("shake_group")), "shake_big");

  // Switched on first, so that "inactive" below shows that PlayDeath() ended the special state.
  blazon.SetSpecialStateActive(true);
  blazon.PlayDeath();
  EXPECT_EQ(StateOf(blazon.GetSpecialState()), "inactive");
  EXPECT_TRUE(root->FindChild("death")->IsVisible());
  EXPECT_EQ(StateOf(root->FindChild("death")), "show");
  EXPECT_EQ(StateOf(root->FindChild("death_sound")), "play");
  EXPECT_EQ(StateOf(root->FindChild("shake_group.portrait")), "fade");

  // The emblem and dirt of a hero without a skin.
  auto slotOf = [](Entity* e) {
    const TextureInfo& v = dynamic_cast<Sprite*>(e)->GetVisual();
    return v.atlas != nullptr ? v.atlas->GetSlots()[v.baseSlot].name : std::string("<none>");
  };
  // The slot names are built from the hero's id, here "witch", with an ending for the dirt and the
  // glow.
  EXPECT_EQ(slotOf(root->FindChild("dirt")), "blazon_witch_dirt");
  EXPECT_EQ(slotOf(root->FindChild("shake_group.blazon")), "blazon_witch");
  EXPECT_EQ(slotOf(root->FindChild("shake_group.blazon_glow")), "blazon_witch_glow");
}

// A name from the server is shown as it is: no escape or markup comes out of it.
TEST_F(BlazonTest, TheNameIsPlainText) {
  OpenGallery();
  Blazon blazon;
  // A backslash escape, a well-formed U+0081 and a stray code byte.
  Entity* root = blazon.Init(m_gallery, "crusader", 0, "", "", "Mal\\81\xc2\x81o\x81ry", 0);
  auto* name = dynamic_cast<TextArea*>(root->FindChild("display_name"));
  ASSERT_NE(name, nullptr);
  std::string text(name->GetTextBytes().begin(), name->GetTextBytes().end());
  // The backslash and the valid two-byte character come through unchanged, while the stray byte
  // 0x81 becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(text, "Mal\\81\xc2\x81o\xef\xbf\xbdry");
  // The tree was never added to the scene, so the test has to delete it itself.
  delete root;
}

// ---- Card visual --------------------------------------------------------------

class CardVisualTest : public WidgetGalleryTest {
 protected:
  void SetUp() override {
    WidgetGalleryTest::SetUp();
    OpenGallery();
    token = dynamic_cast<CardVisual*>(m_gallery->FindEntity("cards.card_0"));
    other = dynamic_cast<CardVisual*>(m_gallery->FindEntity("cards.card_1"));
    ASSERT_TRUE(token && other);
    const Deck* pirate = g_playMaterialDB.findHero("pirate");
    ASSERT_NE(pirate, nullptr);
    for (const Card& card : pirate->cards) {
      if (card.name == "Broadside") broadside = &card;
      // Looks for a backslash and an n as two characters, not for a line break, since the card
      // data keeps its escapes. If several cards match, the last one is used.
      if (card.description.find("\\nor\\n") != std::string::npos) twoOptions = &card;
    }
    ASSERT_TRUE(broadside && twoOptions);
    atlas = Atlas::Get(m_gallery->GetPackage(), "pirate_cards");
    ASSERT_NE(atlas, nullptr);
  }
  void TearDown() override {
    // Also runs when SetUp() stopped early, hence the check for null. The atlas is released before
    // the base class takes the app down.
    if (atlas != nullptr) atlas->Release();
    WidgetGalleryTest::TearDown();
  }
  static std::string SlotOf(Sprite* sprite) {
    const TextureInfo& v = sprite->GetVisual();
    // Adds the current slot to the base slot, unlike the helpers of the other tests, so it names
    // the picture shown even when a sprite has moved on from its first slot.
    return v.atlas != nullptr ? v.atlas->GetSlots()[v.baseSlot + v.slot].name : "<none>";
  }

  CardVisual* token = nullptr;
  CardVisual* other = nullptr;
  const Card* broadside = nullptr;
  const Card* twoOptions = nullptr;
  Atlas* atlas = nullptr;
};

TEST_F(CardVisualTest, FacesAndCosts) {
  ASSERT_EQ(broadside->cost, 2);
  struct Case {
    int cost;
    Vector4 color;
    const char* bracket;  // null: hidden
  };
  // The base cost is 2: a lower cost is green and a higher one red, each with the base in
  // brackets, while an equal cost is white without brackets.
  const Case cases[] = {
      {1, {0, 1, 0, 1}, "(2)"},
      {3, {1, 0, 0, 1}, "(2)"},
      {2, {1, 1, 1, 1}, nullptr},
  };
  // The number of its text comes from the values the rules send.
  const CardValues values = {{"Broadside:damage", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cost);
    token->SetCard(broadside, atlas, 2, c.cost, nullptr, values, "");
    EXPECT_TRUE(token->IsPlayable());
    EXPECT_TRUE(token->GetPlayableIndicator()->IsVisible());
    EXPECT_EQ(token->GetCostText()->GetColor().x, c.color.x);
    EXPECT_EQ(token->GetCostText()->GetColor().y, c.color.y);
    EXPECT_EQ(token->GetCostText()->GetColor().z, c.color.z);
    TextArea* bracket = token->GetBaseCostText();
    EXPECT_EQ(bracket->IsVisible(), c.bracket != nullptr);
    if (c.bracket != nullptr) {
      std::string text(bracket->GetTextBytes().begin(), bracket->GetTextBytes().end());
      EXPECT_EQ(text, c.bracket);
      EXPECT_GT(bracket->GetPosition().x, token->GetCostText()->GetPosition().x);
    }
  }
  EXPECT_EQ(SlotOf(token->GetArt()), "broadside");
  EXPECT_EQ(SlotOf(token->GetDescriptionBackground()), "description_front");
  EXPECT_EQ(token->GetDescriptionText(), "Deal 3 damage.");

  // The third argument chooses the look: 1 is face up but not playable, with the art darkened to
  // 0.4, against 2 for playable in the loop above.
  token->SetCard(broadside, atlas, 1, 2, nullptr, {}, "");
  EXPECT_FALSE(token->IsPlayable());
  EXPECT_EQ(token->GetArt()->GetColor().x, 0.4f);

  // With 0 the card lies face down: the back panel shows, and the art and the text are hidden.
  token->SetCard(broadside, atlas, 0, 2, nullptr, {}, "");
  EXPECT_EQ(SlotOf(token->GetDescriptionBackground()), "description_back");
  EXPECT_FALSE(token->GetDescriptionField()->IsVisible());
  EXPECT_FALSE(token->GetArt()->IsVisible());

  // With 3 the card is face up in full colour but is no offer to play, so even a cost of 5 against
  // a base of 2 shows no brackets. It also proves that the art returns after the face-down call.
  token->SetCard(broadside, atlas, 3, 5, nullptr, {}, "");
  EXPECT_TRUE(token->GetArt()->IsVisible());
  EXPECT_FALSE(token->GetPlayableIndicator()->IsVisible());
  EXPECT_FALSE(token->GetBaseCostText()->IsVisible());
  EXPECT_EQ(token->GetArt()->GetColor().x, 1.0f);

  // An effect that disables the card shows its icon on the token.
  Sprite* effectIcon =
      dynamic_cast<EffectIcon*>(m_gallery->FindEntity("effects.effect_0"))->GetIcon();
  // Gives the gallery's effect icon a picture directly, without building a whole effect, so that
  // the token has something to show on its overlay.
  effectIcon->SetVisual(m_gallery->GetPackage(), "items", "headsman_greatsword", 0);
  token->SetCard(broadside, atlas, 2, 2, effectIcon, {}, "");
  EXPECT_TRUE(token->GetDisabledOverlay()->IsVisible());
  auto* shown = dynamic_cast<Sprite*>(token->GetDisabledOverlay()->FindChild("effect_icon"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(SlotOf(shown), "headsman_greatsword");
  // The front's description panel (light parchment) hangs below the token.
  std::vector<uint8_t> picture = Draw("widget_gallery_cards");
  // The point is logical (590, 705), pixel (436, 330). The same point is read again for the back,
  // where the parchment must be gone.
  Rgb panel = LogicalPixel(picture, 600 - 20 + 10, 380 + 175 + 150);
  EXPECT_GT(panel.r, 180) << panel.r << "," << panel.g << "," << panel.b;
  EXPECT_GT(panel.r, panel.b + 20);
  token->SetCard(broadside, atlas, 0, 2, nullptr, {}, "");
  picture = Draw("widget_gallery_cards_back");
  panel = LogicalPixel(picture, 600 - 20 + 10, 380 + 175 + 150);
  EXPECT_LT(panel.r, 150) << panel.r << "," << panel.g << "," << panel.b;
}

TEST_F(CardVisualTest, TwoOptionsAndZoom) {
  token->SetCard(twoOptions, atlas, 2, twoOptions->cost, nullptr, {}, "");
  EXPECT_NE(token->GetDescriptionText().find("\\83\\01or\\84"), std::string::npos);
  // Splits the card's two choices: this token keeps the first and the other token gets the second.
  // Both grow to 1.6 and use one font size, so the two look alike.
  token->ShowOptions(*other, 2, {});
  std::string first(token->GetDescriptionField()->GetTextBytes().begin(),
                    token->GetDescriptionField()->GetTextBytes().end());
  EXPECT_EQ(first, "Draw a token.");
  EXPECT_FLOAT_EQ(token->GetScale().x, 1.6f);
  EXPECT_FLOAT_EQ(other->GetScale().x, 1.6f);
  EXPECT_EQ(other->GetDescriptionField()->GetFontSize(),
            token->GetDescriptionField()->GetFontSize());
  std::string second(other->GetDescriptionField()->GetTextBytes().begin(),
                     other->GetDescriptionField()->GetTextBytes().end());
  EXPECT_EQ(second, "Gain 1 Plunder.");
  EXPECT_EQ(other->GetCard(), twoOptions);
  token->ShowFullDescription();
  // The full text holds both choices with the "or" between them, so it must be clearly longer than
  // the first one alone.
  EXPECT_GT(token->GetDescriptionField()->GetTextBytes().size(), first.size() + 8);
}

TEST_F(CardVisualTest, ScriptsReadTheTokenThroughItsGetter) {
  token->SetCard(broadside, atlas, 2, 2, nullptr, {}, "");
  // With a start of 100, a step of 150 and hand index 1 the resting place is x 100 + 150 = 250 at
  // y 500, which is the "restPos" expected below.
  token->SetLayout(1, {0, 0}, {100, 500}, 150);
  token->SetHandIndex(1);
  lua_State* L = m_gallery->GetLuaState();
  ASSERT_NE(L, nullptr);
  token->PushToLua(L);
  // Takes the pushed value off the stack and keeps it as a global for the chunks below.
  lua_setglobal(L, "token");
  struct Case {
    const char* key;
    const char* shown;
  };
  const Case cases[] = {
      {"playable", "true true"},
      {"playerIndex", "true 1"},
      {"restPos", "true 250 500"},
      {"nothing", "false nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The getter returns two values: whether the key was found, and the value. Positions are
    // printed by their first two elements, other values as they are; an unknown key gives "false
    // nil" and no error.
    std::string chunk = std::string("local found, v = token:__getter('") + c.key +
                        "') if type(v) == 'table' or type(v) == 'userdata' then "
                        "return tostring(found) .. ' ' .. v[1] .. ' ' .. v[2] end "
                        "return tostring(found) .. ' ' .. tostring(v)";
    // A result of 0 means that the chunk loaded and ran. Otherwise the top of the stack holds the
    // error message, which is printed.
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), c.shown);
    // Removes the chunk's result, so that the stack does not grow from case to case.
    lua_pop(L, 1);
  }
}

TEST_F(CardVisualTest, PlacesAndMoves) {
  token->SetLayout(0, {10, 20}, {100, 500}, 150);
  token->SetMulliganRow({50, 300}, 200);
  token->SetHandIndex(2);
  // The hand place is 100 + 2 * 150 = 400, and the mulligan place 50 + 2 * 200 = 450. The deck
  // place does not need the hand index.
  EXPECT_EQ(token->GetPlacePosition(CardVisual::Place_Hand).x, 400.0f);
  EXPECT_EQ(token->GetPlacePosition(CardVisual::Place_Hand).y, 500.0f);
  EXPECT_EQ(token->GetPlacePosition(CardVisual::Place_Mulligan).x, 450.0f);
  EXPECT_EQ(token->GetPlacePosition(CardVisual::Place_Deck).y, 20.0f);
  token->MoveTo({0, 0}, CardVisual::Place_Hand);
  EXPECT_EQ(token->GetCurrentState()->GetName(), "move");
  // A moving token lets the cursor pass through; EndMove() below makes it respond again and clears
  // its place.
  EXPECT_TRUE(token->GetIgnoreCursorEvents());
  EXPECT_EQ(token->GetPlace(), CardVisual::Place_Hand);
  // Forty frames of a sixtieth of a second are about 0.67 seconds, enough for the move to finish.
  for (int i = 0; i < 40; ++i) ClientAppTest::Frame(1.0f / 60.0f);
  EXPECT_NEAR(token->GetPosition().x, 400.0f, 0.5f);
  EXPECT_NEAR(token->GetPosition().y, 500.0f, 0.5f);
  token->EndMove(true);
  EXPECT_EQ(token->GetPlace(), CardVisual::Place_None);
  EXPECT_FALSE(token->GetIgnoreCursorEvents());
  // The other token was never given a layout or a hand index, yet it lands at 450, so the index is
  // copied along with the places.
  other->CopyPlaces(*token);
  // Takes effect at once: the position is checked without running a frame.
  other->SnapToPlace(CardVisual::Place_Mulligan);
  EXPECT_EQ(other->GetPosition().x, 450.0f);
  EXPECT_EQ(other->GetPosition().y, 300.0f);
}

}  // namespace
}  // namespace client_test
