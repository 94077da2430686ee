// The character sheet and the inventory on the built menu, signed in as a
// new player on the web API peer: hero switching, perks, portraits, the
// upload when customising ends, paging, filters, dragging, the shop replies,
// the dropdown, the battery watcher and the script's drag.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <lua.hpp>
#include <nlohmann/json.hpp>
#include <set>

#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/menu/menu_coffers.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/radio_group.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"
#include "tests/client/markup_text.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_folders.h"

namespace menu_test {
namespace {

const char kNoConnection[] =
    "Cannot connect to server, please check your internet connection and try again.";
const char kSheetNext[] = "player_sheet.character_sheet_class_selector.class_next_button";
const char kSheetPrev[] = "player_sheet.character_sheet_class_selector.class_prev_button";

class InventoryTest : public MenuTest {
 protected:
  // A new player in the customise submenu with the crusader selected.
  void SignIn(const std::vector<std::string>& options = {}) {
    StartMenu({}, options);
    Post("new_player_begin");
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox));
    Menu()->GetHeroConfigs(0).SelectHero("crusader");
  }
  void Customize() {
    Send("customize_player");
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Customize);
  }
  void Send(const char* name, const char* sender = "test", const char* arguments = "") {
    Menu()->ProcessMessage(name, arguments, sender);
    Frame();
  }
  void SetStat(const char* name, int64_t value) {
    Menu()->GetMutableStats().member(name).setInt64(value);
  }
  Inventory& Inv() { return Menu()->GetInventory(); }
  CharacterSheet& Sheet() { return Menu()->GetCharacterSheet(); }
  HeroConfig& Hero(int index = 0) { return Menu()->GetHeroConfigs(index).GetSelected(); }
  std::vector<nlohmann::json> Bodies(const std::string& method) const {
    std::vector<nlohmann::json> bodies;
    for (const WebApiPeerRequest& request : m_peer.Requests()) {
      if (request.method == method) bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }
  void Reply(const char* method, const std::string& body) {
    WebApiScript script;
    script.body = body;
    m_peer.Script(method, script);
  }
  // A mouse click a little inside the entity's top left corner, as the
  // window delivers it.
  void Click(Entity* entity) {
    ASSERT_NE(entity, nullptr);
    const Vector3 at = entity->GetWorldPos();
    const float x = at.x + 10, y = at.y + 10;
    m_app->CursorMoved(1, x, y, false);
    Frame();
    m_app->CursorButtonPressed(1, x, y, 0);
    Frame();
    Frame();
    m_app->CursorButtonReleased(1, x, y, 0);
    Frame();
    Frame();
  }
  // A press of the mouse there, as the window delivers it.
  void MouseDown(const Vector3& at) {
    m_app->CursorMoved(1, at.x, at.y, false);
    Frame();
    m_app->CursorButtonPressed(1, at.x, at.y, 0);
    Frame();
    Frame();
  }
  // The pressed mouse carried from `from` by `offset` in four moves; where
  // it ends.
  Vector3 CarryBy(const Vector3& from, const Vector3& offset) {
    Vector3 cursor = from;
    for (int step = 1; step <= 4; ++step) {
      cursor = from + offset * (static_cast<float>(step) / 4.0f);
      m_app->CursorMoved(1, cursor.x, cursor.y, false);
      Frame();
    }
    return cursor;
  }
  int CellIndexOf(const std::string& id) {
    for (size_t i = 0; i < Inv().GetItems().size(); ++i) {
      if (Inv().GetItems()[i]->id == id) return static_cast<int>(i);
    }
    return -1;
  }
  void Select(const std::string& id) {
    const int index = CellIndexOf(id);
    ASSERT_GE(index, 0) << id;
    const std::string sender =
        "inventory.background.clip_rect.cell_" + std::to_string(index) + ".hit";
    Send("inventory_select_item", sender.c_str());
    ASSERT_EQ(Inv().GetSelectedItemId(), id);
  }
};

TEST_F(InventoryTest, HeroSwitchingWrapsBothWays) {
  SignIn();
  const auto& decks = g_playMaterialDB.decks;
  Menu()->GetHeroConfigs(0).SelectHero(decks.back()->id);
  Send("class_next", kSheetNext);
  EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), decks.front()->id);
  Send("class_prev", kSheetPrev);
  EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), decks.back()->id);
  Send("class_next", kSheetNext);
  Send("class_next", kSheetNext);
  EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), decks[1]->id);
  // Outside the customise submenu the choice is saved at once.
  HeroConfigs saved;
  saved.Load(0);
  EXPECT_EQ(saved.GetSelectedHeroId(), decks[1]->id);
}

// The arrows of the player's sheet in every submenu that shows it, clicked
// with the mouse: the hero wraps from the last to the first (in the arena,
// whose sets only the released heroes have, it steps from the first to the
// second) and the submenu follows the new hero.
TEST_F(InventoryTest, TheSheetArrowsSwitchTheHeroInEverySubmenuThatShowsIt) {
  const struct {
    const char* name;
    std::vector<const char*> enter;  // events that open the submenu
    int32_t submenu;
    bool wrap;
  } cases[] = {
      {"main", {"back"}, MenuScreen::Submenu_Main, true},
      {"practice", {"back", "enter_practice"}, MenuScreen::Submenu_Practice, true},
      {"arena", {"back", "enter_arena"}, MenuScreen::Submenu_Arena, false},
      {"customise", {"back", "customize_player"}, MenuScreen::Submenu_Customize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignIn();
    const auto& decks = g_playMaterialDB.decks;
    ASSERT_GE(decks.size(), 2u);
    const std::string from = c.wrap ? decks.back()->id : decks[0]->id;
    const std::string to = c.wrap ? decks.front()->id : decks[1]->id;
    // The hero shown first has beaten two stages of the first mission, the
    // next one none: the practice screen's stage follows the hero.
    Menu()->GetMutableStats().member("practice_status").setString(from + " 2 0 0 0");
    Menu()->GetHeroConfigs(0).SelectHero(from);
    Menu()->GetHeroConfigs(0).Save(0);
    for (const char* event : c.enter) {
      Send(event);
      ASSERT_TRUE(Settle());
      Frame();
    }
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), c.submenu);
    if (c.submenu == MenuScreen::Submenu_Practice) {
      EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 2);
    }
    CharacterSheet::Sheet& sheet = Sheet().GetPlayerSheet();
    Click(sheet.classSelectorArrows[1]);
    EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), to);
    const TextureInfo& logo = sheet.classLogo->GetVisual();
    EXPECT_EQ(logo.baseSlot, logo.atlas->FindSlot(("class_logo_" + to).c_str()))
        << logo.atlas->GetSlots()[logo.baseSlot].name;
    HeroConfigs saved;
    saved.Load(0);
    switch (c.submenu) {
      case MenuScreen::Submenu_Practice:
        EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 0);
        break;
      case MenuScreen::Submenu_Arena: {
        // The sets on show are the new hero's.
        auto* button = dynamic_cast<Button*>(Menu()->FindEntity("arena_screen.frame.arena_set_0"));
        ASSERT_NE(button, nullptr);
        Sprite* set = button->GetSprite();
        const char* look = Menu()->GetArenaMenu().GetSelectedSet() == 0 ? "_selected" : "_normal";
        EXPECT_EQ(set->GetVisual().baseSlot,
                  set->GetVisual().atlas->FindSlot(("arena_set_bg_" + to + look).c_str()));
        break;
      }
      case MenuScreen::Submenu_Customize:
        // Customising keeps the file as it was until the submenu is left,
        // and the grid shows what the new hero can wear.
        EXPECT_EQ(saved.GetSelectedHeroId(), from);
        EXPECT_TRUE(sheet.itemNames[0]->IsVisible());
        break;
      default:
        EXPECT_EQ(saved.GetSelectedHeroId(), to);
        break;
    }
    // And back again.
    Click(sheet.classSelectorArrows[0]);
    EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), from);
    m_app.reset();
  }
}

