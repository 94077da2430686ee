/*
 * Runs the arena page of the menu: choosing one of a hero's fixed item sets, choosing, buying or
 * cancelling a ticket, and starting an arena duel. OpenArena makes sure that offers and store
 * items are there before the page is pushed; EnterArenaMenu then builds the notches and
 * ShowArenaTicket redraws whatever depends on the selected ticket. Offers live in globals, while
 * the owned ticket and the gold are read from the menu's stats. Server replies update those stats
 * and enter the page again. Bind has to run first, since the other methods use the entities it
 * finds.
 */
#include "client/menu/arena_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "client/app/corveline_app.h"
#include "client/app/item_text.h"
#include "client/app/popup.h"
#include "client/app/store.h"
#include "client/menu/character_sheet.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_screen.h"
#include "client/menu/online_menu.h"
#include "engine/entity/animation_channel.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/lua_host.h"
#include "game/item.h"
#include "game/mode_tables.h"
#include "game/perk.h"
#include "game/play_material_db.h"
#include "game/player_config.h"
#include "pellux_config.h"

// When the current offers were accepted, as a PGetTimeNs stamp. Zero means they must not be reused
// by an opening that checks their age; failed purchases and cancellations set it to force a new
// download.
uint64_t g_arenaTicketsTime = 0;

namespace {

void SetX(Entity* entity, float x) {
  Vector3 p = entity->GetPosition();
  p.x = x;
  entity->SetPosition(p);
}

const Vector4 kOrange{1.0f, 0.66f, 0.0f, 1.0f};
const Vector4 kRed{1.0f, 0.2f, 0.2f, 1.0f};
const Vector4 kDimmed{0.77f, 0.77f, 0.77f, 1.0f};
const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};

void AppendGoldIcon(TextAreaBuffer& text, int height, int y) {
  text.AppendImage("menu_screen_atlas", "player_gold_icon", height, 0, y);
}

}  // namespace

// Parents are looked up before their children, because each search starts from an entity found
// earlier. RequireChild also casts to the type asked for, so the layout must keep both the names
// and the kinds of these entities.
void ArenaMenu::Bind() {
  Entity* root = m_menu.m_arenaScreenRoot;
  m_panel = RequireChild<Entity>(root, "frame", "m_arenaScreen.panel");
  m_playContainer = RequireChild<Entity>(root, "button_container", "m_arenaScreen.playContainer");
  m_playButton = RequireChild<Entity>(m_playContainer, "play_button", "m_arenaScreen.playButton");
  for (int i = 0; i < kNumArenaSets; ++i) {
    const std::string name = "arena_set_" + std::to_string(i);
    m_setBackgrounds[i] =
        RequireChild<Entity>(m_panel, name.c_str(), "m_arenaScreen.setBackgrounds[i]");
    m_setIcons[i] = RequireChild<Entity>(m_setBackgrounds[i], "icon", "m_arenaScreen.setIcons[i]");
    m_setNames[i] =
        RequireChild<TextArea>(m_setBackgrounds[i], "name", "m_arenaScreen.setNames[i]");
  }
  m_ticketNotches =
      RequireChild<Entity>(m_panel, "ticket_notches", "m_arenaScreen.ticketNotchesGrp");
  m_ticketCursor = RequireChild<Entity>(m_panel, "ticket_cursor", "m_arenaScreen.ticketCursor");
  Entity* rewardBox = RequireChild<Entity>(m_panel, "reward_box", "m_arenaScreen.rewardBox");
  m_priceValue = RequireChild<TextArea>(rewardBox, "price", "m_arenaScreen.priceValue");
  m_rewardValue = RequireChild<TextArea>(rewardBox, "win_reward", "m_arenaScreen.rewardValue");
  m_buyTicketButton =
      RequireChild<Entity>(m_panel, "buy_ticket_button", "m_arenaScreen.buyTicketButton");
  m_cancelTicketButton =
      RequireChild<Entity>(m_panel, "cancel_ticket_button", "m_arenaScreen.cancelTicketButton");
  m_soundPlayer = RequireChild<Entity>(m_panel, "sound", "m_arenaScreen.soundPlayer");
  m_goldField = RequireChild<TextArea>(m_panel, "gold", "m_arenaScreen.goldField");
  // The preference is written by StartArenaGame. A stored value outside the range is clamped, as
  // it is later used to index the hero's sets.
  m_selectedSet = std::clamp(g_app->GetPrefInt("arena_set_index", 0), 0, kNumArenaSets - 1);
  m_selectedTicket = 0;
  m_payWithGold = true;
  m_notchSpacing = 0.0f;
  // Taken from the layout before any ticket moves the cursor. Later positions are computed from
  // this start, so binding again with a moved cursor would shift them all.
  m_cursorStartX = m_ticketCursor->GetPosition().x;
}

