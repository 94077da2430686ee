// The coffer popup against the web API peer: which coffer opens, what the
// reveal shows, the shard count-up, failures and odd replies; buying a
// coffer with gold; the item kind text.
#include "client/menu/menu_coffers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/app/item_frame.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/text_area.h"
#include "game/duplicate_shards.h"
#include "game/item.h"
#include "game/play_material_db.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/log_tail.h"

namespace menu_test {
namespace {

class MenuCoffersTest : public MenuTest {
 protected:
  // Ada signs in from the keyring with these statistics and coffers.
  void SignIn(nlohmann::json stats, std::vector<WebApiCoffer> coffers = {}, int64_t gold = 0,
              std::vector<std::string> inventory = {"steel_sword"}) {
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "pw-ada-1";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    ada.gold = gold;
    ada.inventory = std::move(inventory);
    ada.stats = std::move(stats);
    ada.coffers = std::move(coffers);
    m_peer.AddAccount(ada);
    m_keyring.secrets["ada@example.org"] = "pw-ada-1";
    StartMenu({{"email", "ada@example.org"}});
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(g_clientApp->GetSessionToken().empty());
    Coffers().store.open = [this](int tab) { m_storeTabs.push_back(tab); };
    Coffers().store.enableBoxBuyButton = [this](bool on) { m_boxBuyButton.push_back(on); };
  }
  MenuCoffers& Coffers() { return Menu()->Coffers(); }
  void PostFrom(const char* name, const std::string& sender) {
    Menu()->EnqueueMessage("SCENE", name, "", sender.c_str());
    Frame();
  }
  std::string LastBody(const std::string& method) const {
    std::string body;
    for (const WebApiPeerRequest& request : m_peer.Requests()) {
      if (request.method == method) body = request.body;
    }
    return body;
  }
  // Opens the coffer on show and waits for the reply.
  void OpenOne() {
    Post("open_box");
    Post("open_lootBox");
    ASSERT_TRUE(Settle());
    Frame();
  }
  // The coffer's shake ends with "box_open_complete"; then the filled slots
  // slide into their places.
  void WaitForTheReveal() {
    ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Revealed; }));
    ASSERT_TRUE(RunUntil([&] {
      for (int k = 0; k < MenuCoffers::kSlots; ++k) {
        const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
        EntityState* state = slot.root->GetCurrentState();
        if (slot.filled && (state == nullptr || state->GetName() != "idle")) return false;
      }
      return true;
    }));
  }
  int SlotsSaying(const char* status) {
    int count = 0;
    for (int k = 0; k < MenuCoffers::kSlots; ++k) {
      const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
      if (slot.root->IsVisible() && TextOf(slot.statusText) == status) ++count;
    }
    return count;
  }
  void FlipAll() {
    for (int k = 1; k <= MenuCoffers::kSlots; ++k) {
      PostFrom("lootbox_flip_item", "lootbox_popup.item_" + std::to_string(k) + ".touch");
    }
  }

  std::vector<int> m_storeTabs;
  std::vector<bool> m_boxBuyButton;
};

TEST_F(MenuCoffersTest, WithoutCoffersThePopupIsEmptyAndOpensAgainAfterTheStore) {
  SignIn({{"shards", 12}});
  Post("open_box");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_LootBox));
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Empty);
  EXPECT_EQ(TextOf(Coffers().GetTitle()), "Empty");
  EXPECT_EQ(TextOf(Coffers().GetButton()->GetLabel()), "GET MORE COFFERS");
  // The label keeps a tenth of its button free on either side.
  Button* more = Coffers().GetButton();
  EXPECT_LE(LabelWidth(more), more->GetSprite()->GetSize().x * 0.8f);
  EXPECT_TRUE(Coffers().GetButton()->IsVisible());
  EXPECT_EQ(TextOf(Coffers().GetShardTotal()), "12");
  // No coffer to click: the text says where more come from instead.
  EXPECT_FALSE(Coffers().GetOpenHint()->IsVisible());
  EXPECT_TRUE(Coffers().GetEmptyHint()->IsVisible());

  Post("lootbox_store");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_LootBox));
  EXPECT_EQ(m_storeTabs, std::vector<int>{0});
  Post("store_close");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_LootBox));
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Empty);
  // Only once: a later store visit leaves the popup closed.
  Post("lootbox_back");
  Post("store_close");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_LootBox));
}