TEST_F(InventoryTest, ThePerkBoxesChooseDropAndClearThePerk) {
  SignIn();
  const std::vector<Perk>& perks = g_playMaterialDB.perks;
  ASSERT_EQ(perks.size(), 3u);
  SetStat(("perk_" + perks[0].id).c_str(), 2);
  SetStat(("perk_" + perks[1].id).c_str(), 0);
  Customize();
  Send("perk_box_touched", "player_sheet.perks_grp.perk_1");
  EXPECT_EQ(Hero().perk, perks[0].id);
  CharacterSheet::PerkBox& box = Sheet().GetPerkBox(0);
  EXPECT_TRUE(box.selection->IsVisible());
  EXPECT_TRUE(Sheet().GetPlayerSheet().perkIcon.GetIcon()->IsVisible() ||
              Sheet().GetPlayerSheet().perkIconRoot->IsVisible());
  // Level 2 of five: the second threshold is the current one.
  EXPECT_EQ(TextOf(box.statThresholds[1]), std::to_string(perks[0].levels[1].statVal));
  EXPECT_EQ(box.statThresholds[1]->GetFontSize(), 26u);
  EXPECT_EQ(box.statThresholds[0]->GetFontSize(), 22u);
  // A perk of level 0 changes nothing; touching the chosen one drops it.
  Send("perk_box_touched", "player_sheet.perks_grp.perk_2");
  EXPECT_EQ(Hero().perk, perks[0].id);
  Send("perk_box_touched", "player_sheet.perks_grp.perk_1");
  EXPECT_EQ(Hero().perk, "");
  EXPECT_FALSE(box.selection->IsVisible());
  // An index past the list is only logged.
  Send("perk_box_touched", "player_sheet.perks_grp.perk_7");
  EXPECT_EQ(Hero().perk, "");

  // A stored perk whose level fell to 0 becomes "none" and shows no icon.
  Hero().perk = perks[1].id;
  Sheet().ShowHeroOnSheet(Sheet().GetPlayerSheet(), Hero(), -1);
  EXPECT_EQ(Hero().perk, "none");
  EXPECT_FALSE(Sheet().GetPlayerSheet().perkIconRoot->IsVisible());
}

TEST_F(InventoryTest, OnlyAChangedPortraitIsLoadedAgain) {
  SignIn();
  CharacterSheet::Sheet& sheet = Sheet().GetPlayerSheet();
  Sheet().ShowHeroOnSheet(sheet, Hero(), -1);
  ASSERT_EQ(sheet.portraitRoot->GetChildren().size(), 1u);
  Entity* first = sheet.portraitRoot->GetChildren().front();
  EXPECT_EQ(first->GetName(), "crusader_0");
  Sheet().ShowHeroOnSheet(sheet, Hero(), -1);
  EXPECT_EQ(sheet.portraitRoot->GetChildren().front(), first);
  Hero().portraitIndex = 1;
  Sheet().ShowHeroOnSheet(sheet, Hero(), -1);
  ASSERT_EQ(sheet.portraitRoot->GetChildren().size(), 1u);
  EXPECT_EQ(sheet.portraitRoot->GetChildren().front()->GetName(), "crusader_1");
}

TEST_F(InventoryTest, AHeroIdThatIsNoPlainKnownNameReadsNoFileAndEmptiesTheSheet) {
  SignIn();
  EXPECT_EQ(CharacterSheet::PortraitFileName("crusader", 3), "crusader_menu_portrait_03.xml");
  for (const char* id : {"../crusader", "crusader/../../x", "Crusader", "", "ghost", "a b"}) {
    EXPECT_EQ(CharacterSheet::PortraitFileName(id, 0), "") << id;
  }
  CharacterSheet::Sheet& sheet = Sheet().GetPlayerSheet();
  HeroConfig stranger = Hero();
  stranger.heroId = "../crusader";
  Sheet().ShowHeroOnSheet(sheet, stranger, -1);
  EXPECT_TRUE(sheet.portraitRoot->GetChildren().empty());
  for (int i = 0; i < CharacterSheet::kSlots; ++i) {
    EXPECT_EQ(sheet.items[i]->GetItem(), nullptr);
    EXPECT_EQ(TextOf(sheet.itemNames[i]), "");
  }
}

TEST_F(InventoryTest, LeavingCustomiseUploadsTheLoadoutsOnceWithoutTheSelection) {
  SignIn();
  Customize();
  Send("back");
  ASSERT_TRUE(RunUntil([&] { return Bodies("updateHeroConfigs").size() == 1; }));
  const nlohmann::json body = Bodies("updateHeroConfigs").front();
  EXPECT_FALSE(body["session"].get<std::string>().empty());
  ASSERT_TRUE(body["heroConfigs"].is_object());
  EXPECT_FALSE(body["heroConfigs"].contains("__selected"));
  EXPECT_TRUE(body["heroConfigs"].contains("crusader"));
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(Bodies("updateHeroConfigs").size(), 1u);

  // Editing the second tavern player saves that file and sends nothing.
  Send("customize_tavern_player");
  EXPECT_EQ(Sheet().GetSelectedConfig(), 1);
  Menu()->GetHeroConfigs(1).SelectHero("witch");
  Send("back");
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(Bodies("updateHeroConfigs").size(), 1u);
  HeroConfigs second;
  second.Load(1);
  EXPECT_EQ(second.GetSelectedHeroId(), "witch");
}

TEST_F(InventoryTest, PagesOfTwelveItemsWithArrowsAndGems) {
  SignIn();
  Customize();
  std::vector<Item> items(84);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].id = "paged_" + std::to_string(i);
    items[i].name = items[i].id;
  }
  struct Case {
    size_t count;
    int pages;
    size_t secondPage;  // items on the second page
  } cases[] = {{12, 1, 0}, {13, 2, 1}, {0, 0, 0}, {84, 7, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<const Item*> list;
    for (size_t i = 0; i < c.count; ++i) list.push_back(&items[i]);
    Inv().SetItems(list);
    Inv().Scroll(-Inventory::kRows * 100);
    Inv().RefreshGrid(0);
    size_t shown = 0;
    for (int i = 0; i < Inventory::kCells; ++i) shown += Inv().GetFrontCell(i).root->IsVisible();
    EXPECT_EQ(shown, std::min<size_t>(c.count, 12));
    EXPECT_EQ(Inv().GetArrow(0)->GetCurrentState()->GetName(), "disabled");
    EXPECT_EQ(Inv().GetArrow(1)->GetCurrentState()->GetName(), c.pages > 1 ? "idle" : "disabled");
    int gems = 0;
    for (int i = 0; i < 6; ++i) gems += Inv().GetGem(i)->IsVisible();
    EXPECT_EQ(gems, std::min(c.pages, c.pages >= 6 ? 3 : 6));
    const float containerX = Inv().GetGemsContainer()->GetPosition().x;
    EXPECT_FLOAT_EQ(containerX, c.pages <= 6 ? 408.0f - 25.0f * (c.pages - 1) : 258.0f);
    // Forward: the second page, or nothing at all for a single page.
    const int before = Inv().GetFirstRow();
    Send("inventory_right_arrow");
    if (c.pages <= 1) {
      EXPECT_EQ(Inv().GetFirstRow(), before);
      continue;
    }
    EXPECT_EQ(Inv().GetFirstRow(), Inventory::kRows);
    size_t second = 0;
    for (int i = 0; i < Inventory::kCells; ++i) second += Inv().GetFrontCell(i).root->IsVisible();
    EXPECT_EQ(second, c.secondPage);
    EXPECT_EQ(Inv().GetSound()->GetCurrentState()->GetName(), "scroll");
  }
}

TEST_F(InventoryTest, FiltersAndOrdersFallBackToWhatTheHeroAndTheTabOffer) {
  SignIn();
  Customize();
  // The witch has no shields: the filter falls back to main-hand weapons.
  Menu()->GetHeroConfigs(0).SelectHero("witch");
  Inv().SetFilter(InventoryFilter_Shields);
  Inv().Refresh();
  EXPECT_EQ(Inv().GetFilter(), InventoryFilter_MainHand);
  EXPECT_EQ(TextOf(Inv().GetFilterLabel()), "Main-Hand Weapons");
  // "Owned" stays in the Forge and falls back in the Armory.
  Menu()->GetHeroConfigs(0).SelectHero("crusader");
  Send("inventory_tab_selected", "inventory.tabs.tab_0");
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Forge);
  Send("inv_trinket");
  EXPECT_EQ(Inv().GetFilter(), InventoryFilter_Trinkets);
  EXPECT_EQ(Inv().GetSortMode(), SortMode_Owned);
  EXPECT_FALSE(Inv().IsSortAscending());
  EXPECT_EQ(TextOf(Inv().GetSortLabel()), "Owned");
  Send("inventory_tab_selected", "inventory.tabs.tab_1");
  EXPECT_EQ(Inv().GetMode(), InventoryMode_Armory);
  EXPECT_EQ(Inv().GetSortMode(), SortMode_Rarity);
  // The crusader's off hand holds shields only.
  Send("inv_offhand");
  EXPECT_EQ(Inv().GetFilter(), InventoryFilter_Shields);
}

