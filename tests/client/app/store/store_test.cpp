// The store as a player meets it in the menu: the catalogue from the web API
// peer, the window's tabs and buttons, a Steam purchase through FakeSteam and
// a browser purchase through the peer's purchase page.
#include "client/app/store.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/hero_configs.h"
#include "client/app/item_frame.h"
#include "client/app/popup.h"
#include "client/menu/menu_achievements.h"
#include "client/menu/menu_coffers.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/http_request.h"
#include "engine/support/json.h"
#include "game/play_material_db.h"
#include "pellux_config.h"
#include "tests/client/fake_steam.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/waiting.h"

namespace {

using menu_test::MenuTest;
using menu_test::TextOf;


// Text with the markup codes left out.
std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) out += text[i];
  }
  return out;
}

nlohmann::json Product(const std::string& id, const std::string& category, int price,
                       const std::string& cosmetic = "") {
  nlohmann::json item = {{"itemID", id},    {"category", category}, {"price", price},
                         {"enabled", true}, {"title", id},          {"dataVersion", 1}};
  if (!cosmetic.empty()) item["cosmeticData"] = cosmetic;
  return item;
}

class StoreTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Store::ClearStoreItems();
    Store::s_openURL = [this](const char* url) { m_opened.push_back(url); };
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "first-password";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    // Enough for the 300-gold coffer, not for a second one.
    ada.gold = 400;
    m_peer.AddAccount(ada);
    m_keyring.secrets["ada@example.org"] = "first-password";
  }
  void TearDown() override {
    Store::s_openURL = [](const char* url) { POpenURL(url); };
    Store::ClearStoreItems();
    MenuTest::TearDown();
  }

  // Signs Ada in; with `steam` the application runs on FakeSteam.
  // `restart`: a later start, which reads what the earlier one saved.
  void SignIn(bool steam = false, bool restart = false) {
    std::vector<std::string> options = {"LobbyURL=" + m_peer.BaseURL()};
    if (steam) {
      auto fake = std::make_unique<FakeSteam>();
      m_fakeSteam = fake.get();
      m_steam = std::move(fake);
      options.push_back("NoSteam=0");
    }
    StartApp(options);
    m_app->GetAnalytics()->SetSender([this](const std::string& url, const std::string& body) {
      m_events.emplace_back(url, body);
    });
    if (restart) {
      // What the earlier run saved, read as a start reads it.
      WriteUserFile("prefs.xml", m_savedPrefs);
      m_app->LoadPrefs();
    } else {
      m_app->SetPref("email", "ada@example.org");
    }
    m_app->makeMenu = [] { return new MenuScreen(); };
    ReachFirstScreen();
    Frame();
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(m_app->GetSessionToken().empty());
    AddPlayMaterial();
  }

  // What the sample play material lacks for a full window: the class
  // cosmetics, portraits, and five coffer rows.
  void AddPlayMaterial() {
    auto add = [](const char* id, const char* deck, int portrait, bool isDefault) {
      if (g_playMaterialDB.findCosmeticItem(id)) return;
      CosmeticItem item;
      item.id = id;
      item.name = id;
      item.deck = deck;
      item.portraitIndex = portrait;
      item.isDefault = isDefault;
      item.blazon = "x";
      item.token = "token";
      item.description = "A look of its own.";
      g_playMaterialDB.cosmeticItems.push_back(item);
    };
    add("crusader", "crusader", 0, true);
    add("portrait_crusader_0", "crusader", 0, true);
    add("portrait_crusader_1", "crusader", 1, false);
  }

  Store& TheStore() { return *Menu()->GetStore(); }
  std::string PopupText() { return Plain(TextOf(TheStore().GetTransactionPopup()->GetTextArea())); }
  bool PopupShown() { return TheStore().GetTransactionPopup()->IsVisible(); }
  bool RetryShown() {
    return TheStore().GetRoot()->FindChild("transaction_popup.retry_button")->IsVisible();
  }
  void Post(const char* name, const char* sender = "test", const char* argument = "") {
    Menu()->EnqueueMessage("SCENE", name, argument, sender);
    Frame();
  }
  bool StoreSettled() {
    return RunUntil([&] { return !TheStore().IsRequestInFlight(); });
  }
  void OpenStore(int tab = 0) {
    TheStore().Open(tab, true, nullptr);
    ASSERT_TRUE(StoreSettled());
    Frame();
  }
  std::vector<nlohmann::json> Bodies(const std::string& method) const {
    std::vector<nlohmann::json> bodies;
    for (const WebApiPeerRequest& request : m_peer.Requests()) {
      if (request.method == method) bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }
  void ScriptCatalogue(const nlohmann::json& items) {
    m_peer.Script("getStoreItems",
                  {200, nlohmann::json{{"status", "success"}, {"items", items}}.dump(), 0});
  }

  FakeSteam* m_fakeSteam = nullptr;
  std::string m_savedPrefs;
  std::vector<std::string> m_opened;
};

// ---- Catalogue -----------------------------------------------------------------------

TEST(StorePriceTextTest, CentsReadAsUnitsWithTwoDecimals) {
  const struct {
    int cents;
    const char* text;
  } cases[] = {{0, "0.00 USD"},   {5, "0.05 USD"},     {99, "0.99 USD"},
               {100, "1.00 USD"}, {1999, "19.99 USD"}, {12345, "123.45 USD"}};
  for (const auto& c : cases) EXPECT_EQ(Store::PriceText(c.cents, "USD"), c.text) << c.cents;
  EXPECT_EQ(Store::PriceText(499, ""), "4.99");
}

// A product's numbers stay in their field's range whatever the server sends;
// a member of the wrong kind reads as missing.
TEST(StoreItemReadTest, NumbersAreClampedToTheirFieldAndWrongKindsReadAsMissing) {
  constexpr int64_t kNow = 1700000000;
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    const char* json;
    int32_t price, boxCount, portraitIndex, sortKey, discount;
    int64_t discountExpires;
  } cases[] = {
      {R"({"price": 499, "boxCount": 5, "portraitIndex": 2, "sortKey": -3, "discount": 20,
           "discountExpires": 60})",
       499, 5, 2, -3, 20, kNow + 60},
      {R"({"price": 9223372036854775807, "boxCount": 4294967301, "portraitIndex": 4294967295,
           "sortKey": -9223372036854775808, "discount": 1,
           "discountExpires": 9223372036854775807})",
       kMax, kMax, kMax, std::numeric_limits<int32_t>::min(), 1,
       std::numeric_limits<int64_t>::max()},
      {R"({"price": -5, "boxCount": -1, "portraitIndex": -1, "discount": -4,
           "discountExpires": 60})",
       0, 0, 0, 0, 0, 0},
      {R"({"price": "499", "boxCount": [5], "portraitIndex": {"a": 1}, "sortKey": true,
           "discount": "20"})",
       0, 0, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json in;
    ASSERT_TRUE(in.parse(c.json));
    const StoreItem item = ReadStoreItem(in, kNow);
    EXPECT_EQ(item.price, c.price);
    EXPECT_EQ(item.boxCount, c.boxCount);
    EXPECT_EQ(item.portraitIndex, c.portraitIndex);
    EXPECT_EQ(item.sortKey, c.sortKey);
    EXPECT_EQ(item.discount, c.discount);
    EXPECT_EQ(item.discountExpires, c.discountExpires);
  }
}

TEST(StorePrefKeyTest, OnlyIdsThatCanNameAPreferenceAreKeys) {
  for (const char* good : {"skin_frost", "_x", "a.b-c", "Box9"}) {
    EXPECT_TRUE(Store::IsSafePrefKey(good)) << good;
  }
  for (const char* bad : {"", " skin", "a b", "<a", "&b", "9lives", "a\"b", "a/b"}) {
    EXPECT_FALSE(Store::IsSafePrefKey(bad)) << bad;
  }
}

