// The player's character sheet as a player uses it through the window's
// input: its page tabs, one radio group that customise opens on the first
// page; the description page's face-down card; the currency header kept
// up to date by the sheet and the inventory.
#include "client/menu/character_sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "client/duel/card_visual.h"
#include "client/menu/token_list.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/radio_group.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"
#include "tests/client/menu/played_menu_fixture.h"
#include "tests/support/log_tail.h"

namespace menu_test {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Colours go through the button's state text: near is the same.
bool SameColour(const Vector4& a, const Vector4& b) {
  return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f &&
         std::fabs(a.z - b.z) < 0.01f && std::fabs(a.w - b.w) < 0.01f;
}

class CharacterSheetTest : public PlayedMenuTest {
 protected:
  void SetUp() override {
    PlayedMenuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(SignInWith(ReturningAda()));
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  }
  CharacterSheet& Sheet() { return Menu()->GetCharacterSheet(); }
  Button* ButtonAt(Entity* parent, const char* path) {
    return dynamic_cast<Button*>(parent->FindChild(path));
  }
  // Each click on the screen as it was last drawn: one frame first puts
  // what the last step showed or moved where the player sees it.
  void ClickOn(Button* button) {
    ASSERT_NE(button, nullptr);
    Frame();
    Click(button->GetSprite());
  }
  Button* Tab(int index) {
    return ButtonAt(Sheet().GetModeButtons(), ("tab_" + std::to_string(index)).c_str());
  }
  Vector4 TabTextColour(int index) {
    Vector4 normal, pressed;
    Tab(index)->GetTextColors(&normal, &pressed);
    return normal;
  }
  // Through the sheet's own "Inventory" button.
  void EnterCustomise() {
    Button* button = ButtonAt(Sheet().GetPlayerSheet().root, "customize_button");
    ASSERT_NE(button, nullptr);
    // The main menu shows the sheet scaled down.
    ClickMiddle(button->GetSprite());
    ASSERT_TRUE(RunUntil([&] {
      return Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_Customize;
    }));
  }
  void ClickBack() {
    ClickOn(dynamic_cast<Button*>(Menu()->FindEntity("back_button.button")));
    ASSERT_TRUE(RunUntil([&] { return Menu()->GetSubmenuStack().size() == 1; }));
  }
  // Clicks a sprite's middle wherever its parents' scales put it.
  void ClickMiddle(Sprite* sprite) {
    ASSERT_NE(sprite, nullptr);
    Frame();
    const Vector2 size = sprite->GetSize();
    const Vector3 pivot = sprite->GetPivot();
    const Vector3 at = sprite->GetWorldMatrix(true).TransformPoint(
        {size.x * (0.5f - pivot.x), size.y * (0.5f - pivot.y), 0.0f});
    ClickAt({at.x, at.y});
  }
  static bool InState(Entity* entity, const char* name) {
    EntityState* state = entity->GetCurrentState();
    return state && state->GetName() == name;
  }
  std::string GoldHeader() {
    return TextOf(dynamic_cast<TextArea*>(Menu()->FindEntity("gold_text")));
  }
  void SetGold(int64_t gold) { Menu()->GetMutableStats().member("gold").setInt64(gold); }
};

// The tabs show which page is up; whatever page was left, customise opens
// on the equipment with the first tab marked.
TEST_F(CharacterSheetTest, ThePageTabsAreOneRadioGroupThatCustomiseOpensOnTheFirst) {
  RadioGroup* tabs = Sheet().GetModeButtons();
  ASSERT_NE(tabs, nullptr);
  ASSERT_FALSE(SameColour(tabs->GetSelected().color, tabs->GetNormal().color));
  auto marked = [&](int page) {
    for (int i = 0; i < 3; ++i) {
      const Vector4 want = i == page ? tabs->GetSelected().color : tabs->GetNormal().color;
      if (!SameColour(TabTextColour(i), want)) return false;
    }
    return tabs->GetSelection() == page && Sheet().GetMode() == page;
  };
  ASSERT_NO_FATAL_FAILURE(EnterCustomise());
  ASSERT_TRUE(tabs->IsVisible());
  EXPECT_TRUE(marked(0));
  struct Case {
    int tab;
    Entity* page;
  };
  const Case cases[] = {{1, Sheet().GetPerksGroup()},
                        {2, Sheet().GetClassDescGroup()},
                        {0, Sheet().GetPlayerSheet().equipmentGrp},
                        {2, Sheet().GetClassDescGroup()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    ClickOn(Tab(c.tab));
    EXPECT_TRUE(RunUntil([&] { return marked(c.tab); }));
    EXPECT_TRUE(c.page->IsVisible());
  }
  // Left on the description page, back in: the equipment and the first tab.
  ASSERT_NO_FATAL_FAILURE(ClickBack());
  ASSERT_NO_FATAL_FAILURE(EnterCustomise());
  EXPECT_TRUE(marked(0));
  EXPECT_TRUE(Sheet().GetPlayerSheet().equipmentGrp->IsVisible());
  EXPECT_FALSE(Sheet().GetClassDescGroup()->IsVisible());
  Frame();
  ReadFrame("character_sheet_tabs");
}

// The description page lays the hero's first card face down, in that
// hero's own card look; a tap on it opens the hero's cards.
TEST_F(CharacterSheetTest, TheDescriptionShowsTheHerosFirstCardFaceDown) {
  ASSERT_NO_FATAL_FAILURE(EnterCustomise());
  ClickOn(Tab(2));
  ASSERT_TRUE(RunUntil([&] { return Sheet().GetClassDescGroup()->IsVisible(); }));
  CardVisual* card = Sheet().GetClassDescTokenBack();
  ASSERT_NE(card, nullptr);
  auto faceDownOf = [&](const std::string& heroId) {
    const Deck* deck = g_playMaterialDB.findHero(heroId);
    if (!deck || deck->cards.empty() || !card->IsVisible()) return false;
    EntityState* state = card->GetCurrentState();
    auto* back = dynamic_cast<Sprite*>(card->FindChild("token_back"));
    auto* panel = dynamic_cast<Sprite*>(card->FindChild("description"));
    const TextureInfo& look = back->GetVisual();
    return state && state->GetName() == "classdesc_face_down" &&
           card->GetCard() == &deck->cards.front() && look.atlas &&
           EndsWith(look.atlas->GetName(), "/" + heroId + "_cards") &&
           look.baseSlot == look.atlas->FindSlot("token_back") &&
           panel->GetVisual().baseSlot == look.atlas->FindSlot("description_back") &&
           !card->FindChild("title")->IsVisible() && !card->FindChild("token_icon")->IsVisible();
  };
  const std::string first = Menu()->GetHeroConfigs(0).GetSelectedHeroId();
  EXPECT_TRUE(faceDownOf(first)) << first;
  Frame();
  ReadFrame("character_sheet_face_down");

  // Another hero: its own first card.
  ClickOn(dynamic_cast<Button*>(Sheet().GetPlayerSheet().classSelectorArrows[1]));
  ASSERT_TRUE(RunUntil([&] { return Menu()->GetHeroConfigs(0).GetSelectedHeroId() != first; }));
  const std::string next = Menu()->GetHeroConfigs(0).GetSelectedHeroId();
  EXPECT_TRUE(RunUntil([&] { return faceDownOf(next); })) << next;

  ClickMiddle(dynamic_cast<Sprite*>(card->FindChild("token_back")));
  EXPECT_TRUE(RunUntil([&] { return Menu()->GetTokenList().GetRoot()->IsVisible(); }));
}

// A package whose hero has no cards leaves the place of the card empty and
// says why, rather than stopping the client.
TEST_F(CharacterSheetTest, AHeroWithoutCardsShowsNoFaceDownCardAndSaysWhy) {
  const std::string hero = Menu()->GetHeroConfigs(0).GetSelectedHeroId();
  Deck* deck = g_playMaterialDB.findHero(hero);
  ASSERT_NE(deck, nullptr);
  std::vector<Card> kept;
  kept.swap(deck->cards);
  LogTail log;
  ASSERT_NO_FATAL_FAILURE(EnterCustomise());
  ClickOn(Tab(2));
  const bool described = RunUntil([&] { return Sheet().GetClassDescGroup()->IsVisible(); });
  deck->cards.swap(kept);
  ASSERT_TRUE(described);
  EXPECT_TRUE(log.Contains("Hero '" + hero + "' has no cards to show face down.")) << log.Added();
  EXPECT_FALSE(Sheet().GetClassDescTokenBack()->IsVisible());
}

// In the list of the hero's cards a tapped card grows where it lies with the
// glow behind it, a second tap brings it back; a tap on another card
// moves the zoom there.
TEST_F(CharacterSheetTest, ACardOfTheListGrowsWhenTappedAndShrinksOnTheNextTap) {
  ASSERT_NO_FATAL_FAILURE(EnterCustomise());
  ClickOn(Tab(2));
  ClickOn(ButtonAt(Sheet().GetClassDescGroup(), "tokens_button"));
  TokenList& list = Menu()->GetTokenList();
  ASSERT_TRUE(RunUntil([&] { return list.GetRoot()->IsVisible(); }));
  Entity* glow = list.GetRoot()->FindChild("token_glow");
  ASSERT_NE(glow, nullptr);
  CardVisual* first = list.GetToken(1);
  CardVisual* second = list.GetToken(7);
  const Vector3 rest = first->GetScale();
  const Vector3 place = first->GetPosition();
  auto tap = [&](CardVisual* card) {
    ClickMiddle(dynamic_cast<Sprite*>(card->FindChild("token_back")));
  };
  ASSERT_TRUE(InState(first, "classdesc_token_list_item"));
  tap(first);
  EXPECT_TRUE(RunUntil([&] {
    return InState(first, "classdesc_token_list_zoom") && first->GetScale().x > rest.x * 1.2f;
  }));
  EXPECT_TRUE(glow->IsVisible());
  EXPECT_EQ(glow->GetPosition().x, place.x);
  tap(first);
  EXPECT_TRUE(RunUntil([&] {
    return InState(first, "classdesc_token_list_item") && first->GetScale().x == rest.x;
  }));
  EXPECT_FALSE(glow->IsVisible());
  EXPECT_EQ(first->GetPosition().x, place.x);
  // One zoomed card at a time.
  tap(first);
  ASSERT_TRUE(RunUntil([&] { return InState(first, "classdesc_token_list_zoom"); }));
  tap(second);
  EXPECT_TRUE(RunUntil([&] {
    return InState(second, "classdesc_token_list_zoom") &&
           InState(first, "classdesc_token_list_item");
  }));
  EXPECT_EQ(glow->GetPosition().x, second->GetPosition().x);
  Frame();
  ReadFrame("character_sheet_token_zoom");
}

// Whatever changed the gold meanwhile, the header shows it again once the
// sheet or the inventory is redrawn.
TEST_F(CharacterSheetTest, TheCurrencyHeaderFollowsTheGoldWhenTheSheetOrTheInventoryIsRedrawn) {
  auto heroArrow = [&] {
    ClickOn(dynamic_cast<Button*>(Sheet().GetPlayerSheet().classSelectorArrows[1]));
  };
  struct Case {
    const char* what;
    int64_t gold;
    std::function<void()> place, redraw;
  };
  const Case cases[] = {
      // Outside customise the arrow redraws the sheet alone.
      {"hero arrow on the main menu", 1234, [] {}, heroArrow},
      // In customise a tab redraws the inventory alone.
      {"inventory tab", 4321, [&] { EnterCustomise(); },
       [&] { ClickOn(dynamic_cast<Button*>(Menu()->FindEntity("inventory.tabs.tab_1"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(c.place());
    SetGold(c.gold);
    const std::string shown = " " + std::to_string(c.gold);
    ASSERT_EQ(GoldHeader().find(shown), std::string::npos);
    c.redraw();
    EXPECT_TRUE(RunUntil([&] {
      return EndsWith(GoldHeader(), shown);
    })) << GoldHeader();
  }
}

}  // namespace
}  // namespace menu_test