TEST_F(InventoryTest, ADragReleasedWithinEightyUnitsOfASlotEquips) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "knights_longsword", "ember_axe"});
  Customize();
  Inv().SetFilter(InventoryFilter_MainHand);
  Inv().Refresh();
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Armory);
  Entity* slot = Sheet().GetSlotEntity(0);
  for (float distance : {79.0f, 81.0f}) {
    SCOPED_TRACE(distance);
    Hero().items[0] = "rusted_blade";
    Inv().RefreshGrid(0);
    const int index = CellIndexOf("ember_axe");
    ASSERT_GE(index, 0);
    Entity* cell = Inv().GetFrontCell(index).root;
    Inv().StartDragging(cell);
    ItemFrame* drag = Inv().GetDragItem();
    ASSERT_TRUE(drag->IsVisible());
    // Put the dragged item `distance` units right of the slot.
    const Vector3 at = slot->GetLogicalWorldPos({0, 0, 0});
    const Vector3 origin = drag->GetParent()->GetLogicalWorldPos({0, 0, 0});
    drag->SetPosition({at.x - origin.x + distance, at.y - origin.y, 0});
    drag->UpdateTransforms();
    Send("inventory_item_released", cell->GetFullName().c_str());
    if (distance < 80.0f) {
      EXPECT_EQ(Hero().items[0], "ember_axe");
      EXPECT_FALSE(drag->IsVisible());
    } else {
      EXPECT_EQ(Hero().items[0], "rusted_blade");
      EXPECT_EQ(drag->GetCurrentState()->GetName(), "go_back");
    }
  }
}

// The same drag from the mouse: a press on the cell picks the item up, the
// moves carry it, the release drops it.
TEST_F(InventoryTest, AMouseDragFromACellEquipsWithinEightyUnitsAndOtherwiseFliesBack) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "knights_longsword", "ember_axe"});
  Customize();
  Inv().SetFilter(InventoryFilter_MainHand);
  Inv().Refresh();
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Armory);
  Entity* slot = Sheet().GetSlotEntity(0);
  const float scale = m_app->Get2DLogicalSpace().scale;
  for (float distance : {79.0f, 81.0f}) {
    SCOPED_TRACE(distance);
    Hero().items[0] = "rusted_blade";
    Inv().RefreshGrid(0);
    for (int i = 0; i < 30; ++i) Frame();
    const int index = CellIndexOf("ember_axe");
    ASSERT_GE(index, 0);
    const Inventory::Cell& cell = Inv().GetFrontCell(index);
    ItemFrame* drag = Inv().GetDragItem();
    ASSERT_FALSE(drag->IsVisible());
    const Vector3 press = cell.root->FindChild("drag_handle")->GetWorldPos() + Vector3{20, 20, 0};
    MouseDown(press);
    ASSERT_TRUE(drag->IsVisible());
    EXPECT_EQ(drag->GetItem()->id, "ember_axe");
    // Carry it in a few moves to `distance` units right of the slot.
    const Vector3 to = slot->GetWorldPos() + Vector3{distance * scale, 0, 0};
    const Vector3 cursor = CarryBy(press, to - drag->GetWorldPos());
    const Vector3 at = drag->GetLogicalWorldPos({0, 0, 0});
    const Vector3 target = slot->GetLogicalWorldPos({0, 0, 0});
    EXPECT_NEAR(at.x - target.x, distance, 0.5f);
    EXPECT_NEAR(at.y - target.y, 0.0f, 0.5f);
    m_app->CursorButtonReleased(1, cursor.x, cursor.y, 0);
    Frame();
    if (distance < 80.0f) {
      EXPECT_EQ(Hero().items[0], "ember_axe");
      EXPECT_FALSE(drag->IsVisible());
    } else {
      EXPECT_EQ(Hero().items[0], "rusted_blade");
      ASSERT_EQ(drag->GetCurrentState()->GetName(), "go_back");
      // Back over its cell, then out of sight.
      for (int i = 0; i < 30; ++i) Frame();
      EXPECT_FALSE(drag->IsVisible());
      const Vector3 home = drag->GetLogicalWorldPos({0, 0, 0});
      const Vector3 frame = cell.item->GetLogicalWorldPos({0, 0, 0});
      EXPECT_NEAR(home.x, frame.x, 1.0f);
      EXPECT_NEAR(home.y, frame.y, 1.0f);
    }
    m_app->CursorMoved(1, 5, 5, false);
    Frame();
  }
  // A tap selects the item and leaves no dragged copy behind.
  Hero().items[0] = "rusted_blade";
  Inv().RefreshGrid(0);
  for (int i = 0; i < 30; ++i) Frame();
  Click(Inv().GetFrontCell(CellIndexOf("ember_axe")).root->FindChild("drag_handle"));
  EXPECT_EQ(Inv().GetSelectedItemId(), "ember_axe");
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_FALSE(Inv().GetDragItem()->IsVisible());
  EXPECT_EQ(Hero().items[0], "rusted_blade");
}

// An account's items of every origin: the starting kit the server gives,
// one crafted in the Forge and one out of a coffer, all reached by clicks.
// Each shows in the armory of the hero who can use it; one dragged onto its
// slot is worn, and after a restart it is still worn beside the kit's shield.
TEST_F(InventoryTest, ItemsOfEveryOriginShowInTheArmoryAndAWornOneOutlivesARestart) {
  m_peer.SetStartingItems({"rusted_blade", "pine_buckler", "steel_sword"});
  WebApiAccount ada = ReturningAda();
  ada.stats["shards"] = 50;
  ada.stats["common_box"] = 1;
  ada.coffers = {WebApiCoffer{{"wayfarer_ring"}}};
  SignInWith(ada);
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  Menu()->GetHeroConfigs(0).SelectHero("crusader");
  Frame();

  // A coffer: COFFERS, a click on the coffer, each item turned, OK, BACK.
  MenuCoffers& coffers = Menu()->Coffers();
  ClickButtonEntity(Menu()->FindEntity("main_menu_grp.open_box_button"));
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_LootBox));
  EXPECT_TRUE(coffers.GetOpenHint()->IsVisible());
  EXPECT_FALSE(coffers.GetEmptyHint()->IsVisible());
  ClickButtonEntity(Menu()->FindEntity("lootbox_popup.box.touch"));
  ASSERT_TRUE(RunUntil([&] { return coffers.GetState() == MenuCoffers::State_Revealed; }));
  // The item slides into its place.
  ASSERT_TRUE(RunUntil([&] {
    int arrived = 0;
    for (int k = 0; k < MenuCoffers::kSlots; ++k) {
      const MenuCoffers::Slot& slot = coffers.GetSlot(k);
      EntityState* state = slot.root->GetCurrentState();
      if (!slot.root->IsVisible()) continue;
      if (state == nullptr || state->GetName() != "idle") return false;
      ++arrived;
    }
    return arrived == 1;
  }));
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    if (coffers.GetSlot(k).root->IsVisible()) {
      ClickButtonEntity(coffers.GetSlot(k).root->FindChild("touch"));
    }
  }
  ClickButtonEntity(coffers.GetButton());
  ASSERT_TRUE(RunUntil([&] { return coffers.GetState() == MenuCoffers::State_Empty; }));
  EXPECT_EQ(Menu()->GetOwnedItems().count("wayfarer_ring"), 1u);
  ClickButtonEntity(Menu()->FindEntity("lootbox_popup.back_button"));
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_LootBox); }));

  // The sheet's button into customising, then the Forge: craft the sword.
  ClickButtonEntity(Sheet().GetCustomizeButton());
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Customize);
  ClickButtonEntity(Inv().GetRoot()->FindChild("tabs.tab_0"));
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Forge);
  for (int i = 0; i < 30; ++i) Frame();
  int index = CellIndexOf("knights_longsword");
  ASSERT_GE(index, 0);
  Click(Inv().GetFrontCell(index).root->FindChild("drag_handle"));
  ASSERT_EQ(Inv().GetSelectedItemId(), "knights_longsword");
  ClickButtonEntity(Inv().GetItemPopup().GetSpecialButton(1));
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_ItemTransaction));
  ClickButtonEntity(Menu()->FindEntity("store_item_transaction.yes_button"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Menu()->GetOwnedItems().count("knights_longsword"), 1u);

  // The Armory shows each item the crusader can use, and none other.
  ClickButtonEntity(Inv().GetRoot()->FindChild("tabs.tab_1"));
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Armory);
  for (int i = 0; i < 30; ++i) Frame();
  std::set<std::string> shown;
  for (int i = 0; i < Inventory::kCells; ++i) {
    const Inventory::Cell& cell = Inv().GetFrontCell(i);
    if (cell.root->IsVisible()) shown.insert(cell.item->GetItem()->id);
  }
  EXPECT_EQ(shown, (std::set<std::string>{"rusted_blade", "pine_buckler", "knights_longsword",
                                          "wayfarer_ring"}));

  // Carried by the mouse onto the main hand: worn, and the sheet says so.
  index = CellIndexOf("knights_longsword");
  ASSERT_GE(index, 0);
  const Vector3 press =
      Inv().GetFrontCell(index).root->FindChild("drag_handle")->GetWorldPos() + Vector3{20, 20, 0};
  MouseDown(press);
  ASSERT_TRUE(Inv().GetDragItem()->IsVisible());
  const Vector3 to =
      CarryBy(press, Sheet().GetSlotEntity(0)->GetWorldPos() - Inv().GetDragItem()->GetWorldPos());
  m_app->CursorButtonReleased(1, to.x, to.y, 0);
  Frame();
  EXPECT_EQ(Hero().items[0], "knights_longsword");
  EXPECT_EQ(TextOf(Sheet().GetPlayerSheet().itemNames[0]), "Knight's Longsword");

  // Leaving customising sends the loadouts; the next start signs in again.
  ClickButtonEntity(Menu()->FindEntity("back_button.button"));
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Bodies("updateHeroConfigs").size(), 1u);
  m_app.reset();
  StartMenu({{"email", "ada@example.org"}});
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), "crusader");
  EXPECT_EQ(Hero().items[0], "knights_longsword");
  EXPECT_EQ(Hero().items[1], "pine_buckler");
  auto* worn = dynamic_cast<ItemFrame*>(Sheet().GetSlotEntity(0));
  ASSERT_NE(worn, nullptr);
  ASSERT_NE(worn->GetItem(), nullptr);
  EXPECT_EQ(worn->GetItem()->id, "knights_longsword");
}