TEST_F(StoreTest, TheCurrencyTableGivesMinorUnitsAndConvertsAmounts) {
  SignIn();
  const std::map<std::string, int32_t>& units = TheStore().CurrencyMinorUnits();
  EXPECT_EQ(units.at("USD"), 2);
  EXPECT_EQ(units.at("EUR"), 2);
  EXPECT_EQ(units.at("JPY"), 0);
  EXPECT_EQ(units.at("XAU"), 0);  // "N.A." is no number
  EXPECT_EQ(TheStore().MinorUnitAmount(1999, "USD"), 1999);
  EXPECT_EQ(TheStore().MinorUnitAmount(1999, "JPY"), 19);
  EXPECT_EQ(TheStore().MinorUnitAmount(1999, "BHD"), 19990);
  EXPECT_EQ(TheStore().MinorUnitAmount(1999, "XYZ"), 1999);
}

TEST_F(StoreTest, TheCatalogueStaysFreshForSixHundredSecondsAndOneRequestAtATime) {
  SignIn();
  FrozenClock clock;
  bool firstRan = false, secondRan = false;
  TheStore().RequestStoreItems("Loading Store...", [&] { firstRan = true; });
  TheStore().RequestStoreItems("Loading Store...", [&] { secondRan = true; });
  EXPECT_NE(PopupText().find("Loading Store..."), std::string::npos);
  ASSERT_TRUE(StoreSettled());
  EXPECT_TRUE(firstRan);
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(Bodies("getStoreItems").size(), 1u);
  EXPECT_EQ(Bodies("getStoreItems")[0]["platform"], "braintree");

  clock.Advance(600.0);
  EXPECT_TRUE(Store::HasStoreItems(true));
  bool ranAtOnce = false;
  TheStore().RequestStoreItems("Loading Store...", [&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce);
  EXPECT_EQ(Bodies("getStoreItems").size(), 1u);
  clock.Advance(0.001);
  EXPECT_FALSE(Store::HasStoreItems(true));
  EXPECT_TRUE(Store::HasStoreItems(false));
  TheStore().RequestStoreItems("Loading Store...", nullptr);
  ASSERT_TRUE(StoreSettled());
  EXPECT_EQ(Bodies("getStoreItems").size(), 2u);
}

TEST_F(StoreTest, ProductsAreReadSortedStablyAndPriced) {
  SignIn();
  nlohmann::json items = nlohmann::json::array();
  items.push_back(Product("b_first", "box", 999));
  items.back()["sortKey"] = 2;
  items.push_back(Product("a_second", "box", 5));
  items.back()["sortKey"] = 2;
  items.push_back(Product("c_top", "box", 100));
  items.back()["sortKey"] = -1;
  items.back()["discount"] = 0;
  items.back()["discountExpires"] = 500;
  items.push_back(Product("d_sale", "box", 100));
  items.back()["discount"] = 25;
  items.back()["discountExpires"] = 3600;
  items.back()["sortKey"] = 9;
  ScriptCatalogue(items);
  TheStore().RequestStoreItems("Loading Store...", nullptr);
  ASSERT_TRUE(StoreSettled());
  const std::vector<StoreItem>& catalogue = Store::StoreItems();
  ASSERT_EQ(catalogue.size(), 4u);
  EXPECT_EQ(catalogue[0].itemID, "c_top");
  EXPECT_EQ(catalogue[1].itemID, "b_first");
  EXPECT_EQ(catalogue[2].itemID, "a_second");
  EXPECT_EQ(catalogue[2].priceText, "0.05 USD");
  EXPECT_EQ(catalogue[0].discountExpires, 0);
  const int64_t now = static_cast<int64_t>(time(nullptr));
  EXPECT_NEAR(static_cast<double>(catalogue[3].discountExpires), static_cast<double>(now + 3600),
              5);
}

TEST_F(StoreTest, TheThreeCatalogueFailuresShowWithoutRetry) {
  SignIn();
  const struct {
    std::string body;
    const char* text;
  } cases[] = {
      {R"({"status":"serverMaintenance"})", "The server is undergoing maintenance."},
      {R"({"status":"nope"})", "Cannot connect to server, please check your internet connection"},
      {R"({"status":"success","items":{}})", "Invalid store reply from server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    m_peer.Script("getStoreItems", {200, c.body, 0});
    bool ran = false;
    TheStore().RequestStoreItems("Loading Store...", [&] { ran = true; });
    ASSERT_TRUE(StoreSettled());
    EXPECT_FALSE(ran);
    EXPECT_NE(PopupText().find(c.text), std::string::npos) << PopupText();
    EXPECT_FALSE(RetryShown());
    EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Store));
    EXPECT_FALSE(Store::HasStoreItems(false));
  }
}

// ---- Store screen ------------------------------------------------------------------------

// The gold coffer's button takes the price it shows: a click on it buys the
// coffer with Ada's 400 gold, and the 100 left do not pay for another.
TEST_F(StoreTest, TheGoldBoxButtonTakesItsShownPriceAndPacksShowTheirPrices) {
  SignIn();
  OpenStore(Store::StoreTab_Coffers);
  ASSERT_FALSE(PopupShown()) << PopupText();
  Button* gold = TheStore().GetBoxBuyButton();
  ASSERT_NE(gold, nullptr);
  ASSERT_EQ(g_playMaterialDB.storeBoxes[0].goldPrice, 300);
  EXPECT_TRUE(gold->IsEnabled());
  // A fresh account gets the first-purchase offers, with the regular price beside.
  EXPECT_EQ(TextOf(TheStore().GetCofferButton(1)->GetLabel()), "2.49 USD");
  auto* regular = dynamic_cast<TextArea*>(TheStore().GetCofferButton(1)->FindChild("price"));
  EXPECT_EQ(TextOf(regular), "4.99 USD");

  const int32_t coffers = Menu()->Coffers().CofferCount();
  ClickAt(MiddleOf(gold->GetSprite()));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(StoreSettled());
  Frame();
  ASSERT_EQ(Bodies("buyBoxes").size(), 1u);
  EXPECT_EQ(Bodies("buyBoxes")[0]["expectedPrice"], 300);
  EXPECT_EQ(Menu()->GetStats().get("gold").asInt64(), 100);
  EXPECT_EQ(Menu()->Coffers().CofferCount(), coffers + 1);
  // Beyond the two counters, the bought coffer shows over the page, "+1",
  // long enough to be seen, and then goes.
  Entity* gained = TheStore().GetRoot()->FindChild("gained_box");
  ASSERT_NE(gained, nullptr);
  EXPECT_TRUE(gained->IsVisible());
  EXPECT_EQ(TextOf(dynamic_cast<TextArea*>(gained->FindChild("box_count"))), "+1");
  for (int i = 0; i < 15; ++i) Frame(0.1f);
  EXPECT_TRUE(gained->IsVisible());
  ASSERT_TRUE(RunUntil([&] { return !gained->IsVisible(); }, 0.25f));
  EXPECT_FALSE(gold->IsEnabled());
  TheStore().SetCurrencies(299, 0, 0, 0);
  EXPECT_FALSE(gold->IsEnabled());
  TheStore().SetCurrencies(300, 0, 0, 0);
  EXPECT_TRUE(gold->IsEnabled());
}