// The size is capped before it is narrowed, so the int cannot turn negative.
int ArenaMenu::TicketCount() const {
  return static_cast<int>(std::min<size_t>(g_arenaTickets.size(), INT32_MAX));
}

// Read anew at each call rather than cached here, so callers that need several fields take one
// copy and work from that. The ticket count is passed along for the reader to judge the stored
// ticket against the current offers.
ArenaState ArenaMenu::State() const {
  ReplyRead<ArenaState> read = ReadArenaState(m_menu.GetStats(), TicketCount());
  LogRefusals(read.refusals);
  return *read.record;
}

int ArenaMenu::OwnedTicket() const { return State().ownedTicket; }

// Guards the indexing of the hero's sets: once this returns true, findArenaSets gives a list with
// an entry for each index below kNumArenaSets. ShowArenaSets and ShowSetTooltip dereference the
// list without testing it again.
bool ArenaMenu::HeroHasArenaSets() const {
  const std::string heroId = m_menu.m_online->Loadouts().GetSelectedHeroId();
  const std::vector<ArenaSet>* sets = g_playMaterialDB.findArenaSets(heroId);
  if (sets != nullptr && sets->size() >= kNumArenaSets) return true;
  PLOG_ERROR("Hero '%s' has %d arena sets; the arena needs %d.", heroId.c_str(),
             sets ? static_cast<int>(sets->size()) : 0, kNumArenaSets);
  return false;
}

void ArenaMenu::SetStat(const char* name, int64_t value) {
  // Stats that are not an object are replaced by an empty one, so that the member can be written;
  // whatever value was there before is dropped.
  if (m_menu.m_stats.type() != JsonValue::Type_Object) {
    m_menu.m_stats = JsonValue(JsonValue::Type_Object);
  }
  m_menu.m_stats.member(name).setInt64(value);
}

// Goes straight to the page when the offers can be used, else downloads them and lets
// ArenaTicketsDownloaded continue. With checkAge false, offers of any age will do, but there must
// still be at least two: the notch spacing divides by the count less one.
void ArenaMenu::OpenArena(bool checkAge) {
  if (!HeroHasArenaSets()) {
    m_menu.ShowServerErrorPopup();
    return;
  }
  const bool usable = TicketCount() > 1 &&
                      (!checkAge || (g_arenaTicketsTime != 0 &&
                                     PGetTimeSince(g_arenaTicketsTime) <= kTicketsMaxAgeSeconds));
  if (usable) {
    // Real-money tickets are priced by the store's catalogue.
    if (Store::HasStoreItems(checkAge)) {
      m_menu.PushSubmenu(MenuScreen::Submenu_Arena);
    } else {
      // The page is pushed from the callback, so it does not open before the store request calls
      // back.
      m_menu.m_store->RequestStoreItems(
          "Connecting to server...", [this] { m_menu.PushSubmenu(MenuScreen::Submenu_Arena); });
    }
    return;
  }
  JsonValue body(JsonValue::Type_Object);
  m_menu.BeginSessionTransaction("getArenaTickets", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   ArenaTicketsDownloaded(reply, status);
                                 });
}