// Comparing by clicks: the compare popup stands beside the item popup and
// wholly inside the window, so that its Replace can be pressed, and wears
// the item in the compared one's place.
TEST_F(InventoryTest, TheComparePopupStaysInTheWindowAndReplaceWearsTheItem) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "pine_buckler", "iron_tower"});
  Customize();
  Hero().items[0] = "rusted_blade";
  Hero().items[1] = "pine_buckler";
  Inv().Refresh();
  for (int i = 0; i < 30; ++i) Frame();
  const int index = CellIndexOf("iron_tower");
  ASSERT_GE(index, 0);
  Click(Inv().GetFrontCell(index).root->FindChild("drag_handle"));
  ASSERT_TRUE(Inv().GetItemPopup().IsVisible());
  auto labelled = [](Popup& popup, const char* label) -> Button* {
    for (int i = 0; i < Popup::kButtons; ++i) {
      Button* button = popup.GetButton(i);
      if (button && button->IsVisible() && TextOf(button->GetLabel()) == label) return button;
    }
    return nullptr;
  };
  Button* compare = labelled(Inv().GetItemPopup(), "COMPARE");
  ASSERT_NE(compare, nullptr);
  ClickButtonEntity(compare);
  Popup& shown = Inv().GetComparePopup(0);
  ASSERT_TRUE(shown.IsVisible());
  EXPECT_FALSE(Inv().GetComparePopup(1).IsVisible());
  EXPECT_NE(shown.GetPlainText().find("Pine Buckler"), std::string::npos);
  const float scale = m_app->Get2DLogicalSpace().scale;
  for (Popup* popup : {&Inv().GetItemPopup(), &shown}) {
    const Vector4 b = popup->GetBounds();
    const Vector3 at = popup->GetRoot()->GetWorldPos();
    EXPECT_GE(at.y + b.y * scale, 0.0f);
    EXPECT_LE(at.y + b.w * scale, m_app->GetWindowHeight());
    EXPECT_LE(at.x + b.z * scale, m_app->GetWindowWidth());
  }
  Button* replace = labelled(shown, "Replace");
  ASSERT_NE(replace, nullptr);
  ClickButtonEntity(replace);
  EXPECT_EQ(Hero().items[1], "iron_tower");
  EXPECT_FALSE(shown.IsVisible());
}

TEST_F(InventoryTest, TheForgeOffersCraftWhenAffordableAndNoSalvageForAWorthlessItem) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "tin_locket", "ember_axe"});
  SetStat("shards", 40);
  Customize();
  Send("inventory_tab_selected", "inventory.tabs.tab_0");
  Inv().SetFilter(InventoryFilter_All);
  Inv().Refresh();
  Popup& popup = Inv().GetItemPopup();
  // 40 shards: the longsword (40) exactly, not the greatsword (120).
  Select("knights_longsword");
  ASSERT_TRUE(popup.GetSpecialButton(1)->IsVisible());
  EXPECT_TRUE(popup.GetSpecialButton(1)->IsEnabled());
  Send("close_popup");
  Select("headsman_greatsword");
  ASSERT_TRUE(popup.GetSpecialButton(1)->IsVisible());
  EXPECT_FALSE(popup.GetSpecialButton(1)->IsEnabled());
  // Owned and not worn: salvage, unless it pays nothing back.
  Hero().items[0] = "rusted_blade";
  Send("close_popup");
  Select("ember_axe");
  EXPECT_TRUE(popup.GetSpecialButton(0)->IsVisible());
  Send("close_popup");
  Select("tin_locket");
  EXPECT_FALSE(popup.GetSpecialButton(0)->IsVisible());
  EXPECT_FALSE(popup.GetSpecialButton(1)->IsVisible());
  // Even asked directly, a worthless item sends nothing.
  Menu()->GetItemShop().SellItem();
  EXPECT_FALSE(Menu()->IsTransactionInFlight());
  EXPECT_TRUE(Bodies("sellItem").empty());
}

// The customise submenu as a player meets it in a 1280 x 720 window, by
// clicks: the Forge tab leaves the worn items on the sheet undimmed, no
// item name runs past its cell, an owned item says the Forge salvages it,
// the shards show once, an item's popup stays in the panel beside its cell
// and above the page arrows, and COMPARE has room in its button.
TEST_F(InventoryTest, TheForgeAndArmoryKeepTheirLabelsAndPopupsClear) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "pine_buckler", "iron_tower", "ember_axe"});
  SetStat("shards", 300);
  Customize();
  Hero().items[0] = "rusted_blade";
  Hero().items[1] = "pine_buckler";
  Inv().Refresh();
  Sheet().ShowEditedHero();
  auto settle = [this] {
    ASSERT_TRUE(RunUntil([] { return !Atlas::HasPendingUploads(); }));
    for (int i = 0; i < 30; ++i) Frame();
  };
  settle();
  const float scale = m_app->Get2DLogicalSpace().scale;
  CharacterSheet::Sheet& sheet = Sheet().GetPlayerSheet();
  auto slotMiddle = [&](int slot) {
    Sprite* icon = sheet.items[slot]->GetIcon();
    const Vector3 at = icon->GetWorldPos();
    const float s = scale * sheet.root->GetScale().x;
    return Vector2{at.x + icon->GetSize().x * s * 0.5f, at.y + icon->GetSize().y * s * 0.5f};
  };
  auto pixel = [](const std::vector<uint8_t>& frame, Vector2 at) {
    const uint8_t* p =
        &frame[(static_cast<size_t>(at.y) * 1280 + static_cast<size_t>(at.x)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::vector<uint8_t> armory = ReadFrame("customize_armory");
  auto* forgeTab = dynamic_cast<Sprite*>(Inv().GetRoot()->FindChild("tabs.tab_0.container.bgr"));
  ASSERT_NE(forgeTab, nullptr);
  ClickAt(MiddleOf(forgeTab));
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Forge);
  settle();
  const std::vector<uint8_t> forge = ReadFrame("customize_forge");
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(sheet.forgeItems[slot]->IsVisible());
    const auto a = pixel(armory, slotMiddle(slot)), f = pixel(forge, slotMiddle(slot));
    EXPECT_LT(std::abs(a[0] - f[0]) + std::abs(a[1] - f[1]) + std::abs(a[2] - f[2]), 24)
        << a[0] << "," << a[1] << "," << a[2] << " against " << f[0] << "," << f[1] << "," << f[2];
  }

  // Every item's name, laid out in a cell, stays within the cell.
  const Inventory::Cell& first = Inv().GetFrontCell(0);
  const float cellWidth = dynamic_cast<Sprite*>(first.root)->GetSize().x;
  TextArea* name = first.name;
  for (const Item& item : g_playMaterialDB.items) {
    SCOPED_TRACE(item.name);
    name->SetText(item.name.c_str());
    name->UpdateLayout(false);
    for (const TextArea::GlyphExtent& glyph : name->GetGlyphExtents()) {
      EXPECT_GE(name->GetPosition().x + glyph.left, 0.0f);
      EXPECT_LE(name->GetPosition().x + glyph.right, cellWidth);
    }
  }
  Inv().Refresh();
  settle();

  // The owned axe is offered for salvage, and its cell says so.
  const int axe = CellIndexOf("ember_axe");
  ASSERT_GE(axe, 0);
  ASSERT_LT(axe, Inventory::kCells);
  const Item* axeItem = g_playMaterialDB.findItem("ember_axe");
  ASSERT_NE(axeItem, nullptr);
  EXPECT_EQ(MarkupText(Inv().GetFrontCell(axe).price->GetTextBytes()).find(
                "Salvage " + std::to_string(axeItem->shardSell)) != std::string::npos,
            true)
      << MarkupText(Inv().GetFrontCell(axe).price->GetTextBytes());
  EXPECT_FALSE(Inv().GetFrontCell(axe).priceIcon->IsVisible());
  // One shard count: the header's.
  EXPECT_FALSE(Inv().GetShardCount()->IsVisible());
  EXPECT_TRUE(Menu()->FindEntity("shards_text")->IsVisible());

  // Each cell of the first row: its popup inside the panel (not over the
  // sheet, whose buttons would take its clicks) and above the arrows.
  auto* panel = dynamic_cast<Sprite*>(Inv().GetRoot()->FindChild("panel_bg"));
  ASSERT_NE(panel, nullptr);
  const float panelRight = panel->GetWorldPos().x + panel->GetSize().x * scale;
  const float arrowsTop = Inv().GetArrow(0)->GetWorldPos().y;
  Popup& popup = Inv().GetItemPopup();
  for (int i = 0; i < Inventory::kColumns && i < static_cast<int>(Inv().GetItems().size()); ++i) {
    SCOPED_TRACE(i);
    const Inventory::Cell& cell = Inv().GetFrontCell(i);
    Click(cell.root->FindChild("drag_handle"));
    ASSERT_TRUE(popup.IsVisible());
    const Vector4 b = popup.GetBounds();
    const Vector3 at = popup.GetRoot()->GetWorldPos();
    const float left = at.x + b.x * scale, right = at.x + b.z * scale;
    EXPECT_LE(right, panelRight);
    EXPECT_GE(left, panel->GetWorldPos().x);
    EXPECT_LE(at.y + b.w * scale, arrowsTop);
    EXPECT_GE(at.y + b.y * scale, 0.0f);
    Send("close_popup");
  }

  // The Armory's COMPARE, with a shield worn to compare with.
  auto* armoryTab = dynamic_cast<Sprite*>(Inv().GetRoot()->FindChild("tabs.tab_1.container.bgr"));
  ASSERT_NE(armoryTab, nullptr);
  ClickAt(MiddleOf(armoryTab));
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Armory);
  settle();
  const int tower = CellIndexOf("iron_tower");
  ASSERT_GE(tower, 0);
  Click(Inv().GetFrontCell(tower).root->FindChild("drag_handle"));
  ASSERT_TRUE(popup.IsVisible());
  int labelled = 0;
  for (int i = 0; i < Popup::kButtons; ++i) {
    Button* button = popup.GetButton(i);
    if (!button || !button->IsVisible()) continue;
    SCOPED_TRACE(TextOf(button->GetLabel()));
    ++labelled;
    // A margin of a tenth of the button on each side of its label, and the
    // button within the popup's frame.
    EXPECT_LE(LabelWidth(button), button->GetSprite()->GetSize().x * 0.8f);
    const Vector4 b = popup.GetBounds();
    const float popupRight = popup.GetRoot()->GetWorldPos().x + b.z * scale;
    const float buttonRight =
        button->GetSprite()->GetWorldPos().x + button->GetSprite()->GetSize().x * scale;
    EXPECT_LE(buttonRight, popupRight);
  }
  EXPECT_EQ(labelled, 2);
  // COMPARE takes its own click.
  for (int i = 0; i < Popup::kButtons; ++i) {
    Button* button = popup.GetButton(i);
    if (button && button->IsVisible() && TextOf(button->GetLabel()) == "COMPARE") {
      ClickButtonEntity(button);
    }
  }
  EXPECT_TRUE(Inv().GetComparePopup(0).IsVisible());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Store));
}