TEST_F(MenuCoffersTest, LegendaryOpensBeforeEpicAndEpicBeforeCommon) {
  SignIn({{"common_box", 1}, {"epic_box", 1}, {"legendary_box", 1}},
         {WebApiCoffer{{"rusted_blade"}}, WebApiCoffer{{"cutlass"}}, WebApiCoffer{{"moon_orb"}}});
  const char* titles[] = {"Legendary Coffer", "Epic Coffer", "Rare Coffer"};
  const char* kinds[] = {"legendary_box", "epic_box", "common_box"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kinds[i]);
    Post("open_box");
    EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Shown);
    EXPECT_EQ(TextOf(Coffers().GetTitle()), titles[i]);
    EXPECT_EQ(TextOf(Coffers().GetBoxCount()), std::to_string(3 - i));
    Post("open_lootBox");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(nlohmann::json::parse(LastBody("openBox"))["item"], kinds[i]);
    Post("lootbox_back");
  }
  Post("open_box");
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Empty);
}

TEST_F(MenuCoffersTest, NewItemsAndADuplicateRevealAndTheShardsCountUpToTheAccounts) {
  // Ember Axe is epic (rarity 3) and owned already.
  SignIn({{"common_box", 1}, {"shards", 40}},
         {WebApiCoffer{{"rusted_blade", "cutlass", "moon_orb", "ember_axe"}}}, 0,
         {"steel_sword", "ember_axe"});
  OpenOne();
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Opening);
  EXPECT_EQ(SlotsSaying("New"), 3);
  EXPECT_EQ(SlotsSaying("Already Owned"), 1);
  int duplicate = -1;
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
    ASSERT_NE(slot.itemFrame->GetItem(), nullptr);
    if (!slot.isNew) duplicate = k;
  }
  ASSERT_GE(duplicate, 0);
  EXPECT_EQ(Coffers().GetSlot(duplicate).shards, 150);
  // Each slot names its item, its kind under the name.
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
    const Item* item = slot.itemFrame->GetItem();
    EXPECT_EQ(TextOf(slot.titleText), item->name + "\n" + MenuCoffers::GetItemTypeText(*item));
  }
  EXPECT_EQ(TextOf(Coffers().GetSlot(duplicate).titleText), "Ember Axe\nMain-Hand Axe");
  EXPECT_EQ(Coffers().GetDisplayedShards(), 40);
  // The opened coffer is off the menu's count at once, off the popup's
  // once it has burst.
  EXPECT_EQ(TextOf(Coffers().GetBoxCount()), "1");
  auto* badge =
      dynamic_cast<TextArea*>(Menu()->FindEntity("main_menu_grp.open_box_button.box_count"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(TextOf(badge), "0");

  ASSERT_NO_FATAL_FAILURE(WaitForTheReveal());
  EXPECT_EQ(TextOf(Coffers().GetBoxCount()), "0");
  // Until every item is turned the way on is a line saying how; a click on
  // each item turns it, then OK shows in its place.
  Entity* hint = Menu()->FindEntity("lootbox_popup.flip_hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(Coffers().GetButton()->IsVisible());
  EXPECT_TRUE(hint->IsVisible());
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    auto* touch = dynamic_cast<Button*>(Coffers().GetSlot(k).root->FindChild("touch"));
    ASSERT_NE(touch, nullptr);
    ClickAt(MiddleOf(touch->GetSprite()));
  }
  Frame();
  EXPECT_TRUE(Coffers().GetButton()->IsVisible());
  // The hint now says what the coffer held.
  EXPECT_TRUE(hint->IsVisible());
  EXPECT_EQ(TextOf(Coffers().GetFlipHint()),
            "3 new items, 1 owned already: +150 shards. Click OK to continue.");
  ClickAt(MiddleOf(Coffers().GetButton()->GetSprite()));
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_ShardUpdate);
  int64_t last = 40;
  for (int i = 0; i < 100 && Coffers().GetState() == MenuCoffers::State_ShardUpdate; ++i) {
    Frame();
    EXPECT_GE(Coffers().GetDisplayedShards(), last);
    EXPECT_LE(Coffers().GetDisplayedShards(), 190);
    last = Coffers().GetDisplayedShards();
  }
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Leaving);
  EXPECT_EQ(last, 190);
  EXPECT_EQ(TextOf(Coffers().GetShardTotal()), "190");
  // The slots leave, out of sight, then the popup shows the empty state.
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Empty; }));
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    EXPECT_FALSE(Coffers().GetSlot(k).root->IsVisible()) << k;
  }
}

