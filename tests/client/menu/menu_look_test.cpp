// The menu as a player sees it in a 1280 x 720 window: every submenu's way
// back on screen and working through the window's input, its own title, and
// texts that fit the boxes they are shown in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/popup.h"
#include "client/menu/character_sheet.h"
#include "client/menu/inventory.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_options.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/played_menu_fixture.h"

namespace menu_test {
namespace {

class MenuLookTest : public PlayedMenuTest {
 protected:
  // Anonymously signed in, at the main menu.
  void SignIn() {
    ASSERT_NO_FATAL_FAILURE(StartAnonymously());
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
    Menu()->PopSubmenu();
    ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(0.1f);
  }
  // Posts `enter` (none: stays) and settles; a new player's first visit opens
  // a hint over the sheet, dismissed by its second button.
  void EnterPastTheHint(const char* enter) {
    if (*enter) Post(enter);
    ASSERT_TRUE(Settle());
    Frames(10);
    DismissFirstVisitHint();
  }
};

TEST_F(MenuLookTest, EverySubmenuShowsItsTitleAndABackButtonInTheWindowThatLeadsBack) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  struct Case {
    const char* enter;
    int32_t submenu;
    const char* title;
  };
  // In this order each title follows another submenu's.
  const Case cases[] = {{"enter_practice", MenuScreen::Submenu_Practice, "PRACTICE"},
                        {"customize_player", MenuScreen::Submenu_Customize, "CUSTOMIZE"},
                        {"enter_online", MenuScreen::Submenu_Multiplayer, "PLAY ONLINE"},
                        {"enter_arena", MenuScreen::Submenu_Arena, "ARENA"}};
  auto* title = dynamic_cast<TextArea*>(Menu()->FindEntity("submenu_title"));
  ASSERT_NE(title, nullptr);
  Entity* back = Menu()->FindEntity("back_button");
  ASSERT_NE(back, nullptr);
  auto* button = dynamic_cast<Button*>(back->FindChild("button"));
  ASSERT_NE(button, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enter);
    Post(c.enter);
    ASSERT_TRUE(Settle());
    Frames(20);
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), c.submenu);
    // A new player's hint may come over a submenu; it is put away.
    if (Entity* hint = Menu()->FindEntity("hint"); hint && hint->IsVisible()) {
      Menu()->EnqueueMessage("SCENE", "new_player_hint_dismiss", "1", "test");
      Frames(10);
    }
    ASSERT_TRUE(back->IsVisible());
    EXPECT_TRUE(title->IsVisible());
    EXPECT_EQ(TextOf(title), c.title);
    // Wholly inside the window, and drawn: the button's blue at its middle.
    const std::vector<uint8_t> frame = ReadFrame((std::string("menu_back_") + c.enter).c_str());
    Sprite* sprite = button->GetSprite();
    const float scale = m_app->Get2DLogicalSpace().scale;
    const Vector3 at = sprite->GetWorldPos();
    const Vector2 size = sprite->GetSize();
    EXPECT_GE(at.x, 0.0f);
    EXPECT_LE(at.x + size.x * scale, 1280.0f);
    EXPECT_LE(at.y + size.y * scale, 720.0f);
    const int x = static_cast<int>(at.x + size.x * scale * 0.2f);
    const int y = static_cast<int>(at.y + size.y * scale * 0.5f);
    const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
    EXPECT_GT(p[2], p[0] + 60) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    Click(sprite);
    ASSERT_TRUE(RunUntil([&] { return Menu()->GetSubmenuStack().size() == 1; }));
    Frames(10);
    EXPECT_TRUE(Menu()->GetMainMenuGroup()->IsVisible());
    EXPECT_FALSE(back->IsVisible());
  }
}