// Esc over the craft/salvage question answers it NO: the question goes,
// nothing is sent, and the Forge under it stays (a second Esc leaves it).
TEST_F(InventoryTest, EscOverTheCraftOrSalvageQuestionIsItsNo) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "ember_axe"});
  Hero().items[0] = "rusted_blade";
  SetStat("shards", 40);
  Customize();
  ClickButtonEntity(Inv().GetRoot()->FindChild("tabs.tab_0"));
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Forge);
  Inv().SetFilter(InventoryFilter_All);
  Inv().Refresh();
  struct Case {
    const char* item;
    int button;  // the item popup's special button: 0 salvage, 1 craft
    const char* title;
    const char* label;
  };
  const Case cases[] = {{"knights_longsword", 1, "Craft", "CRAFT"},
                        {"ember_axe", 0, "Salvage", "SALVAGE"}};
  // The look of the game's buttons: the popup's own row.
  const Vector4 blue = Inv().GetItemPopup().GetButton(0)->GetSprite()->GetColor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const int index = CellIndexOf(c.item);
    ASSERT_GE(index, 0);
    Click(Inv().GetFrontCell(index).root->FindChild("drag_handle"));
    ASSERT_EQ(Inv().GetSelectedItemId(), c.item);
    // Plain corners, and the action labelled like any other button.
    EXPECT_EQ(Inv().GetItemPopup().GetLargeCorner(), -1);
    Button* special = Inv().GetItemPopup().GetSpecialButton(c.button);
    EXPECT_EQ(TextOf(special->GetLabel()), c.label);
    EXPECT_FALSE(special->GetLabel()->GetStroke());
    ClickButtonEntity(special);
    ASSERT_TRUE(Layer(MenuScreen::SceneLayer_ItemTransaction));
    EXPECT_EQ(TextOf(Menu()->GetItemShop().GetTitle()), c.title);
    // The question at the size of the menu's other questions, under blue
    // YES and CANCEL.
    const std::string question = MarkupText(Menu()->GetItemShop().GetDescription()->GetTextBytes());
    const size_t size = question.find("[s ");
    ASSERT_NE(size, std::string::npos) << question;
    EXPECT_LE(std::atoi(question.c_str() + size + 3), 44) << question;
    for (const char* name : {"yes_button", "cancel_button"}) {
      auto* button = dynamic_cast<Button*>(
          Menu()->FindEntity((std::string("store_item_transaction.") + name).c_str()));
      ASSERT_NE(button, nullptr) << name;
      const Vector4 color = button->GetSprite()->GetColor();
      EXPECT_TRUE(color.x == blue.x && color.y == blue.y && color.z == blue.z) << name;
    }
    EscapeAndSettle();
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ItemTransaction));
    EXPECT_EQ(Menu()->GetItemShop().GetPendingAction(), ItemShop::Action_None);
    EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Customize);
    EXPECT_EQ(Inv().GetMode(), InventoryMode_Forge);
  }
  EXPECT_FALSE(Menu()->IsTransactionInFlight());
  EXPECT_TRUE(Bodies("buyItem").empty());
  EXPECT_TRUE(Bodies("sellItem").empty());
  EXPECT_EQ(Menu()->GetOwnedItems(), (std::set<std::string>{"rusted_blade", "ember_axe"}));
  EscapeAndSettle();
  EXPECT_NE(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Customize);
}

// The inventory follows the server's replies, which may change it under an
// open popup: an action it no longer allows is refused, logged and not sent.
TEST_F(InventoryTest, AShopActionTheInventoryNoLongerAllowsSendsNothing) {
  SignIn();
  Menu()->SetOwnedItems({"ember_axe"});
  SetStat("shards", 40);
  Customize();
  Send("inventory_tab_selected", "inventory.tabs.tab_0");
  Inv().SetFilter(InventoryFilter_All);
  Inv().Refresh();
  LogTail log;
  Select("knights_longsword");
  Menu()->SetOwnedItems({"ember_axe", "knights_longsword"});
  Menu()->GetItemShop().BuyItem();
  Send("close_popup");
  Select("ember_axe");
  Menu()->SetOwnedItems({});
  Menu()->GetItemShop().SellItem();
  EXPECT_FALSE(Menu()->IsTransactionInFlight());
  EXPECT_TRUE(Bodies("buyItem").empty());
  EXPECT_TRUE(Bodies("sellItem").empty());
  EXPECT_TRUE(log.Contains("[SHOP] Not buying 'knights_longsword'")) << log.Added();
  EXPECT_TRUE(log.Contains("[SHOP] Not salvaging 'ember_axe'")) << log.Added();
}