// The duplicate's slot shows what the reply says it paid; without a word of
// it (or with one that does not read) the slot shows the duplicate's worth,
// and the count-up still stops at the account's shards.
TEST_F(MenuCoffersTest, ADuplicatesSlotShowsWhatTheReplySaysItPaid) {
  struct Case {
    const char* paid;  // "shardsPerItem" as the reply has it, "" for none
    int32_t shown;
    bool refused;
  } cases[] = {
      {"[60]", 60, false},
      {"", 150, false},
      {R"(["60"])", 150, true},
      {"[60, 10]", 150, true},
  };
  SignIn({{"common_box", 4}, {"shards", 0}});
  Post("open_box");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paid);
    WebApiScript reply;
    reply.body = std::string(R"({"status":"success","items":["rusted_blade"],)") +
                 R"("shardedItems":["ember_axe"],)" +
                 (*c.paid ? std::string(R"("shardsPerItem":)") + c.paid + "," : "") +
                 R"("playerData":{"inventory":["ember_axe","rusted_blade"],)" +
                 R"("stats":{"common_box":3,"shards":60},"heroConfigs":{}}})";
    m_peer.Script("openBox", reply);
    LogTail tail;
    ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Shown; }));
    Post("open_lootBox");
    ASSERT_TRUE(Settle());
    Frame();
    EXPECT_EQ(tail.Contains("Coffer shards per item left out"), c.refused) << tail.Added();
    ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Revealed; }));
    for (int k = 0; k < MenuCoffers::kSlots; ++k) {
      const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
      if (slot.filled) {
        EXPECT_EQ(slot.shards, slot.isNew ? 0 : c.shown) << k;
      }
    }
    FlipAll();
    Post("lootbox_ok");
    ASSERT_TRUE(RunUntil([&] {
      EXPECT_LE(Coffers().GetDisplayedShards(), 60);
      return Coffers().GetState() != MenuCoffers::State_ShardUpdate;
    }));
    EXPECT_EQ(Coffers().GetDisplayedShards(), 60);
  }
}

// Coffers opened with the mouse against the peer: one of its own, then ones
// the pool draws. Each turned duplicate shows what the server paid for it,
// a new item nothing, and the summary and the count-up end at their sum:
// what the account gained on the server.
TEST_F(MenuCoffersTest, EverySlotsShardsAndTheSummaryAddUpToWhatTheServerPaid) {
  const std::vector<std::string> owned = {"rusted_blade", "moon_orb", "ember_axe", "grave_maul"};
  SignIn({{"common_box", 4}, {"shards", 10}, {"tutorial_claimed_rewards", 0x7fffffff}},
         {WebApiCoffer{owned}}, 0, owned);
  m_peer.SetCofferPool({"rusted_blade", "moon_orb", "ember_axe", "grave_maul", "cutlass",
                        "salt_charm"});
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  auto accountShards = [&] {
    WebApiAccount account;
    EXPECT_TRUE(m_peer.FindSession(g_clientApp->GetSessionToken(), &account));
    return account.stats.value("shards", int64_t{-1});
  };
  Entity* box = Menu()->FindEntity("lootbox_popup.box");
  auto* boxTouch = dynamic_cast<Button*>(Menu()->FindEntity("lootbox_popup.box.touch"));
  ASSERT_TRUE(box && boxTouch);
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.open_box_button")));
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_LootBox); }));
  for (int coffer = 0; coffer < 4; ++coffer) {
    SCOPED_TRACE(coffer);
    ASSERT_TRUE(RunUntil([&] {
      EntityState* state = box->GetCurrentState();
      return Coffers().GetState() == MenuCoffers::State_Shown && state &&
             state->GetName() == "idle";
    }));
    const int64_t before = accountShards();
    ClickAt(MiddleOf(boxTouch->GetSprite()));
    ASSERT_TRUE(Settle());
    const int64_t paid = accountShards() - before;
    ASSERT_NO_FATAL_FAILURE(WaitForTheReveal());
    for (int k = 0; k < MenuCoffers::kSlots; ++k) {
      const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
      if (!slot.root->IsVisible()) continue;
      auto* touch = dynamic_cast<Button*>(slot.root->FindChild("touch"));
      ASSERT_NE(touch, nullptr);
      ClickAt(MiddleOf(touch->GetSprite()));
    }
    Frame();
    int64_t shown = 0;
    int duplicates = 0;
    for (int k = 0; k < MenuCoffers::kSlots; ++k) {
      const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
      if (!slot.filled) continue;
      ASSERT_TRUE(slot.flipped) << k;
      const int64_t number = std::stoll(TextOf(slot.shardText));
      if (slot.isNew) {
        EXPECT_EQ(number, 0) << k;
      } else {
        ++duplicates;
        shown += number;
      }
    }
    // The first coffer holds only what Ada owns: one of each rarity.
    if (coffer == 0) {
      EXPECT_EQ(duplicates, 4);
    }
    EXPECT_EQ(shown, paid);
    const std::string summary = TextOf(Coffers().GetFlipHint());
    EXPECT_EQ(summary.find(": +" + std::to_string(paid) + " shards.") != std::string::npos,
              paid > 0)
        << summary;
    ASSERT_TRUE(Coffers().GetButton()->IsVisible());
    ClickAt(MiddleOf(Coffers().GetButton()->GetSprite()));
    ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() != MenuCoffers::State_ShardUpdate; }));
    EXPECT_EQ(TextOf(Coffers().GetShardTotal()), std::to_string(accountShards()));
  }
}