// Each new-player hint's text ends inside its box, above the buttons, however
// long it is; a short one keeps its own size.
TEST_F(MenuLookTest, EveryNewPlayerHintFitsItsBoxAboveTheButtons) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto* description = dynamic_cast<TextArea*>(Menu()->FindEntity("hint.description"));
  Entity* button = Menu()->FindEntity("hint.button_1");
  ASSERT_NE(description, nullptr);
  ASSERT_NE(button, nullptr);
  const float boxTop = description->GetPosition().y;
  const float room = description->GetWindowSize().y;
  ASSERT_LE(boxTop + room, button->GetPosition().y);
  for (int index = 0; index < MenuOptions::kHints; ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(Menu()->Options().ShowNewPlayerHint(index, true, "Steadfast"));
    Frame();
    description->UpdateLayout(true);
    int32_t last = -1;
    for (const TextArea::GlyphExtent& glyph : description->GetGlyphExtents()) {
      if (glyph.right > glyph.left) last = std::max(last, glyph.line);
    }
    ASSERT_GE(last, 0);
    EXPECT_LE(description->GetLineExtent(last).y, room);
    Menu()->Options().CloseNewPlayerHint();
  }
  // The first hint (an account for 2000 gold) was the one seen running over
  // its buttons; shrunk to fit, it still holds its whole text.
  ASSERT_TRUE(Menu()->Options().ShowNewPlayerHint(0, true, nullptr));
  Frame();
  ReadFrame("menu_hint_account");
  EXPECT_NE(TextOf(description).find("2000"), std::string::npos);
}

// The bug report notice: centred in the window with its whole text inside its
// box, and its CLOSE button, clicked, puts it away.
TEST_F(MenuLookTest, TheBugReportNoticeFitsItsBoxAndClosesFromItsButton) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  Post("report_bug");
  Frames(5);
  Entity* popup = Menu()->FindEntity("bug_popup");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->IsVisible());
  auto* bg = dynamic_cast<Sprite*>(popup->FindChild("bg"));
  auto* text = dynamic_cast<TextArea*>(popup->FindChild("text"));
  auto* close = dynamic_cast<Button*>(popup->FindChild("close_button"));
  ASSERT_TRUE(bg && text && close);
  const float scale = m_app->Get2DLogicalSpace().scale;
  const Vector3 at = bg->GetWorldPos();
  const float width = bg->GetSize().x * scale, height = bg->GetSize().y * scale;
  EXPECT_NEAR(at.x + width / 2, 640.0f, 2.0f);
  EXPECT_NEAR(at.y + height / 2, 360.0f, 2.0f);
  text->UpdateLayout(true);
  EXPECT_LE(static_cast<float>(text->GetTextHeight()), text->GetWindowSize().y);
  EXPECT_LE(text->GetPosition().y + text->GetWindowSize().y, close->GetPosition().y);
  ReadFrame("menu_bug_report");
  Click(close->GetSprite());
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
}