TEST_F(InventoryTest, ShopRepliesChangeBalancesOnlyOnSuccess) {
  struct Case {
    const char* action;  // "craft", "salvage", "upgrade"
    const char* reply;
    const char* popup;  // expected error text, or "" for none
    bool updateCheck;
  } cases[] = {
      {"craft", R"({"status":"success","item":"","price":40,"gold":5,"shards":0})", kNoConnection,
       false},
      {"craft", R"({"status":"invalidPrice","item":"knights_longsword"})",
       "Cannot buy item due to a price mismatch. An update is being deployed, please wait a few "
       "minutes and try again.",
       true},
      {"craft", R"({"status":"invalidItem","item":"knights_longsword"})",
       "Cannot buy item because it is not recognized by the server. An update is being deployed, "
       "please wait a few minutes and try again.",
       true},
      {"craft", R"({"status":"success","item":"knights_longsword","price":40,"gold":7,"shards":0})",
       "", false},
      {"salvage", R"({"status":"invalidItem","item":"ember_axe"})", kNoConnection, false},
      {"salvage", R"({"status":"invalidPrice","item":"ember_axe"})",
       "Cannot sell item due to a price mismatch. An update is being deployed, please wait a few "
       "minutes and try again.",
       true},
      {"salvage", R"({"status":"success","item":"ember_axe","price":25,"gold":7,"shards":65})", "",
       false},
      {"upgrade", R"({"status":"success","item":"crusader","price":200,"gold":0})", kNoConnection,
       false},
      {"upgrade", R"({"status":"invalidPrice","item":"crusader"})",
       "Cannot buy upgrade due to a price mismatch. An update is being deployed, please wait a "
       "few minutes and try again.",
       true},
      {"upgrade", R"({"status":"success","item":"crusader:2","price":200,"gold":0})", "", false},
  };
  SignIn({"UpdateEnabled=1"});
  Customize();
  Send("inventory_tab_selected", "inventory.tabs.tab_0");
  Inv().SetFilter(InventoryFilter_All);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.reply);
    Menu()->SetOwnedItems({"rusted_blade", "ember_axe"});
    Hero().items[0] = "rusted_blade";
    SetStat("shards", 40);
    SetStat("gold", 200);
    SetStat("crusader_level", 1);
    m_app->ResetUpdateCheckResult();
    Menu()->SetLayerEnabled(MenuScreen::SceneLayer_UpdateDialog, false);
    Inv().Refresh();
    const std::string action = c.action;
    if (action == "upgrade") {
      Reply("upgradeHero", c.reply);
      Send("buy_upgrade");
    } else {
      Reply(action == "craft" ? "buyItem" : "sellItem", c.reply);
      Select(action == "craft" ? "knights_longsword" : "ember_axe");
      Send(action == "craft" ? "inventory_buy" : "inventory_sell");
      ASSERT_TRUE(Layer(MenuScreen::SceneLayer_ItemTransaction));
      EXPECT_EQ(TextOf(Menu()->GetItemShop().GetTitle()), action == "craft" ? "Craft" : "Salvage");
      Send("item_transaction_yes");
      EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ItemTransaction));
    }
    ASSERT_TRUE(Settle());
    Frame();
    const std::string shown =
        Layer(MenuScreen::SceneLayer_Connection) ? Menu()->GetConnectionPopup().GetPlainText() : "";
    if (*c.popup) {
      EXPECT_EQ(shown, std::string("Error\n") + c.popup + "\n\n");
    } else {
      EXPECT_EQ(shown, "");
    }
    // A check that has finished is taken up by the update dialog, which then
    // shows (this one fails: the test serves no update folder).
    EXPECT_EQ(m_app->GetUpdateCheckState() != 0 || Layer(MenuScreen::SceneLayer_UpdateDialog),
              c.updateCheck);
    const std::set<std::string> owned = Menu()->GetOwnedItems();
    const JsonValue& stats = Menu()->GetStats();
    const bool success = *c.popup == '\0';
    if (action == "craft") {
      EXPECT_EQ(owned.count("knights_longsword") != 0, success);
      EXPECT_EQ(stats.get("shards").asInt64(), success ? 0 : 40);
    } else if (action == "salvage") {
      EXPECT_EQ(owned.count("ember_axe") == 0, success);
      EXPECT_EQ(stats.get("shards").asInt64(), success ? 65 : 40);
    } else {
      EXPECT_EQ(stats.get("crusader_level").asInt64(), success ? 2 : 1);
      EXPECT_EQ(stats.get("gold").asInt64(), success ? 0 : 200);
    }
    Send("dismiss_connection_error");
  }
  // The three trades went to the analytics as "transaction" events, the
  // salvage as a sale of the item for the shards paid back.
  auto transactions = [&] {
    std::vector<nlohmann::json> found;
    for (const auto& [url, body] : m_events) {
      const nlohmann::json event = nlohmann::json::parse(body, nullptr, false);
      if (event.is_object() && event.value("eventName", "") == "transaction") {
        found.push_back(event["eventParams"]);
      }
    }
    return found;
  };
  ASSERT_TRUE(RunUntil([&] { return transactions().size() >= 3; }));
  const std::vector<nlohmann::json> events = transactions();
  EXPECT_EQ(events[0]["transactionName"], "buyItem");
  EXPECT_EQ(events[0]["transactionType"], "PURCHASE");
  EXPECT_EQ(events[0]["productsReceived"]["items"][0]["item"]["itemName"], "knights_longsword");
  EXPECT_EQ(events[0]["productsSpent"]["virtualCurrencies"][0]["virtualCurrency"]
                  ["virtualCurrencyAmount"],
            40);
  EXPECT_EQ(events[1]["transactionType"], "SALE");
  EXPECT_EQ(events[1]["productsReceived"]["virtualCurrencies"][0]["virtualCurrency"]
                  ["virtualCurrencyName"],
            "gold");
  EXPECT_EQ(events[1]["productsSpent"]["items"][0]["item"]["itemName"], "ember_axe");
  EXPECT_EQ(events[2]["transactionName"], "buyHeroUpgrade");
  EXPECT_EQ(events[2]["productsReceived"]["items"][0]["item"]["itemType"], "heroUpgrade");
  // Every request carried the price the client expected.
  EXPECT_EQ(Bodies("buyItem").front()["expectedPrice"], 40);
  EXPECT_EQ(Bodies("sellItem").front()["expectedPrice"], 25);
  EXPECT_EQ(Bodies("upgradeHero").front()["expectedPrice"], 200);
  EXPECT_EQ(Bodies("upgradeHero").front()["item"], "crusader");
}

TEST_F(InventoryTest, UpgradesNeedEnoughGoldAndStopAtTheTopLevel) {
  SignIn();
  Customize();
  const Deck* deck = g_playMaterialDB.findHero("crusader");
  const int levels = static_cast<int>(deck->levels.size());
  struct Case {
    int64_t level, gold;
    bool sent;
  } cases[] = {
      {0, deck->levels[2].cost, true},       // no level counts as level 1
      {1, deck->levels[2].cost - 1, false},  // one gold short
      {levels - 1, 1000000, false},          // the top level
      {levels + 3, 1000000, false},          // above it
      {levels - 2, deck->levels[levels - 1].cost, true},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SetStat("crusader_level", c.level);
    SetStat("gold", c.gold);
    Reply("upgradeHero", R"({"status":"invalidPrice"})");
    Send("buy_upgrade");
    ASSERT_TRUE(Settle());
    sent += c.sent;
    EXPECT_EQ(Bodies("upgradeHero").size(), sent);
    Send("dismiss_connection_error");
  }
}

TEST_F(InventoryTest, TheDropdownReusesItsOptionsAndClosesOnAnyChoice) {
  SignIn();
  Customize();
  MenuDropdown& dropdown = Menu()->GetDropdown();
  dropdown.Show(MenuDropdown::Mode_InventoryFilter, {100, 100}, 400, 70,
                {"a", "b", "c", "d", "e", "f"}, 2);
  ASSERT_EQ(dropdown.GetOptions().size(), 6u);
  const std::vector<TextArea*> first = dropdown.GetOptions();
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Dropdown));
  dropdown.Show(MenuDropdown::Mode_InventorySort, {100, 100}, 400, 70, {"x", "y", "z"}, 0);
  ASSERT_EQ(dropdown.GetOptions().size(), 6u);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(dropdown.GetOptions()[j], first[j]);
    EXPECT_EQ(dropdown.GetOptions()[j]->IsVisible(), j < 3) << j;
    EXPECT_EQ(dropdown.GetOptions()[j]->GetName(), "option_" + std::to_string(j));
  }
  EXPECT_EQ(TextOf(dropdown.GetOptions()[1]), "y");
  // The crusader's filter list: option 1 of main-hand, two-hand, shields... is two-hand.
  Send("inventory_show_filter_dropdown");
  EXPECT_EQ(dropdown.GetMode(), MenuDropdown::Mode_InventoryFilter);
  Send("select_dropdown", "dropdown.option_1");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Dropdown));
  EXPECT_EQ(Inv().GetFilter(), InventoryFilter_TwoHand);
  Send("inventory_show_sort_dropdown");
  Send("select_dropdown", "dropdown.option_2");
  EXPECT_EQ(Inv().GetSortMode(), SortMode_ParryChance);
  // An unknown mode is logged and the list closes.
  Send("close_dropdown");
  EXPECT_EQ(dropdown.GetMode(), MenuDropdown::Mode_None);
  dropdown.Show(MenuDropdown::Mode_None, {0, 0}, 400, 70, {"a"}, 0);
  Send("select_dropdown", "dropdown.option_0");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Dropdown));
  EXPECT_NE(PGetLogText().find("Unknown dropdown mode 0."), std::string::npos);
}