TEST_F(MenuCoffersTest, AFailedOpeningKeepsTheCoffer) {
  SignIn({{"common_box", 1}}, {WebApiCoffer{{"rusted_blade"}}});
  WebApiScript down;
  down.status = 500;
  m_peer.Script("openBox", down);
  OpenOne();
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  Post("dismiss_connection_error");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_LootBox));
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Shown);
  EXPECT_EQ(Coffers().CofferCount(), 1);
  // It opens on a second try.
  m_peer.ClearScript("openBox");
  OpenOne();
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Opening);
  EXPECT_EQ(Coffers().CofferCount(), 0);
}

TEST_F(MenuCoffersTest, RepliesWithMoreOrFewerThanFourItems) {
  SignIn({{"common_box", 2}});
  WebApiScript five;
  five.body = R"({"status":"success","items":["rusted_blade","cutlass","moon_orb","lucky_bone",
    "salt_charm"],"shardedItems":null,"playerData":{"inventory":[],"stats":{"common_box":1},
    "heroConfigs":{}}})";
  m_peer.Script("openBox", five);
  OpenOne();
  std::vector<std::string> shown;
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    ASSERT_TRUE(Coffers().GetSlot(k).root->IsVisible());
    shown.push_back(Coffers().GetSlot(k).itemFrame->GetItem()->id);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"cutlass", "lucky_bone", "moon_orb", "rusted_blade"}));
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Revealed; }));
  FlipAll();
  Post("lootbox_ok");
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Shown; }));

  WebApiScript three;
  three.body = R"({"status":"success","items":["rusted_blade"],"shardedItems":["cutlass",
    "moon_orb"],"playerData":{"inventory":[],"stats":{"common_box":0},"heroConfigs":{}}})";
  m_peer.Script("openBox", three);
  Post("open_lootBox");
  ASSERT_TRUE(Settle());
  Frame();
  int hidden = -1;
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    if (!Coffers().GetSlot(k).root->IsVisible()) hidden = k;
  }
  ASSERT_GE(hidden, 0);
  EXPECT_TRUE(Coffers().GetSlot(hidden).flipped);
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Revealed; }));
  // The three shown ones are turned; the spare counts as turned already.
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    if (k != hidden) {
      PostFrom("lootbox_flip_item", "lootbox_popup.item_" + std::to_string(k + 1) + ".touch");
    }
  }
  Frame();
  EXPECT_TRUE(Coffers().GetButton()->IsVisible());
  EXPECT_FALSE(Coffers().GetSlot(hidden).root->IsVisible());
}