// Widgets that only send their event: each clicked where it is drawn does
// its job (the version label its details, the tavern's button the second
// player's loadout).
TEST_F(MenuLookTest, TheVersionLabelAndTheTavernsCustomiseButtonWork) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  MenuScreen* menu = Menu();
  auto click = [&](const char* path) {
    // The screen as last drawn, where the player sees it.
    Frame();
    Entity* entity = menu->FindEntity(path);
    ASSERT_NE(entity, nullptr) << path;
    ASSERT_TRUE(entity->IsVisible()) << path;
    if (auto* button = dynamic_cast<Button*>(entity)) {
      Click(button->GetSprite());
    } else if (auto* sprite = dynamic_cast<Sprite*>(entity)) {
      Click(sprite);
    } else {
      auto* text = dynamic_cast<TextArea*>(entity);
      ASSERT_NE(text, nullptr) << path;
      const float scale = m_app->Get2DLogicalSpace().scale;
      const Vector3 at = text->GetWorldPos();
      const Vector2 size = text->GetWindowSize();
      ClickAt({at.x + 40.0f * scale, at.y + size.y * scale * 0.5f});
    }
  };
  struct Case {
    const char* what;
    const char* enter;
    const char* widget;
    std::function<bool()> done;
  };
  const bool details = menu->GetVersionDetails();
  const Case cases[] = {
      {"version label", nullptr, "version_label",
       [&] { return menu->GetVersionDetails() != details; }},
      {"second player's loadout", "enter_tavern", "tavern_game_screen.customize_button",
       [&] {
         return menu->GetSubmenuStack().back() == MenuScreen::Submenu_Customize &&
                menu->GetCharacterSheet().GetSelectedConfig() == 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.enter) {
      Post(c.enter);
      ASSERT_TRUE(Settle());
      // A new player's hint may come over a submenu; it is put away.
      if (Entity* hint = menu->FindEntity("hint"); hint && hint->IsVisible()) {
        menu->EnqueueMessage("SCENE", "new_player_hint_dismiss", "1", "test");
        Frames(10);
      }
    }
    ASSERT_NO_FATAL_FAILURE(click(c.widget));
    EXPECT_TRUE(RunUntil(c.done, 0.1f));
    // Back to the main menu for the next.
    while (menu->GetSubmenuStack().size() > 1) {
      const size_t depth = menu->GetSubmenuStack().size();
      Post("back");
      ASSERT_TRUE(RunUntil([&] { return menu->GetSubmenuStack().size() < depth; }, 0.1f));
    }
    ASSERT_TRUE(Settle());
  }
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

// Every line of the area's plain text lies inside its box (the spaces where
// it breaks aside).
bool FitsItsBox(TextArea* area) {
  area->UpdateLayout(false);
  const float width = area->GetWindowSize().x;
  const std::string text = TextOf(area);
  const std::vector<TextArea::GlyphExtent>& glyphs = area->GetGlyphExtents();
  // A glyph's bearing may reach a little past its cell ("T").
  const float slack = 0.15f * static_cast<float>(area->GetFontSize());
  for (size_t i = 0; i < glyphs.size() && i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    if (glyphs[i].left < -slack || glyphs[i].right > width + slack) return false;
  }
  return true;
}

using client_test::DrawnPixels;
using client_test::kReadablePixels;
using MenuLegibilityTest = MenuLookTest;

// The equipment slot labels of the player's sheet, at the sheet's size in
// each submenu that shows it, and the item names of the inventory are drawn
// at least 12 pixels high in a 1280 x 720 window, inside their boxes.
TEST_F(MenuLegibilityTest, SlotLabelsAndInventoryNamesDrawAtLeastTwelvePixels) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  CharacterSheet::Sheet& sheet = Menu()->GetCharacterSheet().GetPlayerSheet();
  struct Case {
    const char* submenu;
    const char* enter;  // from the main menu
  };
  for (const Case& c : {Case{"main", ""}, Case{"practice", "enter_practice"},
                        Case{"online", "enter_online"}, Case{"tavern", "enter_tavern"}}) {
    if (*c.enter) Post(c.enter);
    ASSERT_TRUE(Settle()) << c.submenu;
    Frames(10);
    int shown = 0;
    for (TextArea* label : sheet.slotNames) {
      if (!label->IsVisible() || !sheet.root->IsVisible()) continue;
      ++shown;
      EXPECT_GE(DrawnPixels(label), kReadablePixels) << c.submenu << ": " << TextOf(label);
      EXPECT_TRUE(FitsItsBox(label)) << c.submenu << ": " << TextOf(label);
    }
    EXPECT_EQ(shown, CharacterSheet::kSlots) << c.submenu;
    // The INVENTORY button's label grows with the labels on a small sheet:
    // its box keeps a whole line of it inside the button.
    TextArea* inventory = Menu()->GetCharacterSheet().GetCustomizeButtonText();
    auto* button = dynamic_cast<Button*>(sheet.root->FindChild("customize_button"));
    ASSERT_TRUE(inventory && button);
    if (button->IsVisible()) {
      EXPECT_GE(DrawnPixels(inventory), kReadablePixels) << c.submenu;
      EXPECT_GE(inventory->GetWindowSize().y, static_cast<float>(inventory->GetFontSize()))
          << c.submenu;
      EXPECT_LE(inventory->GetWindowSize().y, button->GetSprite()->GetSize().y) << c.submenu;
    }
    if (*c.enter) Menu()->PopSubmenu();
    Frames(10);
  }
  Post("customize_player");
  ASSERT_TRUE(Settle());
  Frames(10);
  // The names of the equipped items on the sheet, then the Forge's items.
  for (TextArea* name : sheet.itemNames) {
    if (!name->IsVisible() || TextOf(name).empty()) continue;
    EXPECT_GE(DrawnPixels(name), kReadablePixels) << TextOf(name);
    EXPECT_TRUE(FitsItsBox(name)) << TextOf(name);
  }
  auto* forge = dynamic_cast<Button*>(Menu()->FindEntity("inventory.tabs.tab_0"));
  ASSERT_NE(forge, nullptr);
  ClickAt(MiddleOf(forge->GetSprite()));
  ASSERT_TRUE(Settle());
  Frames(30);
  Inventory& inventory = Menu()->GetInventory();
  int named = 0;
  for (int i = 0; i < Inventory::kCells; ++i) {
    TextArea* name = inventory.GetFrontCell(i).name;
    if (!inventory.GetFrontCell(i).root->IsVisible() || TextOf(name).empty()) continue;
    ++named;
    EXPECT_GE(DrawnPixels(name), kReadablePixels) << TextOf(name);
    EXPECT_TRUE(FitsItsBox(name)) << TextOf(name);
  }
  EXPECT_GT(named, 0);
}