// The coffer offers as a player meets them: the regular price over an offer
// is struck through, and the mouse resting on a coffer says what it holds.
TEST_F(StoreTest, CofferOffersStrikeTheRegularPriceAndSayWhatTheyHoldOnHover) {
  SignIn();
  OpenStore(Store::StoreTab_Coffers);
  ASSERT_FALSE(PopupShown()) << PopupText();
  ASSERT_TRUE(RunUntil([] { return !Atlas::HasPendingUploads(); }));
  for (int i = 0; i < 30; ++i) Frame();
  const std::vector<uint8_t> shown = ReadFrame("store_coffers_offer");
  for (int i = 0; i < Store::kCoffers; ++i) {
    SCOPED_TRACE(i);
    auto* strike = dynamic_cast<Sprite*>(TheStore().GetCofferButton(i)->FindChild("strike"));
    ASSERT_NE(strike, nullptr);
    // The gold coffer has no first-purchase offer, the others do.
    EXPECT_EQ(strike->IsVisible(), i > 0);
    if (i == 0) continue;
    // The line runs through the middle of the regular price, in its colour.
    auto* regular = dynamic_cast<TextArea*>(TheStore().GetCofferButton(i)->FindChild("price"));
    const Vector2 mid = MiddleOf(strike);
    const float scale = m_app->Get2DLogicalSpace().scale;
    const Vector3 text = regular->GetWorldPos();
    EXPECT_NEAR(mid.y, text.y + regular->GetWindowSize().y * scale * 0.5f, 3.0f);
    const uint8_t* p = &shown[(static_cast<size_t>(mid.y) * 1280 + static_cast<size_t>(mid.x)) * 4];
    EXPECT_GT(p[0], 200) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    EXPECT_LT(p[2], 80);
  }

  Entity* contents = TheStore().GetCofferContents();
  EXPECT_FALSE(contents->IsVisible());
  const struct {
    int coffer;
    const char* text;
  } cases[] = {
      {0, "1 box\nIt holds 4 items: rare, epic, legendary or relic."},
      {1, "6 boxes (1 bonus)\nEach holds 4 items: rare, epic, legendary or relic."},
      {4, "65 boxes (20 bonus)\nEach holds 4 items: rare, epic, legendary or relic."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coffer);
    auto* art = dynamic_cast<Sprite*>(TheStore().GetCofferArt(c.coffer));
    ASSERT_NE(art, nullptr);
    const Vector2 at = MiddleOf(art);
    m_app->CursorMoved(1, at.x, at.y, false);
    ASSERT_TRUE(RunUntil([&] { return contents->IsVisible(); }, 0.05f));
    EXPECT_EQ(TextOf(TheStore().GetCofferContentsText()), c.text);
    // Over its own coffer.
    EXPECT_NEAR(contents->GetWorldPos().x, art->GetWorldPos().x - 8.0f * m_app->Get2DLogicalSpace().scale,
                2.0f);
    if (c.coffer == 1) {
      for (int i = 0; i < 3; ++i) Frame(0.05f);
      ASSERT_TRUE(contents->IsVisible());
      ReadFrame("store_coffer_contents");
    }
    // Off the coffer, the text goes.
    m_app->CursorMoved(1, 5, 5, false);
    ASSERT_TRUE(RunUntil([&] { return !contents->IsVisible(); }, 0.05f));
  }
}

TEST_F(StoreTest, TheCosmeticsListFiltersAndScrollsOnlyWithFiveProducts) {
  SignIn();
  HeroConfigs heroes;
  heroes.Reset();
  heroes.SelectHero("crusader");
  // Nothing for the crusader: the two built-in entries still fill the list.
  ScriptCatalogue(nlohmann::json::array({Product("skin_x", "skin", 100, "assassin_dusk")}));
  TheStore().Open(Store::StoreTab_Cosmetics, false, &heroes);
  ASSERT_TRUE(StoreSettled());
  ASSERT_EQ(TheStore().ShownItems().size(), 2u);
  EXPECT_EQ(TheStore().ShownItems()[0]->category, "portrait");
  EXPECT_FALSE(TheStore().GetComingSoon()->IsVisible());

  // Without a filter: four known cosmetics give no gems; a fifth gives them
  // and the -418 bound; a product naming no cosmetic is left out.
  nlohmann::json four = nlohmann::json::array(
      {Product("p1", "portrait", 100, "portrait_crusader_1"),
       Product("s1", "skin", 100, "crusader_frost"), Product("s2", "skin", 100, "assassin_dusk"),
       Product("s3", "skin", 100, "witch_plain"),
       Product("ghost", "skin", 100, "no_such_cosmetic")});
  ScriptCatalogue(four);
  Store::ClearStoreItems();
  TheStore().Open(Store::StoreTab_Cosmetics, false, nullptr);
  ASSERT_TRUE(StoreSettled());
  EXPECT_EQ(TheStore().ShownItems().size(), 4u);
  EXPECT_FALSE(TheStore().GetGem(0)->IsVisible());
  Post("start_touch");
  EXPECT_FALSE(TheStore().IsDragging());

  nlohmann::json five = four;
  five.push_back(Product("s4", "skin", 100, "pirate_plain"));
  ScriptCatalogue(five);
  Store::ClearStoreItems();
  TheStore().Open(Store::StoreTab_Cosmetics, false, nullptr);
  ASSERT_TRUE(StoreSettled());
  EXPECT_EQ(TheStore().ShownItems().size(), 5u);
  EXPECT_TRUE(TheStore().GetGem(0)->IsVisible());
  EXPECT_FLOAT_EQ(TheStore().ScrollMinimum(), -418.0f);
  for (int i = 0; i < 5; ++i) Frame();
  ReadFrame("store_cosmetics");
  // Every shown owned-or-not product either sells or says it is owned.
  EXPECT_TRUE(TheStore().GetSlot(0).buyButton->IsVisible());
  EXPECT_EQ(TextOf(TheStore().GetSlot(0).buyButton->GetLabel()), "1.00 USD");
}

TEST_F(StoreTest, AnOwnedSkinIsEquippedFromItsSlot) {
  SignIn();
  HeroConfigs heroes;
  heroes.Reset();
  heroes.SelectHero("crusader");
  nlohmann::json owned = Product("skin_frost", "skin", 299, "crusader_frost");
  owned["enabled"] = false;
  ScriptCatalogue(nlohmann::json::array(
      {owned, Product("portrait_1", "portrait", 199, "portrait_crusader_1")}));
  TheStore().Open(Store::StoreTab_Cosmetics, false, &heroes);
  ASSERT_TRUE(StoreSettled());
  // Portraits first: default portrait, the sold portrait, then the skins.
  ASSERT_EQ(TheStore().ShownItems().size(), 4u);
  int frostSlot = -1;
  for (int i = 0; i < 4; ++i) {
    if (TheStore().ShownItems()[TheStore().GetSlot(i).index]->cosmeticData == "crusader_frost") {
      frostSlot = i;
    }
  }
  ASSERT_GE(frostSlot, 0);
  const Store::CosmeticSlot& slot = TheStore().GetSlot(frostSlot);
  EXPECT_TRUE(slot.equipButton->IsVisible());
  EXPECT_FALSE(slot.buyButton->IsVisible());
  const std::string sender = "store.frame.cosmetics_container.clip.scroll_container.item_" +
                             std::to_string(frostSlot) + ".equip_button.image";
  Post("equip_item", sender.c_str());
  EXPECT_EQ(heroes.GetSelected().cosmetic, "crusader_frost");
  EXPECT_FALSE(slot.equipButton->IsVisible());
  EXPECT_TRUE(slot.purchasedText->IsVisible());
  EXPECT_EQ(TextOf(slot.purchasedText), "Equipped");
  EXPECT_TRUE(slot.glow->IsVisible());
}

// The player drags the twelve-product list across and back (60 moves of 60
// units, and the glides after them) at the window sizes players use. At
// every frame each shown slot stands at 418 x its product's index in the
// list, and every product that reaches into the visible 1672-unit band is
// shown. Slow on purpose (half a minute plainly, two under the sanitizers):
// a slot put wrong for a single frame is the fault. One window size a test.
struct WindowSize {
  int width, height;
};
void PrintTo(const WindowSize& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
}
class StoreDragTest : public StoreTest, public ::testing::WithParamInterface<WindowSize> {};