void ArenaMenu::ArenaTicketsDownloaded(JsonValue& reply, const std::string& status) {
  PLog("Arena tickets request finished, status '%s'.", status.c_str());
  if (status != "success") {
    m_menu.ShowServerErrorPopup();
    return;
  }
  ReplyRead<std::vector<ArenaOffer>> offers = ReadArenaOffers(reply.get("arenaTickets"));
  LogRefusals(offers.refusals);
  // A reply that cannot be read empties the list, which makes OpenArena ask again whatever its
  // checkAge. A failed status above leaves the earlier offers as they were.
  if (!offers.record) {
    g_arenaTickets.clear();
    m_menu.ShowServerErrorPopup();
    return;
  }
  g_arenaTickets = std::move(*offers.record);
  g_arenaTicketsTime = PGetTimeNs();
  // The submenu on top decides how to continue: from the main menu the arena is pushed, while an
  // arena already on top is only filled again, so that it is not stacked twice. The value is
  // captured, so the callback acts on the menu as it was when the reply came.
  const int32_t top = m_menu.m_submenuStack.empty() ? -1 : m_menu.m_submenuStack.back();
  if (top != MenuScreen::Submenu_Main && top != MenuScreen::Submenu_Arena) {
    PLOG_ERROR("Invalid menu state %d.", top);
    return;
  }
  m_menu.m_store->RequestStoreItems("Connecting to server...", [this, top] {
    if (top == MenuScreen::Submenu_Main) {
      m_menu.PushSubmenu(MenuScreen::Submenu_Arena);
    } else {
      EnterArenaMenu();
    }
  });
}