TEST_F(InventoryTest, TheSheetModesShowOnePageWithItsTitle) {
  SignIn();
  Customize();
  const struct {
    int mode;
    const char* title;
    int page;  // 0 equipment, 1 perks, 2 description
  } cases[] = {{1, "Perks", 1}, {2, "Description", 2}, {0, "Inventory", 0}, {5, "Inventory", 0}};
  for (const auto& c : cases) {
    Send("select_character_sheet_mode", "test", std::to_string(c.mode).c_str());
    EXPECT_EQ(TextOf(Sheet().GetModeTitle()), c.title);
    EXPECT_EQ(Sheet().GetPlayerSheet().equipmentGrp->IsVisible(), c.page == 0);
    EXPECT_EQ(Sheet().GetPerksGroup()->IsVisible(), c.page == 1);
    EXPECT_EQ(Sheet().GetClassDescGroup()->IsVisible(), c.page == 2);
  }
}

// Customising, the sheet has one heading in each mode tab and in both
// inventory tabs, all reached by clicks: the mode's title, with no
// EQUIPMENT heading stacked under it; back on the main menu EQUIPMENT heads
// the small sheet again.
TEST_F(InventoryTest, TheCustomiseSheetShowsOneHeadingInEveryTab) {
  SignInWith(ReturningAda());
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  for (int i = 0; i < 30; ++i) Frame(0.05f);
  CharacterSheet::Sheet& sheet = Sheet().GetPlayerSheet();
  auto shown = [](Entity* entity) {
    for (Entity* e = entity; e; e = e->GetParent()) {
      if (!e->IsVisible()) return false;
    }
    return true;
  };
  // The headings drawn over the sheet, top to bottom.
  auto headings = [&] {
    std::vector<std::string> texts;
    for (TextArea* heading : {Sheet().GetModeTitle(), sheet.equipmentTitle}) {
      if (shown(heading)) texts.push_back(TextOf(heading));
    }
    return texts;
  };
  ASSERT_TRUE(shown(sheet.equipmentTitle));
  EXPECT_EQ(headings(), std::vector<std::string>{"EQUIPMENT"});
  ClickButtonEntity(Sheet().GetCustomizeButton());
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Customize);
  DismissFirstVisitHint();
  for (int i = 0; i < 30; ++i) Frame(0.05f);
  const struct {
    const char* tab;
    int mode;
    const char* heading;
  } cases[] = {{"inventory", 0, "Inventory"}, {"perks", 1, "Perks"},
               {"description", 2, "Description"}, {"inventory", 0, "Inventory"}};
  const std::vector<Entity*>& tabs = Sheet().GetModeButtons()->GetChildren();
  ASSERT_GE(tabs.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    ClickButtonEntity(tabs[static_cast<size_t>(c.mode)]);
    for (int i = 0; i < 10; ++i) Frame(0.05f);
    ASSERT_EQ(Sheet().GetMode(), c.mode);
    EXPECT_EQ(headings(), std::vector<std::string>{c.heading});
  }
  for (int tab = 0; tab < 2; ++tab) {
    SCOPED_TRACE(tab);
    ClickButtonEntity(Inv().GetRoot()->FindChild(("tabs.tab_" + std::to_string(tab)).c_str()));
    ASSERT_EQ(Inv().GetMode(), tab == 0 ? InventoryMode_Forge : InventoryMode_Armory);
    EXPECT_EQ(headings(), std::vector<std::string>{"Inventory"});
    // The Forge's line under the title says what crafting costs instead.
    EXPECT_EQ(shown(sheet.craftMessage), tab == 0);
  }
  ClickButtonEntity(Menu()->FindEntity("back_button.button"));
  ASSERT_TRUE(
      RunUntil([&] { return Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_Main; }));
  for (int i = 0; i < 30; ++i) Frame(0.05f);
  EXPECT_EQ(headings(), std::vector<std::string>{"EQUIPMENT"});
}

TEST_F(InventoryTest, TheBatteryWatcherSwitchesAtTwentyPercentUnplugged) {
  SignIn();
  const std::string folder = m_user + "power/";
  auto battery = [&](int percent, bool mains) {
    std::filesystem::create_directories(folder + "BAT0");
    std::filesystem::create_directories(folder + "AC");
    WriteFile(folder + "BAT0/type", "Battery\n");
    WriteFile(folder + "BAT0/capacity", std::to_string(percent) + "\n");
    WriteFile(folder + "AC/type", "Mains\n");
    WriteFile(folder + "AC/online", mains ? "1\n" : "0\n");
  };
  LowPowerMode& watcher = Menu()->GetLowPowerMode();
  watcher.SetPowerSupplyFolder(folder);
  battery(21, false);
  watcher.CheckNow();
  Frame();
  EXPECT_FALSE(watcher.IsLowPower());
  battery(20, false);
  // Not before the next check.
  Frame();
  EXPECT_FALSE(watcher.IsLowPower());
  watcher.CheckNow();
  Frame();
  EXPECT_TRUE(watcher.IsLowPower());
  EXPECT_NE(PGetLogText().find("Battery at 20% and not plugged in, switching to low power mode."),
            std::string::npos);
  battery(5, true);
  watcher.CheckNow();
  Frame();
  EXPECT_FALSE(watcher.IsLowPower());
  EXPECT_NE(PGetLogText().find("Turning off low power mode, battery at 5%, plugged in: YES."),
            std::string::npos);
}

TEST_F(InventoryTest, TheScriptStartsDragsFromArmoryCellsOnly) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "ember_axe"});
  Customize();
  Inv().Refresh();
  lua_State* L = Menu()->GetLuaState();
  ASSERT_NE(L, nullptr);
  auto call = [&](const std::string& cell) {
    const std::string code = "local cell = g_scene:FindEntity(2, 'inventory.background.clip_rect." +
                             cell + "') g_scene:StartDraggingItem(cell)";
    if (luaL_dostring(L, code.c_str()) == 0) return true;
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_pop(L, 1);
    return false;
  };
  ASSERT_TRUE(call("cell_0"));
  EXPECT_TRUE(Inv().GetDragItem()->IsVisible());
  Inv().GetDragItem()->SetVisible(false);
  // The Forge: nothing happens.
  Send("inventory_tab_selected", "inventory.tabs.tab_0");
  ASSERT_TRUE(call("cell_0"));
  EXPECT_FALSE(Inv().GetDragItem()->IsVisible());
  // Without its screen the call raises "self is NULL".
  EXPECT_NE(luaL_dostring(L,
                          "corveline_menu_drag = g_scene.StartDraggingItem; "
                          "corveline_menu_drag(nil)"),
            0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("self is NULL"), std::string::npos);
  lua_pop(L, 1);
  Send("inventory_tab_selected", "inventory.tabs.tab_1");
  EXPECT_DEATH(call("gold"), "ok");
}

TEST_F(InventoryTest, TheTokenListShowsFifteenCardsWithCountsAndWrapsOverTheHeroes) {
  SignIn();
  Send("show_tokens");
  TokenList& tokens = Menu()->GetTokenList();
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_EQ(g_playMaterialDB.decks[tokens.GetClass()]->id, "crusader");
  const Deck* crusader = g_playMaterialDB.findHero("crusader");
  int shown = 0;
  for (const Card& card : crusader->cards) {
    if (card.expansion) continue;
    EXPECT_EQ(TextOf(tokens.GetCount(shown)), "x" + std::to_string(card.count)) << card.name;
    ++shown;
  }
  EXPECT_EQ(shown, TokenList::kTokens);
  Atlas* cards = Atlas::Get(Menu()->GetPackage(), "crusader_cards");
  ASSERT_NE(cards, nullptr);
  const int32_t held = cards->GetRefCount();
  // Every hero, the last one included, has its fifteen; the list wraps.
  for (size_t i = 0; i < g_playMaterialDB.decks.size(); ++i) Send("token_list_class_prev");
  EXPECT_EQ(g_playMaterialDB.decks[tokens.GetClass()]->id, "crusader");
  // Showing a hero again holds its cards no more than the first time did.
  EXPECT_EQ(cards->GetRefCount(), held);
  cards->Release();
  Send("token_list_class_prev");
  EXPECT_EQ(tokens.GetClass(), static_cast<int>(g_playMaterialDB.decks.size()) - 1);
  Send("classdesc_zoom_token", tokens.GetToken(4)->GetFullName().c_str());
  Send("classdesc_dismiss_token");
  Send("close_token_list");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
}

TEST_F(InventoryTest, APerkIconShowsItsPerksTooltipAndOtherSendersNothing) {
  SignIn();
  const std::vector<Perk>& perks = g_playMaterialDB.perks;
  SetStat(("perk_" + perks[1].id).c_str(), 2);
  Customize();
  Send("select_character_sheet_mode", "test", "2");
  Popup& tooltip = Menu()->GetTooltipPopup();
  Send("show_perk_tooltip", "test");
  EXPECT_FALSE(tooltip.IsVisible());
  Send("show_perk_tooltip", "player_sheet.class_desc_grp.class_perk_2.icon_border");
  ASSERT_TRUE(tooltip.IsVisible());
  EXPECT_NE(tooltip.GetPlainText().find(perks[1].name), std::string::npos)
      << tooltip.GetPlainText();
}