// Two coffers opened by the mouse in each window shape: the first holds two
// items, the second four. The items stand centred in the popup's frame,
// inside the window; the hint says how to turn them, then what was won; BACK
// is lit all along; the second coffer's items start face down though the
// first's were turned; the counts drop with each coffer opened.
TEST_F(MenuCoffersTest, TheRevealIsCentredSaysWhatWasWonAndAlwaysHasAWayOn) {
  const WebApiCoffer two{{"rusted_blade", "ember_axe"}};
  const WebApiCoffer four{{"cutlass", "moon_orb", "lucky_bone", "ember_axe"}};
  // Past the tutorial, so that the main menu and its COFFERS show.
  SignIn({{"common_box", 4}, {"shards", 0}, {"tutorial_claimed_rewards", 0x7fffffff}},
         {two, four, two, four}, 0, {"steel_sword", "ember_axe"});
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  auto* badge =
      dynamic_cast<TextArea*>(Menu()->FindEntity("main_menu_grp.open_box_button.box_count"));
  ASSERT_NE(badge, nullptr);
  Entity* box = Menu()->FindEntity("lootbox_popup.box");
  auto* boxTouch = dynamic_cast<Button*>(Menu()->FindEntity("lootbox_popup.box.touch"));
  auto* frame = dynamic_cast<Sprite*>(Menu()->FindEntity("lootbox_popup.frame"));
  ASSERT_TRUE(box && boxTouch && frame);
  // The second time round every item is owned already; the shards are what
  // the server paid: 20 for a common, 100 for a rare, 150 for an epic item.
  const std::string summaries[] = {
      "1 new item, 1 owned already: +150 shards. Click OK to continue.",
      "3 new items, 1 owned already: +150 shards. Click OK to continue.",
      "2 owned already: +170 shards. Click OK to continue.",
      "4 owned already: +290 shards. Click OK to continue."};
  int opened = 0;
  int left = 4;
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ResizeWindow(width, height);
    Frame();
    Frame();
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.open_box_button")));
    ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_LootBox); })) << m_log.Added();
    const float middle = MiddleOf(frame).x;
    for (int coffer = 0; coffer < 2; ++coffer) {
      SCOPED_TRACE(coffer);
      ASSERT_TRUE(RunUntil([&] {
        EntityState* state = box->GetCurrentState();
        return Coffers().GetState() == MenuCoffers::State_Shown && state &&
               state->GetName() == "idle";
      }));
      EXPECT_EQ(TextOf(Coffers().GetBoxCount()), std::to_string(left));
      EXPECT_TRUE(Coffers().GetOpenHint()->IsVisible());
      ClickAt(MiddleOf(boxTouch->GetSprite()));
      ASSERT_TRUE(Settle());
      // Opened: off the menu's count at once; the popup's still counts the
      // coffer it shows until the coffer bursts, and no longer asks for a click.
      EXPECT_EQ(TextOf(badge), std::to_string(left - 1));
      EXPECT_EQ(TextOf(Coffers().GetBoxCount()), std::to_string(left));
      EXPECT_FALSE(Coffers().GetOpenHint()->IsVisible());
      --left;
      ASSERT_NO_FATAL_FAILURE(WaitForTheReveal());
      EXPECT_EQ(TextOf(Coffers().GetBoxCount()), std::to_string(left));
      Frame();
      const float scale = m_app->Get2DLogicalSpace().scale;
      float from = 1e9f, to = -1e9f;
      std::vector<Button*> touches;
      for (int k = 0; k < MenuCoffers::kSlots; ++k) {
        const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
        if (!slot.root->IsVisible()) continue;
        // Face down: nothing of a turned item shows yet, whatever the last
        // coffer's slot showed.
        EXPECT_FALSE(slot.statusText->IsVisible()) << k;
        EXPECT_FALSE(slot.shardText->IsVisible()) << k;
        auto* touch = dynamic_cast<Button*>(slot.root->FindChild("touch"));
        ASSERT_NE(touch, nullptr);
        touches.push_back(touch);
        const float x = touch->GetSprite()->GetWorldPos().x;
        from = std::min(from, x);
        to = std::max(to, x + touch->GetSprite()->GetSize().x * scale);
      }
      ASSERT_EQ(touches.size(), coffer == 0 ? 2u : 4u);
      EXPECT_NEAR((from + to) / 2, middle, 2.0f);
      EXPECT_GE(from, 0.0f);
      EXPECT_LE(to, static_cast<float>(width));
      EXPECT_TRUE(Coffers().GetFlipHint()->IsVisible());
      EXPECT_EQ(TextOf(Coffers().GetFlipHint()), "Click each item to turn it over");
      EXPECT_TRUE(Coffers().GetBackButton()->IsEnabled());
      EXPECT_FALSE(Coffers().GetButton()->IsVisible());
      for (Button* touch : touches) ClickAt(MiddleOf(touch->GetSprite()));
      Frame();
      EXPECT_EQ(TextOf(Coffers().GetFlipHint()), summaries[opened++]);
      EXPECT_TRUE(Coffers().GetFlipHint()->IsVisible());
      EXPECT_TRUE(Coffers().GetBackButton()->IsEnabled());
      ASSERT_TRUE(Coffers().GetButton()->IsVisible());
      ClickAt(MiddleOf(Coffers().GetButton()->GetSprite()));
    }
    ASSERT_TRUE(RunUntil([&] {
      return Coffers().GetState() == (left > 0 ? MenuCoffers::State_Shown : MenuCoffers::State_Empty);
    }));
    EXPECT_TRUE(Coffers().GetBackButton()->IsEnabled());
    ClickAt(MiddleOf(Coffers().GetBackButton()->GetSprite()));
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_LootBox); }));
  }
}

// With fast opening on, a coffer opens as soon as it is on show: while it
// is still closed on the screen the popup counts it and asks for no click;
// the last one, opened, leaves the count at 0 only once its items are out.
TEST_F(MenuCoffersTest, AFastOpenedCofferIsCountedUntilItsItemsAreOut) {
  SignIn({{"common_box", 2}, {"shards", 0}, {"tutorial_claimed_rewards", 0x7fffffff}},
         {WebApiCoffer{{"rusted_blade"}}, WebApiCoffer{{"cutlass"}}});
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  m_app->SetPrefBool("fast_open_boxes", true);
  auto* badge =
      dynamic_cast<TextArea*>(Menu()->FindEntity("main_menu_grp.open_box_button.box_count"));
  ASSERT_NE(badge, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.open_box_button")));
  for (int left = 2; left > 0; --left) {
    SCOPED_TRACE(left);
    // The request goes out by itself, at the end of the coffer's arrival.
    ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Opening; }));
    EXPECT_EQ(TextOf(badge), std::to_string(left - 1));
    EXPECT_EQ(TextOf(Coffers().GetBoxCount()), std::to_string(left));
    EXPECT_FALSE(Coffers().GetOpenHint()->IsVisible());
    ASSERT_NO_FATAL_FAILURE(WaitForTheReveal());
    EXPECT_EQ(TextOf(Coffers().GetBoxCount()), std::to_string(left - 1));
    ASSERT_TRUE(RunUntil([&] { return Coffers().GetButton()->IsVisible(); }));
    ClickAt(MiddleOf(Coffers().GetButton()->GetSprite()));
    ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() != MenuCoffers::State_ShardUpdate; }));
  }
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Empty; }));
  EXPECT_EQ(TextOf(Coffers().GetBoxCount()), "0");
}