// In each window shape the full-size sheet (customise, online, tavern) ends
// above the BACK button docked at the lower left, and a click there goes back.
TEST_F(MenuLookTest, TheFullSizeSheetLeavesTheBackButtonClear) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto* bg = dynamic_cast<Sprite*>(Menu()->FindEntity("player_sheet.bg"));
  auto* back = dynamic_cast<Button*>(Menu()->FindEntity("back_button.button"));
  ASSERT_TRUE(bg && back);
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    for (const char* enter : {"customize_player", "enter_online", "enter_tavern"}) {
      SCOPED_TRACE(std::string(enter) + " " + std::to_string(width) + "x" + std::to_string(height));
      ResizeWindow(width, height);
      ASSERT_NO_FATAL_FAILURE(EnterPastTheHint(enter));
      ASSERT_TRUE(bg->IsVisible() && back->IsVisible());
      const float sheetBottom =
          bg->GetWorldMatrix(true).TransformPoint({0.0f, bg->GetSize().y, 0.0f}).y;
      EXPECT_LT(sheetBottom, back->GetSprite()->GetWorldPos().y);
      const size_t depth = Menu()->GetSubmenuStack().size();
      ClickAt(MiddleOf(back->GetSprite()));
      ASSERT_TRUE(RunUntil([&] { return Menu()->GetSubmenuStack().size() < depth; }));
      ASSERT_TRUE(Settle());
      Frames(10);
    }
  }
}

// Customise's gold and shard counts stand in the window, clear of the hint
// button right of them, in a wide and in a square window.
TEST_F(MenuLookTest, TheCurrencyCountsStayClearOfTheHintButton) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  auto* info = dynamic_cast<Button*>(Menu()->FindEntity("screen_info_button"));
  auto* gold = dynamic_cast<TextArea*>(Menu()->FindEntity("gold_text"));
  auto* shards = dynamic_cast<TextArea*>(Menu()->FindEntity("shards_text"));
  ASSERT_TRUE(info && gold && shards);
  ASSERT_NO_FATAL_FAILURE(EnterPastTheHint("customize_player"));
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ResizeWindow(width, height);
    Frames(3);
    ASSERT_TRUE(gold->IsVisible() && shards->IsVisible());
    const float scale = m_app->Get2DLogicalSpace().scale;
    const float infoLeft = info->GetSprite()->GetWorldPos().x;
    // The button's label under it ("New here?...") runs below the counts.
    auto* label = dynamic_cast<TextArea*>(info->FindChild("title"));
    ASSERT_NE(label, nullptr);
    const float labelTop = label->GetWorldPos().y;
    for (TextArea* count : {gold, shards}) {
      SCOPED_TRACE(count->GetName());
      const Vector3 at = count->GetWorldPos();
      const float right = at.x + count->GetWindowSize().x * scale;
      EXPECT_GE(at.x, 0.0f);
      EXPECT_LE(right + 10.0f, infoLeft) << right << " against " << infoLeft;
      EXPECT_GE(at.y, 0.0f);
      EXPECT_LE(at.y + count->GetWindowSize().y * scale, labelTop);
    }
  }
}