TEST_F(InventoryTest, APressOutsideTheItemPopupClosesItAndOneInsideKeepsIt) {
  SignIn();
  Menu()->SetOwnedItems({"rusted_blade", "ember_axe"});
  Customize();
  Inv().Refresh();
  Select("ember_axe");
  Popup& popup = Inv().GetItemPopup();
  ASSERT_TRUE(popup.IsVisible());
  // Inside: the popup's own background, in window pixels.
  const Vector3 inside = popup.GetBackground()->GetWorldPos();
  m_app->CursorButtonPressed(1, inside.x + 20, inside.y + 20, 0);
  Frame();
  m_app->CursorButtonReleased(1, inside.x + 20, inside.y + 20, 0);
  Frame();
  EXPECT_TRUE(popup.IsVisible());
  // The window's top left corner is outside.
  m_app->CursorButtonPressed(1, 2, 2, 0);
  Frame();
  m_app->CursorButtonReleased(1, 2, 2, 0);
  Frame();
  EXPECT_FALSE(popup.IsVisible());
}

// An armory item's tooltip, the mouse resting on the item in each window
// shape: every text size in it draws at least 12 pixels (the stat lines
// "Damage", "Cost" and "Critical Hit" among them), and the tooltip lies
// inside the window.
TEST_F(InventoryTest, AnItemsTooltipReadsAtTwelvePixelsInsideTheWindow) {
  m_peer.SetStartingItems({"rusted_blade", "pine_buckler"});
  SignIn();
  Customize();
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_EQ(Inv().GetItems().size(), 2u);
  Popup& tooltip = Menu()->GetTooltipPopup();
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    ResizeWindow(width, height);
    for (int i = 0; i < 5; ++i) Frame();
    // The sword's and the buckler's texts.
    std::string shown;
    for (int cell = 0; cell < 2; ++cell) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " cell " +
                   std::to_string(cell));
      const std::string path =
          "inventory.background.clip_rect.cell_" + std::to_string(cell) + ".item.tooltip_area";
      auto* target = dynamic_cast<Sprite*>(Menu()->FindEntity(path.c_str()));
      ASSERT_NE(target, nullptr);
      const Vector2 at = MiddleOf(target);
      m_app->CursorMoved(1, at.x, at.y, false);
      for (int i = 0; i < 8; ++i) Frame(0.1f);
      ASSERT_TRUE(tooltip.IsVisible());
      // Plain corners, like the item popup a click opens.
      EXPECT_EQ(tooltip.GetLargeCorner(), -1);
      TextArea* text = tooltip.GetTextArea();
      const Matrix3x4& world = text->GetWorldMatrix(true);
      const Vector3 top = world.TransformPoint({0.0f, 0.0f, 0.0f});
      const Vector3 below = world.TransformPoint({0.0f, 1.0f, 0.0f});
      const float pixelsPerUnit = std::hypot(below.x - top.x, below.y - top.y);
      const std::string markup = MarkupText(text->GetTextBytes());
      shown += markup;
      int sizes = 0;
      for (size_t found = markup.find("[s "); found != std::string::npos;
           found = markup.find("[s ", found + 1)) {
        ++sizes;
        const int size = std::atoi(markup.c_str() + found + 3);
        EXPECT_GE(pixelsPerUnit * static_cast<float>(size), 12.0f)
            << size << " at " << markup.substr(found, 40);
      }
      EXPECT_GT(sizes, 0) << markup;
      Sprite* panel = tooltip.GetBackground();
      const float scale = m_app->Get2DLogicalSpace().scale;
      const Vector3 corner = panel->GetWorldPos();
      EXPECT_GE(corner.x, 0.0f);
      EXPECT_GE(corner.y, 0.0f);
      EXPECT_LE(corner.x + panel->GetSize().x * scale, static_cast<float>(width));
      EXPECT_LE(corner.y + panel->GetSize().y * scale, static_cast<float>(height));
      m_app->CursorMoved(1, 4.0f, 4.0f, false);
      Frame();
      EXPECT_FALSE(tooltip.IsVisible());
    }
    for (const char* line : {"Damage: ", "Cost: ", "Critical Hit: ", "Defense: "}) {
      EXPECT_NE(shown.find(line), std::string::npos) << line;
    }
  }
}

// The worn items and the perk of the player's sheet show, while the mouse
// rests on them, the tooltip a press shows; it goes when the mouse leaves,
// and nothing under an open popup shows one.
TEST_F(InventoryTest, TheMouseRestingOnTheSheetsItemsAndPerkShowsTheirTooltips) {
  m_peer.SetStartingItems({"rusted_blade", "pine_buckler"});
  SignIn();
  const Perk& perk = g_playMaterialDB.perks[0];
  SetStat(("perk_" + perk.id).c_str(), 2);
  Hero().perk = perk.id;
  Customize();
  Sheet().ShowEditedHero();
  for (int i = 0; i < 30; ++i) Frame();
  Popup& tooltip = Menu()->GetTooltipPopup();
  const std::string sheet = "player_sheet.character_sheet_equipment.";
  struct Case {
    std::string path;
    std::string press;  // the event a press there posts
    const char* mode;   // the sheet's mode that shows it
  };
  std::vector<Case> cases;
  for (int slot = 0; slot < HeroConfig::kSlots; ++slot) {
    if (g_playMaterialDB.findItem(Hero().items[slot]) == nullptr) continue;
    cases.push_back(
        {sheet + "items.item_" + std::to_string(slot) + ".tooltip_area", "show_item_tooltip", "0"});
  }
  ASSERT_FALSE(cases.empty()) << "the new player's hero wears nothing";
  // The armory's items, which a press selects.
  ASSERT_EQ(Inv().GetMode(), InventoryMode_Armory);
  ASSERT_EQ(Inv().GetItems().size(), 2u);
  for (int cell = 0; cell < 2; ++cell) {
    cases.push_back(
        {"inventory.background.clip_rect.cell_" + std::to_string(cell) + ".item.tooltip_area",
         "show_item_tooltip", "0"});
  }
  cases.push_back({sheet + "perk_icon.icon_border", "show_perk_tooltip", "0"});
  // The hero's perks on its description page.
  for (int k = 1; k <= 3; ++k) {
    cases.push_back({"player_sheet.class_desc_grp.class_perk_" + std::to_string(k) + ".icon_border",
                     "show_perk_tooltip", "2"});
  }

  auto sprite = [&](const std::string& path) {
    return dynamic_cast<Sprite*>(Menu()->FindEntity(path.c_str()));
  };
  auto restAt = [&](Vector2 at, float seconds) {
    m_app->CursorMoved(1, at.x, at.y, false);
    Frame();
    for (long step = std::lround(seconds / 0.1f); step > 0; --step) Frame(0.1f);
  };
  // The window's top left corner shows nothing.
  const Vector2 away{4.0f, 4.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Send("select_character_sheet_mode", "test", c.mode);
    Sprite* target = sprite(c.path);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->IsVisible());
    // What a press shows, for the hover to match.
    Send(c.press.c_str(), c.path.c_str());
    ASSERT_TRUE(tooltip.IsVisible());
    const std::string pressed = tooltip.GetPlainText();
    tooltip.Hide();

    restAt(MiddleOf(target), 0.2f);
    EXPECT_FALSE(tooltip.IsVisible()) << "before the delay";
    restAt(MiddleOf(target), 0.5f);
    ASSERT_TRUE(tooltip.IsVisible());
    EXPECT_EQ(tooltip.GetPlainText(), pressed);
    // Resting on, it stays: the tooltip does not take the hover from what it
    // talks about.
    for (int i = 0; i < 10; ++i) {
      Frame(0.1f);
      EXPECT_TRUE(tooltip.IsVisible()) << i;
    }
    restAt(away, 0.0f);
    EXPECT_FALSE(tooltip.IsVisible());
  }

  // A selected cell's popup describes its item already: no second tooltip.
  Send("select_character_sheet_mode", "test", "0");
  const std::string cell = "inventory.background.clip_rect.cell_0.item.tooltip_area";
  Click(Inv().GetFrontCell(0).root->FindChild("drag_handle"));
  ASSERT_TRUE(Inv().GetItemPopup().IsVisible());
  restAt(MiddleOf(sprite(cell)), 1.0f);
  EXPECT_FALSE(tooltip.IsVisible()) << tooltip.GetPlainText();
  Inv().HidePopups();
  restAt(away, 0.0f);

  Send("show_quit_prompt");
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (*c.mode != '0') continue;
    restAt(MiddleOf(sprite(c.path)), 1.0f);
    EXPECT_FALSE(tooltip.IsVisible()) << tooltip.GetPlainText();
  }
}

}  // namespace
}  // namespace menu_test