TEST_P(StoreDragTest, KeepsEveryVisibleProductInItsSlot) {
  SignIn();
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 12; ++i) {
    items.push_back(Product("skin_" + std::to_string(i), "skin", 100 + i, "crusader_frost"));
  }
  ScriptCatalogue(items);
  // The drag's speed is measured on the engine's clock, held here: one frame
  // a 60th of a second, however loaded the machine is.
  FrozenClock clock;
  const WindowSize size = GetParam();
  const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
  SCOPED_TRACE(name);
  ResizeWindow(size.width, size.height);
  OpenStore(Store::StoreTab_Cosmetics);
  ASSERT_EQ(TheStore().ShownItems().size(), 12u);
  Entity* list = TheStore().GetCosmeticsScroll();
  int frame = 0;
  auto step = [&] {
    clock.Advance(1.0 / 60.0);
    Frame();
    ++frame;
    SCOPED_TRACE("frame " + std::to_string(frame) + ", list at " +
                 std::to_string(list->GetPosition().x));
    std::set<int32_t> shown;
    for (int i = 0; i < Store::NUM_COSMETIC_ITEMS; ++i) {
      const Store::CosmeticSlot& slot = TheStore().GetSlot(i);
      if (!slot.root->IsVisible()) continue;
      EXPECT_FLOAT_EQ(slot.root->GetPosition().x, 418.0f * static_cast<float>(slot.index))
          << "slot " << i;
      shown.insert(slot.index);
    }
    for (int32_t product = 0; product < 12; ++product) {
      const float left = list->GetPosition().x + 418.0f * static_cast<float>(product);
      if (left < 1672.0f && left + 400.0f > 0.0f) {
        EXPECT_EQ(shown.count(product), 1u) << "product " << product;
      }
    }
  };
  // Strokes of 20 moves of 60 units over the list, in window pixels.
  const LogicalSpace2D space = m_app->Get2DLogicalSpace();
  const float y = space.yOffset + 840.0f * space.scale;
  auto stroke = [&](float fromUnits, float byUnits) {
    auto pixels = [&](float units) { return space.xOffset + units * space.scale; };
    m_app->CursorMoved(1, pixels(fromUnits), y, false);
    step();
    m_app->CursorButtonPressed(1, pixels(fromUnits), y, 0);
    step();
    EXPECT_TRUE(TheStore().IsDragging());
    for (int move = 1; move <= 20; ++move) {
      m_app->CursorMoved(1, pixels(fromUnits + byUnits * static_cast<float>(move)), y, false);
      step();
    }
    m_app->CursorButtonReleased(1, pixels(fromUnits + byUnits * 20.0f), y, 0);
    step();
    EXPECT_FALSE(TheStore().IsDragging());
    // Gliding and springing back (1.5 s at most), to rest within the bounds.
    auto resting = [&] {
      const float x = list->GetPosition().x;
      return x <= 0.0f && x >= TheStore().ScrollMinimum() &&
             std::fabs(TheStore().ScrollVelocity()) <= 10.0f;
    };
    for (int i = 0; i < 600 && !resting(); ++i) step();
    EXPECT_LE(list->GetPosition().x, 0.0f);
    EXPECT_GE(list->GetPosition().x, TheStore().ScrollMinimum());
  };
  stroke(1788.0f, -60.0f);
  stroke(1788.0f, -60.0f);
  EXPECT_LT(list->GetPosition().x, -2000.0f);
  ReadFrame(("store_cosmetics_dragged_" + name).c_str());
  stroke(260.0f, 60.0f);
  EXPECT_GT(list->GetPosition().x, -2000.0f);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, StoreDragTest,
                         ::testing::Values(WindowSize{1280, 720}, WindowSize{1920, 1080},
                                           WindowSize{2048, 1536}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Fewer products than the band's four slots: the list rests at the band's
// left edge, its first product in the first slot.
TEST_F(StoreTest, AShortListRestsAtTheLeftEdge) {
  SignIn();
  ScriptCatalogue(nlohmann::json::array(
      {Product("s1", "skin", 100, "crusader_frost"), Product("s2", "skin", 100, "assassin_dusk")}));
  OpenStore(Store::StoreTab_Cosmetics);
  const size_t shown = TheStore().ShownItems().size();
  ASSERT_GE(shown, 1u);
  ASSERT_LT(shown, 4u);
  EXPECT_FLOAT_EQ(TheStore().ScrollMinimum(), 0.0f);
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_FLOAT_EQ(TheStore().GetCosmeticsScroll()->GetPosition().x, 0.0f);
  ReadFrame("store_cosmetics_short");
}

TEST_F(StoreTest, ThePremiumTabWithoutItsProductSellsNothing) {
  SignIn();
  ScriptCatalogue(nlohmann::json::array({Product("store_box_plain", "box", 0)}));
  OpenStore(Store::StoreTab_Premium);
  EXPECT_EQ(TextOf(TheStore().GetPremiumPriceText()), "");
  auto* upgrade = dynamic_cast<Button*>(
      TheStore().GetRoot()->FindChild("frame.premium_container.free_panel.upgrade_button"));
  ASSERT_NE(upgrade, nullptr);
  EXPECT_FALSE(upgrade->IsEnabled());
  for (int i = 0; i < 5; ++i) Frame();
  ReadFrame("store_premium");
  const size_t before = m_peer.Requests().size();
  Post("store_upgrade");
  Frame();
  EXPECT_EQ(m_peer.Requests().size(), before);
  EXPECT_EQ(TheStore().PurchaseItem(), nullptr);

  // With it the price shows and the button sells it.
  m_peer.ClearScript("getStoreItems");
  Store::ClearStoreItems();
  OpenStore(Store::StoreTab_Premium);
  EXPECT_EQ(TextOf(TheStore().GetPremiumPriceText()), "9.99 USD");
  EXPECT_TRUE(upgrade->IsEnabled());
  Post("store_upgrade");
  ASSERT_NE(TheStore().PurchaseItem(), nullptr);
  EXPECT_EQ(TheStore().PurchaseItem()->itemID, "booster_relic");
}

// ---- Steam purchase ------------------------------------------------------------------------

TEST_F(StoreTest, ASteamPurchaseOfABoxPackRunsToTheThankYou) {
  SignIn(true);
  ASSERT_EQ(m_fakeSteam->Registered(MicroTxnAuthorizationResponse_t::k_iCallback), 1u);
  Post("store_show");
  ASSERT_TRUE(StoreSettled());
  Frame();
  EXPECT_EQ(Bodies("getStoreItems").back()["platform"], "steam");
  // The sturdy box pack: a fresh account buys its first-purchase offer.
  Post("buybox", "store.frame.lootbox_container.buy_button_2.image");
  ASSERT_NE(TheStore().PurchaseItem(), nullptr);
  EXPECT_EQ(TheStore().PurchaseItem()->itemID, "offer_store_box_sturdy");
  const std::string cookie = TheStore().PurchaseCookie();
  EXPECT_EQ(cookie.size(), 32u);
  EXPECT_FALSE(TheStore().PurchaseStoreItem("store_box_gilded"));  // the start is in flight
  ASSERT_TRUE(StoreSettled());
  EXPECT_NE(PopupText().find("Waiting for Steam..."), std::string::npos);
  const nlohmann::json start = Bodies("steam/startTransaction").at(0);
  EXPECT_EQ(start["itemID"], "offer_store_box_sturdy");
  EXPECT_EQ(start["steamID"], std::to_string(m_fakeSteam->steamID));

  // What the gained-boxes animation and its sound go through from here on.
  TheStore().GetRoot()->FindChild("sound")->SetDebugStates(true);
  TheStore().GetRoot()->FindChild("gained_box")->SetDebugStates(true);
  const uint64_t logStart = PGetLogLength();
  MicroTxnAuthorizationResponse_t answer = {};
  answer.m_ulOrderID = 4242424242ull;
  answer.m_bAuthorized = 1;
  m_fakeSteam->Post(answer);
  Frame();
  ASSERT_TRUE(StoreSettled());
  const nlohmann::json finalize = Bodies("steam/finalizeTransaction").at(0);
  EXPECT_EQ(finalize["purchaseCookie"], cookie);
  EXPECT_EQ(finalize["orderID"], 4242424242ll);
  EXPECT_TRUE(finalize["orderID"].is_number_integer());
  ASSERT_TRUE(StoreSettled());  // the catalogue is fetched again
  Frame();
  EXPECT_NE(PopupText().find("THANK YOU"), std::string::npos) << PopupText();
  EXPECT_EQ(
      TextOf(dynamic_cast<TextArea*>(TheStore().GetRoot()->FindChild("gained_box.box_count"))),
      "+3");
  // The boxes are shown once, with one "box_buy".
  int boxSounds = 0, boxShows = 0;
  std::istringstream lines(PGetLogTextFrom(logStart));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[STATE_DBG]") == std::string::npos) continue;
    boxSounds += line.find("-> 'box_buy'.") != std::string::npos ? 1 : 0;
    boxShows += line.find("gained_box'") != std::string::npos &&
                        line.find("-> 'show'.") != std::string::npos
                    ? 1
                    : 0;
  }
  EXPECT_EQ(boxSounds, 1);
  EXPECT_EQ(boxShows, 1);
  Entity* gained = TheStore().GetRoot()->FindChild("gained_box");
  EXPECT_TRUE(gained->IsVisible());
  // It shrinks away and does not stand over the next page.
  ASSERT_TRUE(RunUntil([&] { return !gained->IsVisible(); }, 0.25f));
  EXPECT_EQ(gained->GetCurrentState(), gained->FindState("idle"));
  EXPECT_EQ(TheStore().SteamOrderID(), 0u);
  EXPECT_FALSE(TheStore().NoPurchasesYet());  // the reply's player data was applied
  // The header's coffer count follows the purchase.
  EXPECT_EQ(TextOf(dynamic_cast<TextArea*>(TheStore().GetRoot()->FindChild("box_count"))), "3");

  // The analytics: the amount in cents for USD, revenue in dollars.
  bool tracked = false;
  for (const auto& [url, text] : m_events) {
    const std::string body = nlohmann::json::parse(text, nullptr, false).dump();
    if (body.find("\"transaction\"") == std::string::npos) continue;
    tracked = true;
    EXPECT_NE(body.find("\"realCurrencyAmount\":249"), std::string::npos) << body;
    EXPECT_NE(body.find("\"buySource\":\"MAIN_MENU\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"testTransaction\":true"), std::string::npos) << body;
  }
  EXPECT_TRUE(tracked);
  const nlohmann::json attribution = nlohmann::json::parse(TheStore().LastAttribution());
  EXPECT_NEAR(attribution["revenue"].get<double>(), 2.49, 1e-4);
  EXPECT_EQ(attribution["contentId"], "offer_store_box_sturdy");
}