// Takes the largest value that still fits, again and again. The pairs such as 900 and 4 stand in
// the table in descending order, so no symbol repeats four times below 4000: 14 gives X, leaves 4,
// and IV completes XIV. Zero and negative numbers give an empty text.
std::string ArenaMenu::ToRomanNumeral(int number) {
  static const std::pair<int, const char*> kNumerals[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string text;
  for (const auto& [value, numeral] : kNumerals) {
    while (number >= value) {
      text += numeral;
      number -= value;
    }
  }
  return text;
}

// Fills the page from the current offers and stats. It runs again after each purchase or
// cancellation, so it must cope with a page that is already built.
void ArenaMenu::EnterArenaMenu() {
  m_menu.SetSubmenuTitle("submenu_arena", "ARENA");
  ShowArenaSets();
  const int count = TicketCount();
  if (count <= 1) {
    PLOG_ERROR("Not showing an arena of %d tickets.", count);
    return;
  }
  // The notches of an earlier visit go first; otherwise each entry would add another set under the
  // same names.
  m_ticketNotches->DeleteChildren();
  float lastX = 0.0f;
  AnimationChannel channel = m_ticketNotches->FindChannel("last_notch_x");
  if (channel.IsValid() && channel.type == ChannelType_Float) {
    lastX = *static_cast<const float*>(channel.value);
  }
  // The layout's channel holds the x of the last notch, so 900 with ten tickets gives a spacing of
  // 100. Without the channel the spacing is 0, and SelectTicketAt ignores clicks. The early return
  // above keeps the divisor at 1 or more.
  m_notchSpacing = lastX / static_cast<float>(count - 1);
  for (int c = 0; c < count; ++c) {
    Entity* notch = Entity::LoadFromFile(m_menu.GetPackage(), "arena_ticket_notch.xml", &m_menu);
    RequireBound(notch != nullptr, "notch");
    auto* number = RequireChild<TextArea>(notch, "number", "number");
    notch->SetName(("ticket_notch_" + std::to_string(c)).c_str());
    SetX(notch, static_cast<float>(c) * m_notchSpacing);
    number->SetText(ToRomanNumeral(c + 1).c_str());
    m_ticketNotches->AddChild(notch);
  }
  // Comes after the loop because it labels the notches just added and places the cursor by the new
  // spacing.
  ShowArenaTicket(true);
  TextAreaBuffer gold;
  AppendGoldIcon(gold, 48, 4);
  gold.Append(" ");
  gold.AppendString(std::to_string(State().gold));
  m_goldField->SetText(gold.bytes);
}

// Redraws every set card, then the character sheet. SelectSet calls it after changing
// m_selectedSet, so both always follow the same choice.
void ArenaMenu::ShowArenaSets() {
  const std::string heroId = m_menu.m_online->Loadouts().GetSelectedHeroId();
  if (!HeroHasArenaSets()) return;
  const std::vector<ArenaSet>* sets = g_playMaterialDB.findArenaSets(heroId);
  m_selectedSet = std::clamp(m_selectedSet, 0, kNumArenaSets - 1);
  for (int i = 0; i < kNumArenaSets; ++i) {
    const ArenaSet& set = (*sets)[i];
    const bool selected = i == m_selectedSet;
    SetSpriteSlot(m_setBackgrounds[i],
                  "arena_set_bg_" + heroId + (selected ? "_selected" : "_normal"));
    SetSpriteSlot(m_setIcons[i], set.icon);
    std::string name = set.name;
    for (char& c : name) {
      // Each word of the name goes on its own line of the card.
      if (c == ' ') c = '\n';
    }
    m_setNames[i]->SetText(name.c_str());
    m_setNames[i]->SetColor(selected ? kWhite : kDimmed);
  }
  // The player's sheet shows the selected set as the hero goes into the
  // duel with it: its items and perk, at the set's perk level.
  const ArenaSet& set = (*sets)[m_selectedSet];
  // The sheet gets a changed copy: the set's items and perk replace those of the selected loadout
  // only in this local config.
  HeroConfig config = m_menu.m_online->Loadouts().GetSelected();
  for (int slot = 0; slot < HeroConfig::kSlots; ++slot) config.items[slot] = set.inventory[slot];
  config.perk = set.perk;
  CharacterSheet& sheet = m_menu.GetCharacterSheet();
  sheet.ShowHeroOnSheet(sheet.GetPlayerSheet(), config, set.perkLevel);
  sheet.SelectMode(0);
  sheet.SetEquipmentMode(false, false);
}

// Redraws the price, reward, buttons, cursor and notch labels for the selected ticket. An owned
// ticket overrides the selection, so dragging or clicking cannot lead away from it. Pass
// moveCursor false while the cursor is being dragged, so that it is not pulled from under the
// pointer.
void ArenaMenu::ShowArenaTicket(bool moveCursor) {
  if (TicketCount() == 0) return;
  const ArenaState state = State();
  const bool owned = state.ownedTicket >= 0;
  if (owned) m_selectedTicket = state.ownedTicket;
  m_selectedTicket = std::clamp(m_selectedTicket, 0, TicketCount() - 1);
  const ArenaOffer& offer = g_arenaTickets[static_cast<size_t>(m_selectedTicket)];
  int64_t price = offer.goldPrice;
  int64_t goldReward = offer.goldWinReward;
  const int64_t cashReward = offer.cashWinReward;
  Vector4 colour = kOrange;
  if (owned) {
    // An owned ticket shows the terms stored when it was bought, not those of the present offer. A
    // negative stored price marks one that was not paid for in gold: it is shown as 0 and gets no
    // cancel button.
    price = state.ticketPrice;
    goldReward = state.winReward;
    m_payWithGold = price >= 0;
    if (price < 0) price = 0;
  } else if (m_payWithGold && state.gold < price) {
    colour = kRed;
  }
  m_buyTextColour = colour;
  m_buyTicketButton->SetVisible(!owned);
  if (auto* buy = dynamic_cast<Button*>(m_buyTicketButton)) buy->SetTextColors(colour, colour);
  m_cancelTicketButton->SetVisible(owned && m_payWithGold);
  // Read before the visibility changes, so that the "show" state is entered only when the button
  // appears and not at every redraw.
  const bool wasVisible = m_playButton->IsVisible();
  m_playButton->SetVisible(owned);
  if (owned && !wasVisible && m_playContainer->FindState("show")) {
    m_playContainer->EnterState("show", false);
  }

  m_goldPriceText.Clear();
  m_goldPriceText.AppendCode(TextEscape_Style, 0);
  m_goldPriceText.AppendCode(TextEscape_Size, 32);
  AppendGoldIcon(m_goldPriceText, 34, 5);
  m_goldPriceText.AppendString(std::to_string(price));
  // Real-money tickets are sold by the store's items; without one the gold
  // price stands.
  m_storePriceText.Clear();
  m_storePriceText.AppendCode(TextEscape_Style, 0);
  m_storePriceText.AppendCode(TextEscape_Size, 32);
  if (const StoreItem* item = Store::FindStoreItem(offer.storeItemID)) {
    m_storePriceText.AppendString(item->priceText);
  } else {
    // Set before the price and the reward are chosen below, so both switch to gold together.
    m_payWithGold = true;
  }
  m_priceValue->SetText(m_payWithGold ? m_goldPriceText.bytes : m_storePriceText.bytes);

  TextAreaBuffer reward;
  AppendGoldIcon(reward, 34, 5);
  reward.AppendString(std::to_string(m_payWithGold ? goldReward : cashReward));
  m_rewardValue->SetText(reward.bytes);

  if (moveCursor) {
    m_ticketCursor->EnterState(owned ? "locked" : "idle", false);
    // With the start at 50 and a spacing of 100, ticket index 3 puts the cursor at 350.
    SetX(m_ticketCursor, static_cast<float>(m_selectedTicket) * m_notchSpacing + m_cursorStartX);
  }
  for (Entity* notch : m_ticketNotches->GetChildren()) {
    auto* number = dynamic_cast<TextArea*>(notch->FindChild("number"));
    if (!number) continue;
    const bool selected = notch->GetName() == "ticket_notch_" + std::to_string(m_selectedTicket);
    number->SetColor(selected ? kWhite : kDimmed);
    TextAreaBuffer label;
    label.AppendCode(TextEscape_Style, selected ? 1 : 0);
    // The 13 skips "ticket_notch_", leaving the zero-based index: "ticket_notch_3" reads as 3 and
    // is labelled IV. The prefix given in EnterArenaMenu and this offset must change together.
    label.AppendString(ToRomanNumeral(atoi(notch->GetName().c_str() + 13) + 1));
    number->SetText(label.bytes);
  }
}

// Selects the notch nearest to the cursor but leaves the cursor where it is. With the start at 50
// and a spacing of 100, a cursor at 290 has d = 240; index 2 is 40 away and index 3 is 60, so
// index 2 is chosen. An exact tie goes to the lower index.
void ArenaMenu::SnapTicketCursor() {
  const float d = m_ticketCursor->GetPosition().x - m_cursorStartX;
  int nearest = 0;
  float best = 0.0f;
  for (int c = 0; c < TicketCount(); ++c) {
    const float distance = std::fabs(static_cast<float>(c) * m_notchSpacing - d);
    if (c == 0 || distance < best) {
      best = distance;
      nearest = c;
    }
  }
  if (nearest != m_selectedTicket) m_selectedTicket = nearest;
  ShowArenaTicket(false);
}

// The end of a drag: the snap picks the ticket, and the second redraw moves the cursor onto its
// notch, or back to the owned ticket.
void ArenaMenu::CursorReleased() {
  SnapTicketCursor();
  m_soundPlayer->EnterState("button_click", true);
  ShowArenaTicket(true);
}

void ArenaMenu::SelectTicketAt(float x) {
  if (OwnedTicket() >= 0 || m_notchSpacing <= 0.0f || TicketCount() == 0) return;
  const float relative = (x - m_ticketNotches->GetPosition().x) / m_notchSpacing;
  // Adding a half before the floor rounds to the nearest notch: with notches starting at 50 and
  // 100 apart, x = 290 gives 2.4, then floor(2.9) = 2. Clicks beyond either end select the first
  // or last ticket.
  const int index = std::clamp(static_cast<int>(std::floor(relative + 0.5f)), 0, TicketCount() - 1);
  m_selectedTicket = index;
  m_soundPlayer->EnterState("button_click", true);
  ShowArenaTicket(true);
}

// Only the last character counts: '0' chooses gold, anything else, or an empty name, the store
// price. The redraw may turn the choice back to gold if the ticket has no store item. The name
// must not be null.
void ArenaMenu::SetArenaPaymentMethod(const char* name) {
  const size_t length = strlen(name);
  m_payWithGold = length > 0 && name[length - 1] == '0';
  ShowArenaTicket(true);
}

void ArenaMenu::SelectSet(const char* sender) {
  const char* underscore = strrchr(sender, '_');
  const int set = underscore ? atoi(underscore + 1) : -1;
  if (!(set >= 0 && set < kNumArenaSets)) {
    PLOG_ERROR("No arena set for sender '%s'.", sender);
    return;
  }
  m_selectedSet = set;
  ShowArenaSets();
}

// Finds the prefix anywhere in the sender, and text after the digits is ignored, so
// "arena_set_2.icon" gives 2. A null sender, a missing number or one out of range gives -1, which
// ShowSetTooltip takes as nothing to show.
int ArenaMenu::SetOfSender(const char* sender) {
  const char* name = sender ? strstr(sender, "arena_set_") : nullptr;
  if (!name) return -1;
  const char* digits = name + strlen("arena_set_");
  char* end = nullptr;
  const long set = strtol(digits, &end, 10);
  if (end == digits || set < 0 || set >= kNumArenaSets) return -1;
  return static_cast<int>(set);
}

void ArenaMenu::BuildSetText(TextAreaBuffer& text, const ArenaSet& set) {
  // Larger than the popup's own face: a card's few lines read at a glance.
  text.AppendCode(TextEscape_Size, kSetTooltipTextSize);
  text.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  text.AppendString(set.name);
  text.AppendCode(TextEscape_ResetColor);
  for (const std::string& id : set.inventory) {
    if (id.empty()) continue;
    const Item* item = g_playMaterialDB.findItem(id);
    if (!item) {
      // An unknown id costs only its own line; the rest of the set is still listed.
      PLOG_WARNING("Arena set '%s' names no known item '%s'.", set.name.c_str(), id.c_str());
      continue;
    }
    text.Append("\n");
    text.AppendString(item->name);
    std::string kind = ItemTypeName(*item);
    const char* weapon = WeaponClassName(*item);
    // A shield's class is its type: named once.
    if (*weapon && kind != weapon) kind += std::string(kind.empty() ? "" : " ") + weapon;
    if (!kind.empty()) {
      text.AppendCode(TextEscape_Color, 170, 170, 180, 255);
      text.AppendString("  " + kind);
      text.AppendCode(TextEscape_ResetColor);
    }
  }
  if (const Perk* perk = set.perk.empty() ? nullptr : g_playMaterialDB.findPerk(set.perk)) {
    text.Append("\n");
    text.AppendString("Perk: " + perk->name + " (level " + std::to_string(set.perkLevel) + ")");
  }
}

void ArenaMenu::ShowSetTooltip(const char* sender) {
  const int index = SetOfSender(sender);
  if (index < 0 || !HeroHasArenaSets()) return;
  const std::string heroId = m_menu.m_online->Loadouts().GetSelectedHeroId();
  const std::vector<ArenaSet>* sets = g_playMaterialDB.findArenaSets(heroId);
  TextAreaBuffer text;
  BuildSetText(text, (*sets)[static_cast<size_t>(index)]);
  // In the face and size of the item tooltips beside it.
  Popup& tooltip = m_menu.m_tooltipPopup;
  tooltip.SetRichText(text);
  // The text's own measure takes the popup's base size for every line; the
  // box is made tall enough for the lines at the size they are drawn in.
  const int lines = 1 + static_cast<int>(std::count(text.bytes.begin(), text.bytes.end(), '\n'));
  // Each listed item and the perk start a new line below the set's name, so three items and a perk
  // make 5 lines, each allowed 1.4 times the text size.
  tooltip.SetSize(620, static_cast<int>(std::ceil(lines * kSetTooltipTextSize * 1.4f)), true);
  // Above the card's right edge (left of it near the window's edge), so the
  // cards beside it and the sheet stay in sight.
  auto* card = dynamic_cast<Button*>(m_setBackgrounds[index]);
  // A card without a sprite falls back to its own entity with a width of 0, which places the
  // tooltip at the card's position instead of its right edge.
  Entity* anchor = card && card->GetSprite() ? card->GetSprite() : m_setBackgrounds[index];
  const Vector3 at = anchor->GetWorldPos();
  const float width = card && card->GetSprite() ? card->GetSprite()->GetSize().x : 0.0f;
  const float scale = g_app->Get2DLogicalSpace().scale;
  tooltip.ShowTooltip({at.x + width * scale, at.y}, 0.0f, {0.0f, 10.0f});
}

// Takes one of two ways: a store purchase, or a server transaction paid in gold. The gold way
// changes nothing locally; the stats are written when the reply arrives.
void ArenaMenu::BuyTicket() {
  if (!(m_selectedTicket >= 0 && m_selectedTicket < TicketCount())) {
    PLOG_ERROR("No arena ticket %d among %d offers.", m_selectedTicket, TicketCount());
    return;
  }
  const ArenaOffer& offer = g_arenaTickets[static_cast<size_t>(m_selectedTicket)];
  const int64_t price = offer.goldPrice;
  if (!m_payWithGold) {
    if (m_menu.m_store->PurchaseStoreItem(offer.storeItemID)) return;
    m_menu.ShowErrorPopupContactingSupport(
        "Cannot purchase the ticket. Please wait a few seconds, or try restarting the "
        "game. If the problem persists, ");
    return;
  }
  if (price > State().gold) {
    m_soundPlayer->EnterState("denied_delayed", true);
    return;
  }
  JsonValue body(JsonValue::Type_Object);
  // Ticket ids count from 1, so the first offer, index 0, is sent as 1.
  body.member("ticketID").setInt64(m_selectedTicket + 1);
  // The price on which the player decided goes along, and the reply handler treats the status
  // "invalidPrice" as a mismatch with it.
  body.member("expectedPrice").setInt64(price);
  m_menu.BeginSessionTransaction("buyArenaTicket", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   BuyArenaTicketReqFinished(reply, status);
                                 });
}