// The sheet's slot labels, its EQUIPMENT heading and its Inventory button
// in every submenu that shows the sheet, measured on the drawn frame: their
// capitals at least 12 pixels high in a 1280 x 720 window, and none cut at
// 1024 x 768 either (capitals stand about three quarters of the font size).
TEST_F(MenuLegibilityTest, TheSheetsLabelsAreDrawnWholeAndTwelvePixelsHigh) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  CharacterSheet& sheets = Menu()->GetCharacterSheet();
  CharacterSheet::Sheet& sheet = sheets.GetPlayerSheet();
  struct Case {
    const char* submenu;
    const char* enter;  // from the main menu
  };
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    ResizeWindow(width, height);
    for (const Case& c : {Case{"main", ""}, Case{"practice", "enter_practice"},
                          Case{"online", "enter_online"}, Case{"tavern", "enter_tavern"}}) {
      SCOPED_TRACE(std::string(c.submenu) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      ASSERT_NO_FATAL_FAILURE(EnterPastTheHint(c.enter));
      ASSERT_TRUE(sheet.root->IsVisible());
      std::vector<TextArea*> labels(std::begin(sheet.slotNames), std::end(sheet.slotNames));
      labels.push_back(sheet.equipmentTitle);
      labels.push_back(sheets.GetCustomizeButtonText());
      for (TextArea* label : labels) ASSERT_TRUE(label->IsVisible()) << TextOf(label);
      const std::vector<int> inks = InkHeights(labels);
      for (size_t i = 0; i < labels.size(); ++i) {
        const float font = DrawnPixels(labels[i]);
        EXPECT_GE(static_cast<float>(inks[i]), 0.7f * font) << TextOf(labels[i]) << " " << font;
        if (width == 1280) {
          EXPECT_GE(static_cast<float>(inks[i]), kReadablePixels) << TextOf(labels[i]);
        }
        EXPECT_TRUE(FitsItsBox(labels[i])) << TextOf(labels[i]);
        // On one line, clear of the slot below.
        for (const TextArea::GlyphExtent& glyph : labels[i]->GetGlyphExtents()) {
          EXPECT_EQ(glyph.line, 0) << TextOf(labels[i]);
        }
      }
      if (*c.enter) Menu()->PopSubmenu();
      Frames(10);
    }
  }
}

// The window rectangle a sprite is drawn in: left, top, right, bottom.
std::vector<float> RectOf(Sprite* sprite, float scale) {
  const Vector3 at = sprite->GetWorldPos();
  const Vector2 size = sprite->GetSize();
  return {at.x, at.y, at.x + size.x * scale, at.y + size.y * scale};
}