TEST_F(StoreTest, SteamRefusalsFailuresAndRetries) {
  SignIn(true);
  OpenStore();
  // A refusal only hides the popup.
  ASSERT_TRUE(TheStore().PurchaseStoreItem("store_box_gilded"));
  ASSERT_TRUE(StoreSettled());
  MicroTxnAuthorizationResponse_t refused = {};
  refused.m_ulOrderID = 7;
  m_fakeSteam->Post(refused);
  Frame();
  EXPECT_FALSE(PopupShown());
  EXPECT_TRUE(Bodies("steam/finalizeTransaction").empty());

  // A failed start: Retry starts again with the same product and cookie.
  m_peer.Script("steam/startTransaction", {200, R"({"status":"serverError"})", 0});
  ASSERT_TRUE(TheStore().PurchaseStoreItem("store_box_hoard"));
  const std::string cookie = TheStore().PurchaseCookie();
  ASSERT_TRUE(StoreSettled());
  EXPECT_TRUE(RetryShown());
  EXPECT_NE(PopupText().find("error communicating with the Steam service"), std::string::npos);
  m_peer.ClearScript("steam/startTransaction");
  Post("retry_transaction_check");
  ASSERT_TRUE(StoreSettled());
  EXPECT_EQ(Bodies("steam/startTransaction").back()["itemID"], "store_box_hoard");
  EXPECT_EQ(TheStore().PurchaseCookie(), cookie);

  // A failed finalisation: Retry sends the same order id again.
  m_peer.Script("steam/finalizeTransaction", {200, R"({"status":"serverError"})", 0});
  MicroTxnAuthorizationResponse_t yes = {};
  yes.m_ulOrderID = 99;
  yes.m_bAuthorized = 1;
  m_fakeSteam->Post(yes);
  Frame();
  ASSERT_TRUE(StoreSettled());
  EXPECT_TRUE(RetryShown());
  // The build's support address, the one the crash message names.
  EXPECT_NE(PopupText().find(std::string("The server has encountered an error. Please contact "
                                         "support at ") +
                             kCorvelineSupportAddress + "."),
            std::string::npos)
      << PopupText();
  Post("retry_transaction_check");
  ASSERT_TRUE(StoreSettled());
  const std::vector<nlohmann::json> finals = Bodies("steam/finalizeTransaction");
  ASSERT_EQ(finals.size(), 2u);
  EXPECT_EQ(finals[1]["orderID"], 99);
  EXPECT_EQ(finals[1]["purchaseCookie"], cookie);

  // An order id past the signed 64-bit range is never sent with another sign.
  m_peer.ClearScript("steam/finalizeTransaction");
  Post("cancel_buy");
  ASSERT_TRUE(TheStore().PurchaseStoreItem("store_box_hoard"));
  ASSERT_TRUE(StoreSettled());
  MicroTxnAuthorizationResponse_t huge = {};
  huge.m_ulOrderID = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  huge.m_bAuthorized = 1;
  m_fakeSteam->Post(huge);
  Frame();
  EXPECT_EQ(Bodies("steam/finalizeTransaction").size(), 2u);
  EXPECT_NE(PopupText().find("Transaction Error"), std::string::npos);
  EXPECT_EQ(TheStore().SteamOrderID(), 0u);
}

TEST_F(StoreTest, EveryStoreRegistersAndUnregistersTheSteamCallback) {
  SignIn(true);
  EXPECT_EQ(m_fakeSteam->Registered(MicroTxnAuthorizationResponse_t::k_iCallback), 1u);
  {
    Store second(Menu());
    EXPECT_EQ(m_fakeSteam->Registered(MicroTxnAuthorizationResponse_t::k_iCallback), 2u);
  }
  EXPECT_EQ(m_fakeSteam->Registered(MicroTxnAuthorizationResponse_t::k_iCallback), 1u);
}

// ---- Browser purchase ------------------------------------------------------------------------