// A name that takes two lines (three with its kind) ends above the slot's
// "New", and an owned item's status above its shards, once turned by clicks.
TEST_F(MenuCoffersTest, ALongItemNameStaysClearOfItsStatus) {
  SignIn({{"common_box", 1}, {"shards", 0}, {"tutorial_claimed_rewards", 0x7fffffff}},
         {{{"headsman_greatsword", "knights_longsword", "moon_orb", "wayfarer_ring"}}}, 0,
         {"steel_sword", "knights_longsword"});
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.open_box_button")));
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Shown; }));
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("lootbox_popup.box.touch")));
  ASSERT_TRUE(Settle());
  ASSERT_NO_FATAL_FAILURE(WaitForTheReveal());
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Coffers().GetSlot(k).root->FindChild("touch")));
  }
  Frame();
  auto top = [](TextArea* text) { return text->GetPosition().y + text->GetLineExtent(0).x; };
  auto bottom = [](TextArea* text) {
    const int32_t last = static_cast<int32_t>(text->GetLines().size()) - 1;
    return text->GetPosition().y + text->GetLineExtent(last).y;
  };
  int wrapped = 0;
  int owned = 0;
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    const MenuCoffers::Slot& slot = Coffers().GetSlot(k);
    SCOPED_TRACE(TextOf(slot.titleText));
    ASSERT_TRUE(slot.statusText->IsVisible());
    if (slot.titleText->GetLines().size() > 2) ++wrapped;
    EXPECT_LE(bottom(slot.titleText), top(slot.statusText));
    if (!slot.isNew) {
      ++owned;
      ASSERT_TRUE(slot.shardText->IsVisible());
      EXPECT_LE(bottom(slot.statusText), top(slot.shardText));
    }
  }
  EXPECT_EQ(wrapped, 1);
  EXPECT_EQ(owned, 1);
}

// BACK before every item is turned turns the rest over and counts their
// shards on the way out.
TEST_F(MenuCoffersTest, BackBeforeEveryItemIsTurnedCountsThemAndCloses) {
  SignIn({{"common_box", 1}, {"shards", 150}}, {WebApiCoffer{{"rusted_blade", "ember_axe"}}}, 0,
         {"ember_axe"});
  OpenOne();
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Revealed; }));
  Frame();
  ASSERT_TRUE(Coffers().GetBackButton()->IsEnabled());
  ClickAt(MiddleOf(Coffers().GetBackButton()->GetSprite()));
  for (int k = 0; k < MenuCoffers::kSlots; ++k) EXPECT_TRUE(Coffers().GetSlot(k).flipped) << k;
  EXPECT_TRUE(Coffers().IsClosing());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_LootBox); }));
  // The account's 150 and the coffer's 150.
  EXPECT_EQ(TextOf(Coffers().GetShardTotal()), "300");
}

// A valuable without a type is play material the server may hand out: its
// slot shows its name alone and turns like the others, with nothing logged.
TEST_F(MenuCoffersTest, AValuableWithoutATypeIsRevealedByItsName) {
  SignIn({{"common_box", 1}}, {WebApiCoffer{{"old_coin", "cutlass", "moon_orb", "rusted_blade"}}});
  LogTail tail;
  OpenOne();
  int coin = -1;
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    const Item* item = Coffers().GetSlot(k).itemFrame->GetItem();
    ASSERT_NE(item, nullptr);
    if (item->id == "old_coin") coin = k;
  }
  ASSERT_GE(coin, 0);
  EXPECT_EQ(TextOf(Coffers().GetSlot(coin).titleText), "Old Coin\n");
  ASSERT_NO_FATAL_FAILURE(WaitForTheReveal());
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    auto* touch = dynamic_cast<Button*>(Coffers().GetSlot(k).root->FindChild("touch"));
    ASSERT_NE(touch, nullptr);
    ClickAt(MiddleOf(touch->GetSprite()));
  }
  Frame();
  EXPECT_TRUE(Coffers().GetSlot(coin).flipped);
  EXPECT_TRUE(Coffers().GetButton()->IsVisible());
  EXPECT_FALSE(tail.Contains("ERROR")) << tail.Added();
}