// The quit prompt Esc opens on the main menu, in both window shapes: its
// four corner dots are drawn alike, its buttons' labels' capitals at least
// 14 pixels high, and its CANCEL, clicked, keeps the game.
TEST_F(MenuLookTest, TheQuitPromptsCornersMatchAndItsLabelsAreReadable) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  Popup& prompt = Menu()->GetQuitPrompt();
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ResizeWindow(width, height);
    Frames(5);
    ASSERT_NO_FATAL_FAILURE(EscapeAndSettle());
    ASSERT_TRUE(prompt.IsVisible());
    Frames(10);
    const std::vector<uint8_t> frame = ReadFrame("quit_prompt");
    std::vector<std::vector<int>> dots;
    for (int i = 0; i < 4; ++i) {
      const Vector2 at = MiddleOf(prompt.GetCorner(i));
      const size_t pixel = static_cast<size_t>(at.y) * static_cast<size_t>(m_width) +
                           static_cast<size_t>(at.x);
      const uint8_t* p = &frame[pixel * 4];
      dots.push_back({p[0], p[1], p[2]});
    }
    for (int i = 1; i < 4; ++i) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(dots[i][c], dots[0][c], 24) << "corner " << i;
    }
    for (int i = 0; i < 2; ++i) {
      TextArea* label = prompt.GetButton(i)->GetLabel();
      // The capitals' ink is about a pixel less than the font's drawn size.
      EXPECT_GE(DrawnPixels(label), 15.0f) << TextOf(label);
      EXPECT_TRUE(FitsItsBox(label)) << TextOf(label);
    }
    EXPECT_EQ(TextOf(prompt.GetButton(1)->GetLabel()), "CANCEL");
    // Each label's ink, the frame with the labels against the frame without,
    // stands clear of its button's sides by an eighth of the button at least.
    const float scale = m_app->Get2DLogicalSpace().scale;
    Frame(1.0f);  // opened out
    for (int i = 0; i < 2; ++i) prompt.GetButton(i)->GetLabel()->SetVisible(false);
    Frame();
    const std::vector<uint8_t> bare = ReadFrame("quit_prompt_bare");
    for (int i = 0; i < 2; ++i) prompt.GetButton(i)->GetLabel()->SetVisible(true);
    Frame();
    const std::vector<uint8_t> inked = ReadFrame("quit_prompt");
    for (int i = 0; i < 2; ++i) {
      const std::vector<float> rect = RectOf(prompt.GetButton(i)->GetSprite(), scale);
      SCOPED_TRACE(TextOf(prompt.GetButton(i)->GetLabel()));
      int left = -1, right = -1;
      for (int x = static_cast<int>(rect[0]); x < static_cast<int>(rect[2]); ++x) {
        for (int y = static_cast<int>(rect[1]); y < static_cast<int>(rect[3]); ++y) {
          const size_t p = (static_cast<size_t>(y) * static_cast<size_t>(m_width) +
                            static_cast<size_t>(x)) * 4;
          if (std::abs(inked[p] - bare[p]) + std::abs(inked[p + 1] - bare[p + 1]) > 60) {
            if (left < 0) left = x;
            right = x;
            break;
          }
        }
      }
      ASSERT_GE(left, 0) << "the label draws";
      const float room = (rect[2] - rect[0]) / 8.0f;
      EXPECT_GE(left - rect[0], room) << left << " in " << rect[0] << ".." << rect[2];
      EXPECT_GE(rect[2] - 1 - right, room) << right << " in " << rect[0] << ".." << rect[2];
      // The wider buttons keep inside the frame's sides.
      EXPECT_GE(rect[0], RectOf(prompt.GetBorder(2), scale)[2]);
      EXPECT_LE(rect[2], RectOf(prompt.GetBorder(3), scale)[0]);
    }
    ClickAt(MiddleOf(prompt.GetButton(1)->GetSprite()));
    ASSERT_TRUE(Settle());
    Frame();
    EXPECT_FALSE(prompt.IsVisible());
    EXPECT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
  }
}