TEST(StorePurchaseURLTest, TheQueryJoinsTheAddressAndTheTokenIsMaskedForTheLog) {
  StoreItem item;
  item.itemID = "store_box_sturdy";
  item.title = "Sturdy Box";
  item.priceText = "4.99 USD";
  const struct {
    const char* page;
    const char* start;
  } cases[] = {{"https://pay.example/buy", "https://pay.example/buy?lobbyURL="},
               {"https://pay.example/buy?x=1", "https://pay.example/buy?x=1&lobbyURL="},
               {"https://pay.example/buy?", "https://pay.example/buy?lobbyURL="}};
  for (const auto& c : cases) {
    const std::string url =
        Store::BuildPurchaseURL(c.page, "https://api.example/", "secret-token", item, "C00KIE");
    EXPECT_EQ(url.rfind(c.start, 0), 0u) << url;
    EXPECT_NE(url.find("&price=4.99%20USD"), std::string::npos) << url;
    EXPECT_NE(url.find("&packageTitle=Sturdy%20Box"), std::string::npos) << url;
    EXPECT_NE(url.find("&token=secret-token&"), std::string::npos) << url;
    const std::string masked = Store::MaskTokenInURL(url);
    EXPECT_EQ(masked.find("secret-token"), std::string::npos) << masked;
    EXPECT_NE(masked.find("&token=***&productId=store_box_sturdy"), std::string::npos) << masked;
  }
}

TEST(StorePurchaseURLTest, OnlyWebPagesReachTheShell) {
  const struct {
    const char* url;
    bool open;
  } cases[] = {{"https://pay.example/buy", true},
               {"http://127.0.0.1:8080/purchase", true},
               {"http://pay.example/buy", false},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"-https://pay.example/", false},
               {"https://pay.example/a b", false},
               {"https://pay.example/\x01", false},
               {"/purchase", false},
               {"https:///etc", false}};
  for (const auto& c : cases) EXPECT_EQ(Store::IsSafePurchaseURL(c.url), c.open) << c.url;
}

// The web API's base URL is the one place the address lives: when it moves
// (a vendor test account's sign-in does that), the application reports the
// new one and the purchase page names it.
TEST_F(StoreTest, ThePurchasePageNamesTheServerTheWebApiUsesNow) {
  SignIn();
  OpenStore();
  const std::string page = "http://127.0.0.1:" + std::to_string(m_peer.Port()) + "/purchase";
  m_app->SetBraintreePurchaseURL(page.c_str());
  EXPECT_EQ(m_app->GetLobbyURL(), m_peer.BaseURL());
  const std::string moved = "http://127.0.0.1:" + std::to_string(m_peer.Port()) + "/moved/";
  ASSERT_TRUE(m_app->GetWebApi()->SetBaseURL(moved));
  EXPECT_EQ(m_app->GetLobbyURL(), moved);
  ASSERT_TRUE(TheStore().PurchaseStoreItem("store_box_sturdy"));
  ASSERT_EQ(m_opened.size(), 1u);
  const std::string escaped = HTTPRequest::Escape(moved.c_str(), static_cast<int>(moved.size()));
  EXPECT_NE(m_opened[0].find("?lobbyURL=" + escaped + "&"), std::string::npos) << m_opened[0];
}

TEST_F(StoreTest, ABrowserPurchaseIsCheckedOnActivationUntilThePageHasBeenPaid) {
  SignIn();
  OpenStore();
  FrozenClock clock;
  // An address the shell must not get: a message box, nothing opened.
  m_app->SetBraintreePurchaseURL("file:///etc/passwd");
  ASSERT_TRUE(TheStore().PurchaseStoreItem("store_box_sturdy"));
  EXPECT_TRUE(m_opened.empty());
  EXPECT_FALSE(TheStore().IsBrowserPurchasePending());

  const std::string page = "http://127.0.0.1:" + std::to_string(m_peer.Port()) + "/purchase";
  m_app->SetBraintreePurchaseURL(page.c_str());
  const uint64_t logStart = PGetLogLength();
  ASSERT_TRUE(TheStore().PurchaseStoreItem("store_box_sturdy"));
  ASSERT_EQ(m_opened.size(), 1u);
  const std::string token = m_app->GetSessionToken();
  EXPECT_NE(m_opened[0].find("&token=" + token), std::string::npos);
  const std::string log = PGetLogTextFrom(logStart);
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  EXPECT_NE(log.find("&token=***"), std::string::npos) << log;
  EXPECT_TRUE(TheStore().IsBrowserPurchasePending());

  // Within 5 s an activation asks nothing.
  clock.Advance(5.0);
  m_app->ActivationChanged(true);
  EXPECT_TRUE(Bodies("verifyPurchase").empty());
  // Later, before paying: "not yet", with Retry.
  clock.Advance(0.001);
  m_app->ActivationChanged(true);
  ASSERT_TRUE(StoreSettled());
  ASSERT_EQ(Bodies("verifyPurchase").size(), 1u);
  EXPECT_TRUE(RetryShown());
  EXPECT_TRUE(TheStore().IsBrowserPurchasePending());

  // The player pays in the browser, then comes back.
  httplib::Client browser("127.0.0.1", m_peer.Port());
  const size_t query = m_opened[0].find('?');
  auto paid =
      browser.Get(m_opened[0].substr(m_opened[0].find("/purchase"), std::string::npos).c_str());
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->status, 200);
  EXPECT_NE(query, std::string::npos);
  m_app->ActivationChanged(true);
  ASSERT_TRUE(StoreSettled());
  ASSERT_EQ(Bodies("verifyPurchase").size(), 2u);
  EXPECT_EQ(Bodies("verifyPurchase")[1]["purchaseCookie"], TheStore().PurchaseCookie());
  ASSERT_TRUE(StoreSettled());
  Frame();
  EXPECT_NE(PopupText().find("THANK YOU"), std::string::npos) << PopupText();
  EXPECT_FALSE(TheStore().IsBrowserPurchasePending());
  clock.Advance(60.0);
  m_app->ActivationChanged(true);
  EXPECT_EQ(Bodies("verifyPurchase").size(), 2u);
}

// ---- The purchased items popup -------------------------------------------------------------

// A catalogue whose box pack and skin also grant game items.
nlohmann::json GrantingCatalogue() {
  nlohmann::json box = Product("store_box_sturdy", "box", 499);
  box["title"] = "Sturdy Box";
  box["boxCount"] = 3;
  box["gameItems"] = {"steel_sword", "lucky_bone", "pine_buckler", "tin_locket", "moon_orb"};
  nlohmann::json skin = Product("skin_crusader_frost", "skin", 299, "crusader_frost");
  skin["title"] = "Frostguard";
  skin["gameItems"] = {"iron_tower"};
  return nlohmann::json::array({box, skin});
}