TEST_F(MenuCoffersTest, BuyingACofferWithGold) {
  ASSERT_NO_FATAL_FAILURE(SignIn({{"common_box", 0}}, {}, 299));
  ASSERT_FALSE(g_playMaterialDB.storeBoxes.empty());
  ASSERT_EQ(g_playMaterialDB.storeBoxes[0].goldPrice, 300);
  // One gold short: the denied sound, nothing sent.
  Post("buybox_gold");
  EXPECT_TRUE(Settle());
  const std::vector<std::string> methods = Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "buyBoxes"), 0);
  Entity* sound = Menu()->GetLayer(MenuScreen::SceneLayer_Main)->root->FindChild("sound");
  EXPECT_EQ(sound->GetCurrentState()->GetName(), "denied_delayed");
}

TEST_F(MenuCoffersTest, ExactlyEnoughGoldBuysAndTheButtonFollowsTheCoffersPrice) {
  SignIn({{"common_box", 0}}, {}, 600);
  m_events.clear();
  Post("buybox_gold");
  EXPECT_EQ(m_boxBuyButton, std::vector<bool>{false});
  ASSERT_TRUE(Settle());
  Frame();
  const nlohmann::json body = nlohmann::json::parse(LastBody("buyBoxes"));
  EXPECT_EQ(body["boxID"], 1);
  EXPECT_EQ(body["expectedPrice"], 300);
  EXPECT_EQ(Menu()->GetStats().get("gold").asInt64(), 300);
  EXPECT_EQ(Coffers().CofferCount(), 1);
  // Enabled by the gold before the purchase, and still with the price left.
  ASSERT_EQ(m_boxBuyButton.size(), 3u);
  EXPECT_TRUE(m_boxBuyButton[1]);
  EXPECT_TRUE(m_boxBuyButton[2]);
  bool tracked = false;
  for (const auto& [url, sent] : m_events)
    tracked = tracked || sent.find("buyBoxForGold") != std::string::npos;
  EXPECT_TRUE(tracked);

  // Exactly the price left: sent too; a price the server disagrees with is
  // the mismatch message.
  m_peer.Script("buyBoxes", {200, R"({"status":"invalidPrice"})", 0});
  Post("buybox_gold");
  ASSERT_TRUE(Settle());
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find("price mismatch"), std::string::npos);
  // Off while the request was out.
  ASSERT_EQ(m_boxBuyButton.size(), 5u);
  EXPECT_FALSE(m_boxBuyButton[3]);
}

TEST_F(MenuCoffersTest, WhileARequestIsOutOkBackAndStoreCloseDoNothing) {
  SignIn({{"common_box", 1}}, {WebApiCoffer{{"rusted_blade"}}});
  WebApiScript slow;
  slow.held = true;
  slow.body = R"({"status":"success"})";
  m_peer.Script("getPlayerData", slow);
  const std::vector<std::string> before = Methods();
  const int asked = static_cast<int>(std::count(before.begin(), before.end(), "getPlayerData"));
  Post("open_box");
  ASSERT_EQ(Coffers().GetState(), MenuCoffers::State_Shown);
  Post("show_daily_quests");
  ASSERT_TRUE(Menu()->IsTransactionInFlight());
  Post("lootbox_back");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_LootBox));
  Post("lootbox_ok");
  EXPECT_EQ(Coffers().GetState(), MenuCoffers::State_Shown);
  Post("lootbox_store");  // not guarded: the store opens
  EXPECT_EQ(m_storeTabs, std::vector<int>{0});
  Post("store_close");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_LootBox));
  ASSERT_TRUE(m_peer.WaitForRequests("getPlayerData", asked + 1));
  m_peer.ReleaseHeld();
  ASSERT_TRUE(Settle());
  Post("store_close");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_LootBox));
}