void ArenaMenu::BuyArenaTicketReqFinished(JsonValue& reply, const std::string& status) {
  // Read before the status is checked so that the log line has its values; a reply without a
  // readable ticket logs the defaults. The refusals are logged only once the status is known to be
  // a success.
  ReplyRead<BoughtTicket> read = ReadBoughtTicket(reply, TicketCount());
  const BoughtTicket ticket = read.record.value_or(BoughtTicket());
  PLog(
      "Buy arena ticket request finished, status '%s', ticket ID %lld, price %lld gold, win "
      "reward %lld gold, lose reward %lld, player gold after %lld.",
      status.c_str(), static_cast<long long>(ticket.ticketID),
      static_cast<long long>(ticket.goldPrice), static_cast<long long>(ticket.winReward),
      static_cast<long long>(ticket.loseReward), static_cast<long long>(ticket.goldAfter));
  if (status == "invalidPrice") {
    m_menu.ShowErrorPopup(
        "Cannot buy ticket due to a price mismatch. An update is being deployed, please go back "
        "to the main menu, then try again.");
    g_arenaTicketsTime = 0;
    return;
  }
  if (status != "success") {
    m_menu.ShowServerErrorPopup();
    return;
  }
  LogRefusals(read.refusals);
  if (!read.record) {
    // The offers are asked again the next time the arena opens.
    g_arenaTicketsTime = 0;
    m_menu.ShowServerErrorPopup();
    return;
  }
  m_soundPlayer->EnterState("ticket_bought", true);
  // All five stats are written before the header and the page are redrawn, since EnterArenaMenu
  // takes the owned ticket and the gold from the stats.
  SetStat("arena_ticket_id", ticket.ticketID);
  SetStat("arena_ticket_price", ticket.goldPrice);
  SetStat("arena_reward_win", ticket.winReward);
  SetStat("arena_reward_lose", ticket.loseReward);
  SetStat("gold", ticket.goldAfter);
  m_menu.Coffers().UpdateCurrencyHeader();
  EnterArenaMenu();
}