class StoreItemsPopupTest : public StoreTest {
 protected:
  // A mouse click a little inside the entity's top left corner.
  void Click(Entity* entity) {
    ASSERT_NE(entity, nullptr);
    const Vector3 at = entity->GetWorldPos();
    m_app->CursorMoved(1, at.x + 12, at.y + 12, false);
    Frame();
    m_app->CursorButtonPressed(1, at.x + 12, at.y + 12, 0);
    Frame();
    m_app->CursorButtonReleased(1, at.x + 12, at.y + 12, 0);
    Frame();
    Frame();
  }
  // The popup over the store window lists `ids` under `title` with their
  // total shard value; closing it leaves the store open.
  void ExpectPopupThenStore(const std::string& title, const std::vector<std::string>& ids) {
    MenuAchievements& popup = Menu()->Achievements();
    ASSERT_NE(popup.GetItemsPopup(), nullptr);
    EXPECT_TRUE(popup.GetItemsPopup()->IsVisible());
    EXPECT_EQ(popup.GetItemsPopup()->GetParent(),
              Menu()->GetLayer(MenuScreen::SceneLayer_Store)->root);
    std::set<std::string> shown;
    int frames = 0;
    for (int i = 0; i < 8; ++i) {
      auto* frame = dynamic_cast<ItemFrame*>(popup.GetItemFrame(i));
      ASSERT_NE(frame, nullptr);
      if (!frame->IsVisible()) continue;
      ++frames;
      ASSERT_NE(frame->GetItem(), nullptr);
      shown.insert(frame->GetItem()->id);
    }
    EXPECT_EQ(frames, static_cast<int>(ids.size()));
    EXPECT_EQ(shown, std::set<std::string>(ids.begin(), ids.end()));
    int64_t value = 0;
    for (const std::string& id : ids) value += g_playMaterialDB.findItem(id)->shardPrice;
    auto text = [&](const char* name) {
      return Plain(TextOf(dynamic_cast<TextArea*>(
          popup.GetItemsPopup()->FindChild((std::string("container.") + name).c_str()))));
    };
    EXPECT_EQ(text("title"), title);
    EXPECT_EQ(text("costText").rfind("Total value: " + std::to_string(value), 0), 0u)
        << text("costText");
    // The popup holds the window's input: a click on the store's close
    // button under it does nothing, one on Continue closes it.
    Click(TheStore().GetRoot()->FindChild("close_btn"));
    EXPECT_TRUE(popup.GetItemsPopup()->IsVisible());
    EXPECT_TRUE(Menu()->IsLayerEnabled(MenuScreen::SceneLayer_Store));
    Click(popup.GetItemsPopup()->FindChild("container.continue_button"));
    EXPECT_FALSE(popup.GetItemsPopup()->IsVisible());
    EXPECT_TRUE(Menu()->IsLayerEnabled(MenuScreen::SceneLayer_Store));
    EXPECT_TRUE(TheStore().GetRoot()->FindChild("frame")->IsVisible());
  }
};

TEST_F(StoreItemsPopupTest, ASteamBoxPackPurchaseListsItsItemsOverTheStore) {
  SignIn(true);
  ScriptCatalogue(GrantingCatalogue());
  OpenStore();
  EXPECT_FALSE(Menu()->Achievements().GetItemsPopup()->IsVisible());
  ASSERT_TRUE(TheStore().PurchaseStoreItem("store_box_sturdy"));
  ASSERT_TRUE(StoreSettled());
  MicroTxnAuthorizationResponse_t answer = {};
  answer.m_ulOrderID = 77;
  answer.m_bAuthorized = 1;
  m_fakeSteam->Post(answer);
  Frame();
  ASSERT_TRUE(StoreSettled());
  Frame();
  ASSERT_EQ(Bodies("steam/finalizeTransaction").size(), 1u);
  // Five items: three in the first row, two in the second.
  ExpectPopupThenStore("Sturdy Box",
                       {"steel_sword", "lucky_bone", "pine_buckler", "tin_locket", "moon_orb"});
  // The frames of the first row sit in one line, the second's below.
  const float firstRow = Menu()->Achievements().GetItemFrame(0)->GetPosition().y;
  EXPECT_EQ(Menu()->Achievements().GetItemFrame(4)->GetPosition().y, firstRow);
  EXPECT_GT(Menu()->Achievements().GetItemFrame(2)->GetPosition().y, firstRow);
}

TEST_F(StoreItemsPopupTest, ABrowserSkinPurchaseListsItsItemAndARefusalShowsNone) {
  SignIn();
  ScriptCatalogue(GrantingCatalogue());
  OpenStore(Store::StoreTab_Cosmetics);
  FrozenClock clock;
  const std::string page = "http://127.0.0.1:" + std::to_string(m_peer.Port()) + "/purchase";
  m_app->SetBraintreePurchaseURL(page.c_str());
  ASSERT_TRUE(TheStore().PurchaseStoreItem("skin_crusader_frost"));
  ASSERT_EQ(m_opened.size(), 1u);
  // Not paid yet: no popup.
  clock.Advance(6.0);
  m_app->ActivationChanged(true);
  ASSERT_TRUE(StoreSettled());
  EXPECT_FALSE(Menu()->Achievements().GetItemsPopup()->IsVisible());
  httplib::Client browser("127.0.0.1", m_peer.Port());
  auto paid = browser.Get(m_opened[0].substr(m_opened[0].find("/purchase")).c_str());
  ASSERT_TRUE(paid);
  ASSERT_EQ(paid->status, 200);
  m_app->ActivationChanged(true);
  ASSERT_TRUE(StoreSettled());
  Frame();
  ASSERT_EQ(Bodies("verifyPurchase").size(), 2u);
  ExpectPopupThenStore("Frostguard", {"iron_tower"});
}

// ---- Hostile product ids -------------------------------------------------------------------

TEST_F(StoreTest, HostileProductIdsLeaveThePreferencesLoadable) {
  SignIn();
  nlohmann::json items = nlohmann::json::array();
  for (const char* id : {"skin a", "<skin>", "skin&x", "9skin", "skin_ok"}) {
    items.push_back(Product(id, "skin", 100, "crusader_frost"));
  }
  ScriptCatalogue(items);
  OpenStore(Store::StoreTab_Cosmetics);
  for (const StoreItem& item : Store::StoreItems()) {
    EXPECT_EQ(item.isNew, item.itemID == "skin_ok") << item.itemID;
  }
  // Closing is ignored while a menu request is out: wait for the menu first.
  ASSERT_TRUE(Settle());
  Post("store_close");
  EXPECT_FALSE(Menu()->IsLayerEnabled(MenuScreen::SceneLayer_Store));
  EXPECT_EQ(m_app->GetPrefInt("skin_ok", 0), 1);
  std::ifstream file(m_user + "prefs.xml");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().find("skin&"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("<9skin"), std::string::npos) << text.str();
  // The next start still reads the preferences and signs in by itself.
  m_savedPrefs = text.str();
  m_app.reset();
  m_peer.ClearRecords();
  SignIn(false, true);
  EXPECT_EQ(Methods().at(0), "login");
  EXPECT_EQ(m_app->GetPref("email", ""), "ada@example.org");
  EXPECT_EQ(m_app->GetPrefInt("skin_ok", 0), 1);
}

// ---- Pixels ----------------------------------------------------------------------------------

// The drawn pixels of a window rectangle, RGBA rows from the top of a frame
// `width` pixels wide.
struct FrameRect {
  const std::vector<uint8_t>& frame;
  int width;
  const uint8_t* At(int x, int y) const {
    return &frame[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                  4];
  }
  // The brightest pixel of the rectangle: inside a label, its ink.
  std::array<int, 3> Brightest(int left, int top, int right, int bottom) const {
    std::array<int, 3> best = {0, 0, 0};
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const uint8_t* p = At(x, y);
        if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = {p[0], p[1], p[2]};
      }
    }
    return best;
  }
  // Pixels of the ribbon's ember red: red well over green and blue.
  int Ember(int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const uint8_t* p = At(x, y);
        if (p[0] > 150 && p[0] > p[1] + 70 && p[0] > p[2] + 70) ++count;
      }
    }
    return count;
  }
};