// The main menu's OPTIONS panel, in both window shapes, lies over the whole
// column of the menu's buttons it dims, QUIT included, and below the logo;
// CLOSE, clicked, closes it.
TEST_F(MenuLookTest, TheOptionsPanelCoversTheMainMenusButtons) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  Entity* panel = Menu()->FindEntity("options_dialog");
  ASSERT_NE(panel, nullptr);
  auto* background = dynamic_cast<Sprite*>(panel->FindChild("background"));
  auto* close = dynamic_cast<Button*>(panel->FindChild("close_button"));
  ASSERT_TRUE(background && close);
  Entity* column = Menu()->GetMainMenuGroup();
  const char* buttons[] = {"online_button", "practice_button", "tavern_button", "quit_button"};
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ResizeWindow(width, height);
    Frames(5);
    Post("show_options");
    ASSERT_TRUE(Settle());
    Frames(10);
    ASSERT_TRUE(panel->IsVisible());
    const float scale = m_app->Get2DLogicalSpace().scale;
    const std::vector<float> cover = RectOf(background, scale);
    for (const char* name : buttons) {
      auto* button = dynamic_cast<Button*>(column->FindChild(name));
      ASSERT_NE(button, nullptr) << name;
      if (!button->IsVisible()) continue;
      const std::vector<float> rect = RectOf(button->GetSprite(), scale);
      EXPECT_GE(rect[0], cover[0]) << name;
      EXPECT_GE(rect[1], cover[1]) << name;
      EXPECT_LE(rect[2], cover[2]) << name;
      EXPECT_LE(rect[3], cover[3]) << name;
    }
    // Its gold rule runs below the logo's line, not through the letters.
    auto* logo = dynamic_cast<TextArea*>(column->FindChild("logo"));
    auto* edge = dynamic_cast<Sprite*>(panel->FindChild("edge"));
    ASSERT_TRUE(logo && edge);
    logo->UpdateLayout(false);
    EXPECT_GT(edge->GetWorldPos().y, logo->GetWorldPos().y + logo->GetLineExtent(0).y * scale);
    // The account's address stands clear above the first button (20 units,
    // 9 pixels in a 720 window).
    auto* address = dynamic_cast<TextArea*>(panel->FindChild("account_email_label"));
    auto* settings = dynamic_cast<Button*>(panel->FindChild("settings_button"));
    ASSERT_TRUE(address && settings);
    address->UpdateLayout(false);
    EXPECT_LE(address->GetWorldPos().y + static_cast<float>(address->GetTextHeight()) * scale +
                  20.0f * scale,
              settings->GetWorldPos().y);
    // The panel's own buttons stay inside it and the window.
    for (Entity* child : panel->GetChildren()) {
      auto* own = dynamic_cast<Button*>(child);
      if (!own || !own->IsVisible()) continue;
      const std::vector<float> rect = RectOf(own->GetSprite(), scale);
      EXPECT_GE(rect[0], cover[0]) << own->GetName();
      EXPECT_LE(rect[3], cover[3]) << own->GetName();
      EXPECT_LE(rect[3], static_cast<float>(height)) << own->GetName();
    }
    ClickAt(MiddleOf(close->GetSprite()));
    ASSERT_TRUE(Settle());
    Frame();
    EXPECT_FALSE(panel->IsVisible());
  }
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

// The ranks page of the profile, reached by the mouse: every rank's title,
// its threshold and the first rank's "Starting rank" are drawn at least 12
// pixels high in a 1280 x 720 window (and near their font size in 1024 x
// 768), inside their boxes.
TEST_F(MenuLegibilityTest, TheRanksPageLabelsDrawAtLeastTwelvePixels) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  Frames(10);
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.online_button")));
  ASSERT_NO_FATAL_FAILURE(EnterPastTheHint(""));
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("online_screen.details_button")));
  ASSERT_TRUE(Settle());
  Frames(4);
  MenuFullscreen& profile = Menu()->Fullscreen();
  ASSERT_TRUE(profile.GetRoot()->IsVisible());
  auto* tab = dynamic_cast<Button*>(profile.GetRoot()->FindChild("tabs.tab_2.touch"));
  ASSERT_NE(tab, nullptr);
  ClickAt(MiddleOf(tab->GetSprite()));
  Frames(4);
  ASSERT_EQ(profile.GetTab(), 2);
  std::vector<TextArea*> labels;
  for (int i = 0; Entity* badge = profile.GetBadge(i); ++i) {
    for (const char* part : {"title", "rating", "starting_rank"}) {
      auto* label = dynamic_cast<TextArea*>(badge->FindChild(part));
      ASSERT_NE(label, nullptr) << part;
      if (label->IsVisible()) labels.push_back(label);
    }
  }
  ASSERT_GE(labels.size(), 3u);
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ResizeWindow(width, height);
    Frames(2);
    const std::vector<int> inks = InkHeights(labels);
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_GE(static_cast<float>(inks[i]), 0.7f * DrawnPixels(labels[i])) << TextOf(labels[i]);
      if (width == 1280) {
        EXPECT_GE(static_cast<float>(inks[i]), kReadablePixels) << TextOf(labels[i]);
      }
      EXPECT_TRUE(FitsItsBox(labels[i])) << TextOf(labels[i]);
    }
  }
}

}  // namespace
}  // namespace menu_test