void ArenaMenu::CancelTicket() {
  JsonValue body(JsonValue::Type_Object);
  m_menu.BeginSessionTransaction("cancelArenaTicket", body,
                                 [this](JsonValue& reply, const std::string& status) {
                                   CancelArenaTicketReqFinished(reply, status);
                                 });
}

void ArenaMenu::CancelArenaTicketReqFinished(JsonValue& reply, const std::string& status) {
  const int64_t goldAfter = ReadGoldAfter(reply);
  PLog("Cancel arena ticket request finished, status '%s', gold after %lld.", status.c_str(),
       static_cast<long long>(goldAfter));
  if (status != "success") {
    m_menu.ShowErrorPopup(
        "Cannot cancel the arena ticket at this time. Please try restarting the game.");
    g_arenaTicketsTime = 0;
    return;
  }
  for (const char* name :
       {"arena_ticket_id", "arena_ticket_price", "arena_reward_win", "arena_reward_lose"}) {
    // Zeros clear the ticket's id along with its price and rewards, so no terms of the cancelled
    // ticket stay behind.
    SetStat(name, 0);
  }
  SetStat("gold", goldAfter);
  m_menu.Coffers().UpdateCurrencyHeader();
  EnterArenaMenu();
}

void ArenaMenu::StartArenaGame() {
  if (!m_menu.m_online->RequireDisplayName()) return;
  if (!HeroHasArenaSets()) {
    m_menu.ShowServerErrorPopup();
    return;
  }
  g_returnSubmenu = MenuScreen::Submenu_Arena;
  // Saved when a game starts, not at every click on a set; Bind restores it.
  g_app->SetPrefInt("arena_set_index", m_selectedSet);
  m_menu.m_online->StartOnlineGame();
}