// The tab bar as a player meets it with new skins on sale: every tab not
// chosen shows its title alike, the chosen one brighter, and the Cosmetics
// tab's new products are marked by a ribbon in its corner, not by a title
// of another colour. Tabs are chosen by clicks.
TEST_F(StoreTest, TabTitlesHaveOneLookChosenAndOneNotAndNewProductsARibbon) {
  SignIn();
  OpenStore(Store::StoreTab_Coffers);
  ASSERT_FALSE(PopupShown()) << PopupText();
  // The peer's catalogue has skins the player has not seen.
  ASSERT_TRUE(TheStore().TabNewFlag(Store::StoreTab_Cosmetics));
  const float scale = m_app->Get2DLogicalSpace().scale;
  auto tab = [&](int i) {
    return TheStore().GetRoot()->FindChild(("tabs.tab_" + std::to_string(i)).c_str());
  };
  auto frameOf = [&](const char* name) {
    EXPECT_TRUE(RunUntil([] { return !Atlas::HasPendingUploads(); }));
    for (int i = 0; i < 30; ++i) Frame();
    return ReadFrame(name);
  };
  // The label's window rectangle less the ribbon's corner, and the corner.
  auto labelBox = [&](int i) {
    auto* title = dynamic_cast<TextArea*>(tab(i)->FindChild("container.title"));
    const Vector3 at = title->GetWorldPos();
    const Vector2 size = title->GetWindowSize() * scale;
    return std::array<int, 4>{static_cast<int>(at.x) + 2, static_cast<int>(at.y) + 2,
                              static_cast<int>(at.x + size.x * 0.8f),
                              static_cast<int>(at.y + size.y) - 2};
  };
  auto cornerBox = [&](int i) {
    const std::array<int, 4> box = labelBox(i);
    auto* title = dynamic_cast<TextArea*>(tab(i)->FindChild("container.title"));
    const float right = title->GetWorldPos().x + title->GetWindowSize().x * scale;
    return std::array<int, 4>{box[2], box[1] - 6, static_cast<int>(right), box[1] + 30};
  };
  struct Look {
    std::array<int, 3> label[Store::StoreTab_NUM];
    int ember[Store::StoreTab_NUM];
  };
  auto look = [&](const char* name) {
    const std::vector<uint8_t> frame = frameOf(name);
    const FrameRect rect{frame, 1280};
    Look l{};
    for (int i = 0; i < Store::StoreTab_NUM; ++i) {
      const std::array<int, 4> b = labelBox(i);
      l.label[i] = rect.Brightest(b[0], b[1], b[2], b[3]);
      const std::array<int, 4> c = cornerBox(i);
      l.ember[i] = rect.Ember(c[0], c[1], c[2], c[3]);
    }
    return l;
  };
  auto near = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
    for (int k = 0; k < 3; ++k) {
      if (std::abs(a[k] - b[k]) > 12) return false;
    }
    return true;
  };
  auto print = [](const std::array<int, 3>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  };

  // Coffers chosen: Cosmetics (new products) and Premium look alike, the
  // ribbon on Cosmetics only.
  Look coffers = look("store_tabs_coffers");
  EXPECT_TRUE(near(coffers.label[1], coffers.label[2]))
      << print(coffers.label[1]) << " against " << print(coffers.label[2]);
  EXPECT_FALSE(near(coffers.label[0], coffers.label[2])) << print(coffers.label[0]);
  EXPECT_GT(coffers.ember[1], 20);
  EXPECT_EQ(coffers.ember[0], 0);
  EXPECT_EQ(coffers.ember[2], 0);

  // Premium chosen by a click: Coffers now looks as Cosmetics does, and
  // the chosen title as Coffers' did.
  ClickAt(MiddleOf(dynamic_cast<Sprite*>(tab(2)->FindChild("container.bgr"))));
  ASSERT_EQ(TheStore().CurrentTab(), Store::StoreTab_Premium);
  Look premium = look("store_tabs_premium");
  EXPECT_TRUE(near(premium.label[0], premium.label[1]))
      << print(premium.label[0]) << " against " << print(premium.label[1]);
  EXPECT_TRUE(near(premium.label[0], coffers.label[2])) << print(premium.label[0]);
  EXPECT_TRUE(near(premium.label[2], coffers.label[0])) << print(premium.label[2]);
  EXPECT_GT(premium.ember[1], 20);

  // Cosmetics chosen: its ribbon goes with the products in sight.
  ClickAt(MiddleOf(dynamic_cast<Sprite*>(tab(1)->FindChild("container.bgr"))));
  ASSERT_EQ(TheStore().CurrentTab(), Store::StoreTab_Cosmetics);
  Look cosmetics = look("store_tabs_cosmetics");
  EXPECT_TRUE(near(cosmetics.label[1], coffers.label[0])) << print(cosmetics.label[1]);
  EXPECT_TRUE(near(cosmetics.label[0], cosmetics.label[2]));
  EXPECT_EQ(cosmetics.ember[1], 0);
}

// The coffers page in a small and a large window: nothing is drawn in the
// strips along each coffer picture's top and bottom edges but the panel
// behind (once, the neighbouring pictures of the sheet bled in there as a
// gold line above the chests or a grey rule below them).
TEST_P(StoreDragTest, TheCofferPicturesHaveNoLinesAlongTheirEdges) {
  SignIn();
  const WindowSize size = GetParam();
  ResizeWindow(size.width, size.height);
  OpenStore(Store::StoreTab_Coffers);
  ASSERT_FALSE(PopupShown()) << PopupText();
  ASSERT_TRUE(RunUntil([] { return !Atlas::HasPendingUploads(); }));
  for (int i = 0; i < 30; ++i) Frame();
  const std::vector<uint8_t> frame = ReadFrame(
      ("store_coffer_edges_" + std::to_string(size.width) + "x" + std::to_string(size.height))
          .c_str());
  const FrameRect rect{frame, size.width};
  const float scale = m_app->Get2DLogicalSpace().scale;
  for (int i = 0; i < Store::kCoffers; ++i) {
    SCOPED_TRACE(i);
    auto* art = dynamic_cast<Sprite*>(TheStore().GetCofferArt(i));
    ASSERT_NE(art, nullptr);
    const Vector3 at = art->GetWorldPos();
    const int left = static_cast<int>(at.x) + 2;
    const int right = static_cast<int>(at.x + art->GetSize().x * scale) - 2;
    const int top = static_cast<int>(at.y);
    const int bottom = static_cast<int>(at.y + art->GetSize().y * scale);
    for (const auto& [from, to] : {std::pair{top - 3, top + 4}, std::pair{bottom - 4, bottom + 3}}) {
      // A line is a row brighter than the rows three above and three below
      // it over much of the picture's width.
      auto sum = [&](int x, int y) {
        const uint8_t* p = rect.At(x, y);
        return p[0] + p[1] + p[2];
      };
      int worst = 0;
      for (int y = from; y < to; ++y) {
        int lit = 0;
        for (int x = left; x < right; ++x) {
          if (sum(x, y) > sum(x, y - 3) + 40 && sum(x, y) > sum(x, y + 3) + 40) ++lit;
        }
        worst = std::max(worst, lit);
      }
      EXPECT_LT(worst, (right - left) / 5) << "rows " << from << " to " << to;
    }
  }
}

TEST_F(StoreTest, TheBuyButtonsShowTheirPrices) {
  SignIn();
  OpenStore(Store::StoreTab_Coffers);
  // Half a second of frames for the buttons' states, once every page the
  // loaders queued (atlases, glyphs) is up.
  auto settle = [this] {
    ASSERT_TRUE(RunUntil([] { return !Atlas::HasPendingUploads(); }));
    for (int i = 0; i < 30; ++i) Frame();
  };
  settle();
  const std::vector<uint8_t> priced = ReadFrame("store_coffers");
  Button* button = TheStore().GetCofferButton(2);
  button->SetText("");
  settle();
  const std::vector<uint8_t> blank = ReadFrame("store_coffers_blank");
  // The label's pixels inside the third button (logical 188 + 2 * 336 + 8, 330 + 720).
  constexpr float kScale = 720.0f / 1536.0f;
  constexpr float kOffsetX = (1280.0f - 2048.0f * kScale) / 2.0f;
  int differing = 0;
  for (float y = 1050; y < 1160; y += 2) {
    for (float x = 868; x < 1168; x += 2) {
      const size_t at =
          (static_cast<size_t>(y * kScale) * 1280 + static_cast<size_t>(kOffsetX + x * kScale)) * 4;
      if (std::abs(priced[at] - blank[at]) > 40) ++differing;
    }
  }
  EXPECT_GT(differing, 20);
}

}  // namespace