// 1280 x 720 shows the 2048 x 1536 canvas at 720 / 1536, centred.
struct Pixel {
  int r, g, b;
};
Pixel At(const std::vector<uint8_t>& frame, float logicalX, float logicalY) {
  constexpr float kScale = 720.0f / 1536.0f;
  constexpr float kOffsetX = (1280.0f - 2048.0f * kScale) / 2.0f;
  const int x = static_cast<int>(kOffsetX + logicalX * kScale);
  const int y = static_cast<int>(logicalY * kScale);
  const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST_F(MenuCoffersTest, FourRevealedItemsAreDrawnInTheirSlots) {
  SignIn({{"common_box", 1}, {"shards", 0}},
         {WebApiCoffer{{"rusted_blade", "ember_axe", "moon_orb", "grave_maul"}}});
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  Post("open_box");
  ASSERT_TRUE(RunUntil([&] {
    return Coffers().GetRoot()->FindChild("box")->GetCurrentState()->GetName() == "idle";
  }));
  // The coffer in the middle: its wood, not the frame's panel.
  std::vector<uint8_t> frame = ReadFrame("coffer_shown");
  const Pixel wood = At(frame, 1024, 800);
  EXPECT_GT(wood.r, wood.b + 30) << wood.r << " " << wood.g << " " << wood.b;
  Post("open_lootBox");
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return Coffers().GetState() == MenuCoffers::State_Revealed; }));
  FlipAll();
  // The slots have arrived when every one rests at its place.
  ASSERT_TRUE(RunUntil([&] {
    for (int k = 0; k < MenuCoffers::kSlots; ++k) {
      if (Coffers().GetSlot(k).root->GetCurrentState()->GetName() != "idle") return false;
    }
    return true;
  }));
  Frame();
  frame = ReadFrame("coffer_revealed");
  for (int k = 0; k < MenuCoffers::kSlots; ++k) {
    SCOPED_TRACE(k);
    // Four slots 352 wide, 400 apart, centred on the frame's middle.
    const float x = 1024.0f - (352.0f + 3 * 400.0f) / 2 + 400.0f * k;
    const Vector3 at = Coffers().GetSlot(k).root->GetPosition();
    EXPECT_EQ(at.x, x);
    // The card's panel below the item, and the item's icon in the frame's
    // middle, which is not the panel's colour.
    const Pixel panel = At(frame, x + 20, 48 + 380 + 20);
    const Pixel icon = At(frame, x + 48 + 128, 48 + 442 + 128);
    EXPECT_GT(std::abs(icon.r - panel.r) + std::abs(icon.g - panel.g) + std::abs(icon.b - panel.b),
              40)
        << icon.r << " " << icon.g << " " << icon.b;
  }
}

TEST(MenuCoffersTextTest, ItemKindTexts) {
  struct Case {
    ItemType type;
    ItemClass itemClass;
    const char* text;
    const char* logged;
  } cases[] = {
      {ItemType_Trinket, ItemClass_Sword, "Trinket", ""},
      {ItemType_Trinket, ItemClass_None, "Trinket", ""},
      {ItemType_Shield, ItemClass_Tower, "Tower Shield", ""},
      {ItemType_Weapon1h, ItemClass_Axe, "Main-Hand Axe", ""},
      {ItemType_Weapon2h, ItemClass_Hammer, "Two-Hand Hammer", ""},
      {ItemType_WeaponOffhand, ItemClass_Gun, "Off-Hand Gun", ""},
      // A valuable without a type is a coffer's reward like any other.
      {ItemType_NUM, ItemClass_Axe, "", ""},
      {ItemType_NUM, ItemClass_None, "", ""},
      {static_cast<ItemType>(9), ItemClass_None, "", "Invalid item type 9 of item 'thing'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Item item;
    item.id = "thing";
    item.type = c.type;
    item.itemClass = c.itemClass;
    LogTail tail;
    EXPECT_EQ(MenuCoffers::GetItemTypeText(item), c.text);
    if (*c.logged == 0) {
      EXPECT_EQ(tail.Added(), "");
    } else {
      EXPECT_TRUE(tail.Contains(c.logged)) << tail.Added();
    }
  }
  EXPECT_EQ(DuplicateShards(ItemRarity_Epic), 150);
  EXPECT_EQ(DuplicateShards(ItemRarity_Relic), 400);
  EXPECT_EQ(DuplicateShards(6), 0);
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

// The coffer count stands in its badge right of the button's label, never
// over its last letter.
TEST_F(MenuCoffersTest, TheCofferCountBadgeKeepsClearOfTheLabel) {
  SignIn({{"common_box", 3}, {"shards", 0}});
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  for (int i = 0; i < 10; ++i) Frame();
  auto* button = dynamic_cast<Button*>(Menu()->GetMainMenuGroup()->FindChild("open_box_button"));
  ASSERT_NE(button, nullptr);
  TextArea* label = button->GetLabel();
  auto* count = dynamic_cast<TextArea*>(button->FindChild("box_count"));
  Entity* glow = button->FindChild("box_glow");
  ASSERT_TRUE(label && count && glow);
  EXPECT_EQ(TextOf(count), "3");
  label->UpdateLayout(true);
  float right = -1;
  for (const TextArea::GlyphExtent& glyph : label->GetGlyphExtents()) {
    if (glyph.right > glyph.left) right = std::max(right, glyph.right);
  }
  ASSERT_GT(right, 0);
  const float labelEnd = label->GetLogicalWorldPos({right, 0, 0}).x;
  const float badgeStart =
      std::min(glow->GetLogicalWorldPos({0, 0, 0}).x, count->GetLogicalWorldPos({0, 0, 0}).x);
  EXPECT_LT(labelEnd, badgeStart);
}

}  // namespace
}  // namespace menu_test