// Overwrites the whole config, then names the hero and set in one string, such as the hero's id
// followed by ":2" for set index 2. The ticket's details do not go into the config but into fields
// of g_clientApp.
void ArenaMenu::FillArenaConfig(PlayerConfig* config) {
  *config = PlayerConfig();
  config->hero =
      m_menu.m_online->Loadouts().GetSelectedHeroId() + ":" + std::to_string(m_selectedSet);
  const ArenaState state = State();
  // Back to ids counted from 1; an ownedTicket of -1 becomes 0.
  g_clientApp->m_arenaTicketId = state.ownedTicket + 1;
  // Clamped because the stored price has 64 bits and the cast to 32 could otherwise change its
  // value or sign.
  g_clientApp->m_arenaTicketPrice =
      static_cast<int32_t>(std::clamp<int64_t>(state.ticketPrice, INT32_MIN, INT32_MAX));
  g_clientApp->m_arenaSetIndex = m_selectedSet;
}

// The range of the cursor's x. Five tickets 100 apart with the start at 50 give 50 to 450; with
// fewer than two tickets both limits are the start, which leaves no room to move.
void ArenaMenu::GetCursorLimits(float* first, float* last) const {
  *first = m_cursorStartX;
  const int count = TicketCount();
  *last =
      count >= 2 ? m_cursorStartX + static_cast<float>(count - 1) * m_notchSpacing : m_cursorStartX;
}

// ---- Script functions ------------------------------------------------------

namespace {

MenuScreen* ScriptSelf(lua_State* L) { return LuaCheckSelf<MenuScreen>(L, "corveline.MenuScreen"); }

// Returns two Lua results, the lower limit first; the order of the pushes is the order in which
// the script receives them.
int GetArenaTicketCursorLimits(lua_State* L) {
  float first = 0.0f, last = 0.0f;
  ScriptSelf(L)->GetArenaMenu().GetCursorLimits(&first, &last);
  lua_pushnumber(L, first);
  lua_pushnumber(L, last);
  return 2;
}

int ArenaTicketCursorMoved(lua_State* L) {
  ScriptSelf(L)->GetArenaMenu().SnapTicketCursor();
  return 0;
}

int ArenaTicketSelectorClicked(lua_State* L) {
  MenuScreen* self = ScriptSelf(L);
  // A call without the position reads it as 0, as the script host reads numbers.
  const float x = static_cast<float>(luaL_optnumber(L, 2, 0.0));
  self->GetArenaMenu().SelectTicketAt(x);
  return 0;
}

// The script-side names of the functions above. The null pair ends the list, as Lua's registration
// functions expect, so new entries go before it.
const luaL_Reg kArenaMethods[] = {
    {"GetArenaTicketCursorLimits", GetArenaTicketCursorLimits},
    {"ArenaTicketCursorMoved", ArenaTicketCursorMoved},
    {"ArenaTicketSelectorClicked", ArenaTicketSelectorClicked},
    {nullptr, nullptr},
};

}  // namespace

// The table is static, so the pointer stays valid and the caller must not free it.
const luaL_Reg* ArenaMenu::GetScriptMethods() { return kArenaMethods; }
