/*
 * Takes a coffer from the first click to the counted-up shards as a state machine, moved on by
 * direct calls and by messages from the menu's event table. Open picks State_Shown or State_Empty,
 * StartOpening sends the request, and OpenPackFinished fills the slots from the reply.
 * State_Revealed lays the slots out, Reveal turns them, and Ok or Back enters State_ShardUpdate,
 * where Update counts the duplicates' shards until TransitionDone shows the next coffer or closes.
 * Account values come from the menu's m_stats, while m_displayedShards is the total on screen and
 * lags behind during a reveal. Bind has to run first.
 */
#include "client/menu/menu_coffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/app/item_text.h"
#include "client/app/store.h"
#include "client/menu/menu_replies.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/state_processes.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/int64_math.h"
#include "game/duplicate_shards.h"
#include "game/item.h"
#include "game/play_material_db.h"
#include "pellux_config.h"

namespace {

// Ties the account's key for a coffer to its title and gem sprite slot. Key and title need not
// agree: "common_box" is shown as "Rare Coffer" with the rare gem, so compare by kind and not by
// the wording on screen.
struct CofferKind {
  const char* kind;
  const char* title;
  const char* gem;
};
// In the order they are opened.
constexpr CofferKind kKinds[] = {
    {"legendary_box", "Legendary Coffer", "legendary_gem"},
    {"epic_box", "Epic Coffer", "epic_gem"},
    {"common_box", "Rare Coffer", "rare_gem"},
};

// Indexed by an item's rarity after it is clamped to 0 to kRarities - 1, so the array needs
// kRarities entries. Where an entry has no name, OpenPackFinished hides the glow instead of
// setting a slot.
constexpr const char* kGlowSlots[] = {"",          "glow_common",    "glow_rare",
                                      "glow_epic", "glow_legendary", "glow_relic"};
constexpr int32_t kRarities = 6;
// Taken from each counting slot per Update call, not per second, so the count runs faster at a
// higher frame rate. A duplicate worth 20 goes 6, 6, 6, 2.
constexpr int32_t kShardsPerFrame = 6;
// The popup's frame is centred at x 1024; a slot is 352 wide, 400 apart.
constexpr float kFrameMiddle = 1024.0f;
constexpr float kSlotWidth = 352.0f;
constexpr float kSlotStep = 400.0f;
const char kFlipHint[] = "Click each item to turn it over";

const char kNoConnection[] =
    "Cannot connect to server, please check your internet connection and try again.";

// A null entity or one without the state is skipped silently, which lets callers name states that
// a layout may not have.
void EnterIfPresent(Entity* entity, const char* state, bool force) {
  if (entity && entity->FindState(state)) entity->EnterState(state, force);
}

void SetGem(Entity* gem, const char* slot) {
  if (auto* sprite = dynamic_cast<Sprite*>(gem)) sprite->SetBaseSlot(slot);
}

}  // namespace

// ---- Binding ---------------------------------------------------------------

void MenuCoffers::Bind() {
  // The other methods use most of these pointers without a check, so Bind has to come first. The
  // menu's own open-box button must be bound before this call too, as its children are looked up
  // at the end.
  Entity* layer = m_menu.LayerRoot(MenuScreen::SceneLayer_LootBox);
  m_root = RequireChild(layer, "lootbox_popup", "m_lootBoxPopup.root");
  m_button = RequireChild<Button>(m_root, "button", "m_lootBoxPopup.button");
  m_backButton = RequireChild<Button>(m_root, "back_button", "m_lootBoxPopup.backButton");
  m_box = RequireChild(m_root, "box", "m_lootBoxPopup.box");
  m_boxGem = RequireChild(m_box, "gem", "m_lootBoxPopup.boxGem");
  m_openHint = RequireChild(m_box, "open_hint", "m_lootBoxPopup.openHint");
  m_emptyHint = RequireChild(m_root, "empty_hint", "m_lootBoxPopup.emptyHint");
  m_emptyHint->SetVisible(false);
  Entity* opened = RequireChild(m_root, "opened_box", "m_lootBoxPopup.openedBox");
  m_openedBoxGem = RequireChild(opened, "gem", "m_lootBoxPopup.openedBoxGem");
  // The result is dropped: the call is here for the check that the child exists.
  RequireChild(m_root, "shardIcon", "m_lootBoxPopup.shardIcon");
  m_shardTotal = RequireChild<TextArea>(m_root, "shards", "m_lootBoxPopup.shards");
  m_boxCount = RequireChild<TextArea>(m_root, "box_count", "m_lootBoxPopup.boxCount");
  m_title = RequireChild<TextArea>(m_root, "title", "m_lootBoxPopup.title");
  m_flipHint = RequireChild<TextArea>(m_root, "flip_hint", "m_lootBoxPopup.flipHint");
  m_flipHint->SetVisible(false);
  m_hintPopup = RequireChild(m_root, "hint_popup", "m_lootBoxPopup.hintPopup");
  RequireChild(m_hintPopup, "background", "m_lootBoxPopup.hintBackground");
  m_hintPopup->SetVisible(false);
  Entity* info = RequireChild(m_root, "screen_info_button", "m_lootBoxPopup.screenInfoButton");
  m_screenInfoTitle = RequireChild(info, "title", "m_lootBoxPopup.screenInfoTitle");
  m_tooltip.Init(RequireChild(m_root, "tooltip", "tooltipRoot"), true);
  m_tooltip.Hide();
  // The entities count from one and the array from zero, so "item_3" is m_slots[2]. FlipFromSender
  // undoes the same shift.
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = m_slots[i];
    const std::string name = "item_" + std::to_string(i + 1);
    slot.root = RequireChild(m_root, name.c_str(), "m_lootBoxPopup.items[i].root");
    // These lookups may come back null; RequireBound below tests them together once the whole slot
    // has been searched.
    slot.glow = slot.root->FindChild("lootbox_item_glow");
    slot.ownedGlow = slot.root->FindChild("lootbox_item_ownedglow");
    slot.itemFrame = FindChildAs<ItemFrame>(slot.root, "item");
    slot.sound = slot.root->FindChild("sound_unlock");
    slot.titleText = FindChildAs<TextArea>(slot.root, "title");
    slot.statusText = FindChildAs<TextArea>(slot.root, "statusText");
    slot.shardText = FindChildAs<TextArea>(slot.root, "shards");
    slot.shardIcon = slot.root->FindChild("shardIcon");
    RequireBound(slot.glow && slot.itemFrame && slot.titleText && slot.statusText &&
                     slot.shardText && slot.shardIcon,
                 "m_lootBoxPopup.items[i].glow && m_lootBoxPopup.items[i].itemFrame && "
                 "m_lootBoxPopup.items[i].titleText && m_lootBoxPopup.items[i].statusText && "
                 "m_lootBoxPopup.items[i].shardText && m_lootBoxPopup.items[i].shardIcon");
    RequireBound(slot.ownedGlow && slot.sound, "m_lootBoxPopup.items[i].ownedGlow");
    slot.root->SetVisible(false);
  }
  Entity* openBox = m_menu.m_openBoxButton;
  // Header count, glow and sound are not required: UpdateCurrencyHeader tests the first two, and
  // the sound is played through EnterIfPresent.
  m_headerBoxCount = FindChildAs<TextArea>(openBox, "box_count");
  m_headerBoxGlow = openBox->FindChild("box_glow");
  m_sound = m_menu.LayerRoot(MenuScreen::SceneLayer_Main)->FindChild("sound");
}

// ---- Account values --------------------------------------------------------

int64_t MenuCoffers::Stat(const char* name) const { return m_menu.m_stats.get(name).asInt64(); }

// Worked out from m_stats on each call and not cached, so it is right as soon as a reply has been
// merged into the account values.
int64_t MenuCoffers::CofferCount() const { return ReadCofferList(m_menu.m_stats).total; }

const char* MenuCoffers::NextKind() const { return ReadCofferList(m_menu.m_stats).NextKind(); }

std::string MenuCoffers::GetItemTypeText(const Item& item) {
  // A shield gives its class name alone, a weapon its type and class separated by a space.
  // ItemType_NUM is accepted here as "no type", while other unknown values are logged; both give
  // an empty second line under the item's name.
  switch (item.type) {
    case ItemType_Trinket:
      return "Trinket";
    case ItemType_Shield:
      return WeaponClassName(item);
    case ItemType_Weapon1h:
    case ItemType_Weapon2h:
    case ItemType_WeaponOffhand:
      return std::string(ItemTypeName(item)) + " " + WeaponClassName(item);
    case ItemType_NUM:
      // A valuable without a type: its rarity says what it is.
      return "";
    default:
      PLOG_ERROR("Invalid item type %d of item '%s'.", static_cast<int>(item.type),
                 item.id.c_str());
      return "";
  }
}

// Updates the popup's own count only. The count in the menu header belongs to
// UpdateCurrencyHeader, and the two differ on purpose between the reply and the reveal.
void MenuCoffers::RefreshCounts() { m_boxCount->SetText(std::to_string(CofferCount()).c_str()); }

// ---- States ----------------------------------------------------------------

void MenuCoffers::Open() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_LootBox, true);
  // The layer is switched on first, then the count decides between a coffer to click and the way
  // to the store.
  SetState(CofferCount() > 0 ? State_Shown : State_Empty);
  if (Entity* sheet = m_menu.m_playerSheetRoot) {
    EntityState* out = sheet->FindState("out");
    if (out && sheet->GetCurrentState() != out) {
      sheet->EnterState("out", true);
    } else {
      sheet->SetVisible(true);
    }
  }
}

void MenuCoffers::MoveSlots(const char* stateName) {
  // "back_show" brings the slots in from a common point; another name, in practice "out", sends
  // them from their places to the bottom.
  const bool arriving = strcmp(stateName, "back_show") == 0;
  // The filled slots side by side, centred in the frame whatever their number.
  int filled = 0;
  for (const Slot& slot : m_slots) filled += slot.filled ? 1 : 0;
  // Left edge of the first filled slot. Four slots span 352 + 3 * 400 = 1552, so x starts at 1024
  // - 776 = 248 and the last slot ends at 1800; a single slot starts at 848. The max keeps the
  // span from going below one slot when none is filled.
  float x = kFrameMiddle - (kSlotWidth + kSlotStep * static_cast<float>(std::max(filled - 1, 0))) / 2;
  for (Slot& slot : m_slots) {
    slot.root->SetVisible(slot.filled);
    EntityState* state = slot.root->FindState(stateName);
    if (!state) PFailedCheck("state", __FILE__, __LINE__);
    auto* move = dynamic_cast<AnimationProcess*>(state->FindProcess("position2d"));
    if (move) {
      const Vector2 from = arriving ? Vector2{824, 68} : Vector2{x, 48};
      const Vector2 to = arriving ? Vector2{x, 48} : Vector2{824, 1000};
      // Just the first and last keys are rewritten, so keys between them keep the values of the
      // description. This has to happen before EnterState below starts the movement.
      move->GetCurve()->SetKeyValue(0, &from);
      move->GetCurve()->SetKeyValue(move->GetCurve()->GetKeyCount() - 1, &to);
      // An unfilled slot does not advance x, so it leaves no gap between its neighbours.
      if (slot.filled) x += kSlotStep;
    }
    slot.root->EnterState(stateName, true);
  }
}

void MenuCoffers::SetState(int32_t state) {
  switch (state) {
    case State_Shown: {
      // State_Empty gives the same button another text and message, so both are set back here.
      m_button->SetText("OK");
      m_button->SetMessage("SCENE", "lootbox_ok", "");
      const char* next = NextKind();
      for (const CofferKind& kind : kKinds) {
        // OpenStore and Dismissed enter this state without looking at the count. With no coffer
        // left no row matches, and the title and gems keep their last look.
        if (strcmp(kind.kind, next) != 0) continue;
        m_title->SetText(kind.title);
        SetGem(m_boxGem, kind.gem);
        SetGem(m_openedBoxGem, kind.gem);
      }
      // This is the base for the count-up: the reply raises the account's shards later, and the
      // gap between the two is what the coffer paid.
      m_displayedShards = Stat("shards");
      m_shardTotal->SetText(std::to_string(m_displayedShards).c_str());
      RefreshCounts();
      m_button->SetVisible(false);
      m_root->SetVisible(true);
      m_box->SetVisible(true);
      m_openHint->SetVisible(true);
      m_emptyHint->SetVisible(false);
      m_backButton->SetEnabled(true);
      m_box->EnterState("show", true);
      break;
    }
    case State_Opening:
      m_box->EnterState("shake", true);
      break;
    case State_Leaving:
      m_root->EnterState("transition", true);
      MoveSlots("out");
      break;
    case State_Revealed:
      RefreshCounts();
      MoveSlots("back_show");
      break;
    case State_ShardUpdate:
      m_shardTotal->SetText(std::to_string(m_displayedShards).c_str());
      RefreshCounts();
      m_button->SetVisible(false);
      for (Slot& slot : m_slots) EnterIfPresent(slot.shardText, "update_start", true);
      // The total gets its counting look only when it has somewhere to go; after a coffer of new
      // items alone it stays still.
      if (Stat("shards") != m_displayedShards) EnterIfPresent(m_shardTotal, "update_start", true);
      break;
    case State_Empty:
      m_button->SetMessage("SCENE", "lootbox_store", "");
      m_button->SetText("GET MORE COFFERS");
      m_button->SetVisible(true);
      m_title->SetText("Empty");
      // No coffer to click: the box stays as a picture, and the text says
      // where more come from.
      m_openHint->SetVisible(false);
      m_emptyHint->SetVisible(true);
      m_boxCount->SetVisible(true);
      m_shardTotal->SetVisible(true);
      m_displayedShards = Stat("shards");
      m_shardTotal->SetText(std::to_string(m_displayedShards).c_str());
      RefreshCounts();
      m_backButton->SetEnabled(true);
      m_root->EnterState("empty", true);
      break;
    default:
      // Returns before m_state is written, so an unknown number leaves the popup in the state it
      // had.
      PLOG_ERROR("Unknown coffer popup state %d.", static_cast<int>(state));
      return;
  }
  m_state = state;
}

void MenuCoffers::StartOpening() {
  // Clears what an earlier Back left set; otherwise TransitionDone would close the popup after
  // this coffer.
  m_closing = false;
  // The menu behind rests while the coffer is opened.
  if (!m_menu.m_submenuStack.empty()) {
    const auto& animate = m_menu.m_submenuAnimateIn[m_menu.m_submenuStack.back()];
    if (animate.flag) EnterIfPresent(animate.entity, "idle", true);
  }
  EnterIfPresent(m_menu.m_playerSheetRoot, "idle", true);
  // The title beside the info button shows until ShowScreenInfo has stored "visited_lootbox".
  m_screenInfoTitle->SetVisible(g_app->GetPrefInt("visited_lootbox", 0) == 0);
  // Outside State_Shown no request is sent. The call goes on to the shard count instead, which
  // ends in the leaving animation.
  if (m_state != State_Shown) {
    SetState(State_ShardUpdate);
    return;
  }
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_LootBox, true);
  const char* kind = NextKind();
  // One transaction at a time, and none without a coffer. The test comes before the hint is
  // hidden, so a click that sends nothing leaves the hint in place.
  if (m_menu.IsTransactionInFlight() || !*kind) return;
  // Opening: no longer a coffer to click.
  m_openHint->SetVisible(false);
  JsonValue body(JsonValue::Type_Object);
  body.member("item").setString(kind);
  // m_state stays State_Shown until a good reply, which is why a failed request can be repeated
  // with another click. The callback holds this object by pointer, so it must outlive the
  // transaction.
  m_menu.BeginSessionTransaction(
      "openBox", body,
      [this](JsonValue& reply, const std::string& status) { OpenPackFinished(reply, status); });
}

void MenuCoffers::OpenPackFinished(JsonValue& reply, const std::string& status) {
  g_app->SetPrefInt("opened_box", 1);
  g_app->SavePrefs();
  if (status != "success") {
    // The coffer stays, to be clicked again.
    m_openHint->SetVisible(true);
    m_menu.ShowErrorPopup(kNoConnection);
    return;
  }
  // A coffer holds four: the rest has no slot to show in.
  const ReplyRead<OpenedCoffer> read = ReadOpenedCoffer(reply, kSlots);
  LogRefusals(read.refusals);
  // A reply that says "success" but yields no usable record changes no account value; its reasons
  // have just been logged.
  if (!read.record) {
    m_openHint->SetVisible(true);
    return;
  }
  const OpenedCoffer& coffer = *read.record;
  // Merges the new values into m_stats, which the header reads next. m_displayedShards is left at
  // the old total for the count-up.
  m_menu.UpdatePlayerData(reply, false);
  // The menu's count drops at once; the popup's when the coffer bursts, as
  // until then it is still on show (RefreshCounts at the reveal).
  UpdateCurrencyHeader();

  const size_t newCount = coffer.newItems.size();
  // The reader was given kSlots as its limit, and the loops below rely on n staying within it when
  // they index order.
  const size_t n = newCount + coffer.ownedItems.size();
  int order[kSlots] = {0, 1, 2, 3};
  PCG32& random = m_menu.GetEffectsRandom();
  // Fisher-Yates shuffle: i = 3 swaps with one of 0 to 3, i = 2 with one of 0 to 2, and so on. It
  // settles where an item appears, not which items were won.
  for (int i = kSlots - 1; i > 0; --i) {
    std::swap(order[i], order[random.NextBounded(static_cast<uint32_t>(i + 1))]);
  }
  // Every slot back to its face-down look: the last coffer's marks stay
  // otherwise until the new items are turned.
  for (Slot& slot : m_slots) {
    EnterIfPresent(slot.statusText, "hidden", true);
    EnterIfPresent(slot.shardIcon, "idle", true);
    EnterIfPresent(slot.shardText, "idle", true);
    EnterIfPresent(slot.glow, "idle", true);
    EnterIfPresent(slot.ownedGlow, "idle", true);
  }
  m_flipHint->SetText(kFlipHint);
  m_summaryShown = false;
  for (size_t p = 0; p < n; ++p) {
    Slot& slot = m_slots[order[p]];
    const bool isNew = p < newCount;
    // New items come first, then the owned ones. With one new and three owned, p = 2 reads
    // ownedItems[1] and ownedShards[1].
    const std::string& id = isNew ? coffer.newItems[p] : coffer.ownedItems[p - newCount];
    const Item* item = g_playMaterialDB.findItem(id);
    if (!item) {
      // The data and the server disagree: the slot is left out like a spare.
      PLOG_ERROR("Coffer item '%s' is not in the play material.", id.c_str());
      // Flipped and new with no shards makes the slot neutral: it does not hold back the OK
      // button, is not counted down and pays nothing.
      slot.root->SetVisible(false);
      slot.filled = false;
      slot.flipped = true;
      slot.isNew = true;
      slot.shards = 0;
      continue;
    }
    slot.root->SetVisible(true);
    slot.filled = true;
    slot.itemFrame->SetItem(item, 0, -1, -1, 0, false, 100, true, false);
    // The item's own name, its kind under it.
    SetPlainText(slot.titleText, item->name + "\n" + GetItemTypeText(*item));
    if (isNew) slot.titleText->SetColor({1, 1, 1, 1});
    const int32_t rarity = std::clamp<int32_t>(item->rarity, 0, kRarities - 1);
    if (auto* glow = dynamic_cast<Sprite*>(slot.glow)) {
      if (*kGlowSlots[rarity]) glow->SetBaseSlot(kGlowSlots[rarity]);
      glow->SetVisible(*kGlowSlots[rarity] != 0);
    }
    slot.isNew = isNew;
    // Progress of the item frame. For a duplicate, Update lowers it by the elapsed seconds once
    // the slot is turned; a new item keeps it at 1.
    slot.timer = 1.0f;
    slot.itemFrame->SetProgress(1.0f);
    slot.flipped = false;
    slot.rarity = rarity;
    if (isNew) {
      slot.statusText->SetText("New");
      slot.statusText->SetColor({1.0f, 0.941f, 0.0f, 1.0f});
      slot.statusText->SetFontSize(64);
    } else {
      slot.statusText->SetText("Already Owned");
      slot.statusText->SetColor({0.529f, 1.0f, 0.992f, 1.0f});
      // Smaller than "New": the two words fill the slot's width at 40.
      slot.statusText->SetFontSize(36);
    }
    // What the server paid for it: nothing for a new item; a duplicate's
    // worth when the reply does not say.
    const int32_t paid = isNew ? 0 : coffer.ownedShards[p - newCount];
    // Zero is a real amount and is kept; a negative one means the reply gave none, and the worth
    // then follows from the rarity.
    slot.shards = paid >= 0 ? paid : DuplicateShards(rarity);
    slot.shardText->SetText(std::to_string(slot.shards).c_str());
  }
  // Slots this coffer did not fill count as flipped, so that OK appears once
  // the filled ones are turned.
  for (int p = static_cast<int>(n); p < kSlots; ++p) {
    Slot& slot = m_slots[order[p]];
    slot.root->SetVisible(false);
    slot.filled = false;
    slot.flipped = true;
    slot.isNew = true;
    slot.shards = 0;
  }
  m_box->EnterState("shake", true);
  // Set last, once the slots are complete. The "box_open_complete" message later moves the popup
  // to State_Revealed.
  m_state = State_Opening;
}

std::string MenuCoffers::RevealSummary() const {
  int newItems = 0, owned = 0;
  for (const Slot& slot : m_slots) {
    // Picks the counter to raise. Two new and two owned items worth 30 shards read "2 new items, 2
    // owned already: +30 shards. Click OK to continue."
    if (slot.filled) ++(slot.isNew ? newItems : owned);
  }
  std::string text;
  if (newItems > 0) {
    text = std::to_string(newItems) + (newItems == 1 ? " new item" : " new items");
  }
  if (owned > 0) {
    if (!text.empty()) text += ", ";
    text += std::to_string(owned) + " owned already";
  }
  if (text.empty()) text = "Nothing in this coffer";
  // What the account gained, as the server counted it: the count-up ends there.
  const int64_t gained = SaturatingSub(Stat("shards"), m_displayedShards);
  if (gained > 0) text += ": +" + std::to_string(gained) + " shards";
  return text + ". Click OK to continue.";
}

void MenuCoffers::Reveal(int k) {
  // FlipFromSender passes on a number parsed from a name: text without digits gives 0 - 1 = -1,
  // which is turned away here.
  if (k < 0 || k >= kSlots) return;
  Slot& slot = m_slots[k];
  if (!slot.root->IsVisible()) return;
  EnterIfPresent(slot.statusText, slot.isNew ? "show" : "show_hide", true);
  const char* shardState = slot.isNew ? "idle" : "wait_show";
  EnterIfPresent(slot.shardIcon, shardState, true);
  EnterIfPresent(slot.shardText, shardState, true);
  if (slot.rarity == 3) EnterIfPresent(slot.sound, "play_epic", true);
  if (slot.rarity == 4 || slot.rarity == 5) EnterIfPresent(slot.sound, "play_legendary", true);
  if (!slot.isNew) {
    EnterIfPresent(slot.glow, "show_hide", true);
    EnterIfPresent(slot.ownedGlow, "wait_show", true);
  }
  // From here on Update counts the slot towards the OK button and, for a duplicate, runs its
  // timer.
  slot.flipped = true;
}

void MenuCoffers::FlipArriving() {
  if (!g_app->GetPrefBool("fast_open_boxes", false)) return;
  for (Slot& slot : m_slots) {
    // A slot the coffer left empty is no card to turn: it must not stop the
    // turning of those after it.
    if (!slot.filled) continue;
    // One pass turns the filled slots in order until it meets one already turned, so a later
    // arrival message does not turn them again.
    if (slot.flipped) break;
    EnterIfPresent(slot.root, "flip", true);
    Reveal(static_cast<int>(&slot - m_slots));
  }
}

void MenuCoffers::FlipFromSender(const char* sender) {
  // "lootbox_popup.item_3.<...>": the slot is the number after the "_", less 1.
  const char* dot = strchr(sender, '.');
  if (!dot) return;
  // The search starts after the first dot because "lootbox_popup" has an underscore of its own.
  // For "item_3.x" atoi stops at the dot and gives 3, hence slot 2.
  const char* underscore = strchr(dot + 1, '_');
  const char* end = strchr(dot + 1, '.');
  // An underscore beyond the second dot belongs to a deeper child, not to the slot's name, so such
  // a sender is ignored.
  if (!underscore || (end && underscore > end)) return;
  Reveal(atoi(underscore + 1) - 1);
}

void MenuCoffers::Ok() {
  m_backButton->SetEnabled(false);
  SetState(State_ShardUpdate);
}

void MenuCoffers::Back() {
  m_backButton->SetEnabled(false);
  if (m_state == State_Revealed) {
    // Leaving turns over what is still face down: what it held is counted.
    for (int k = 0; k < kSlots; ++k) {
      // Update animates the shards of turned slots alone, so the rest are turned before the count
      // begins.
      if (!m_slots[k].flipped) Reveal(k);
    }
    m_closing = true;
    SetState(State_ShardUpdate);
  } else {
    Close();
  }
}

void MenuCoffers::TransitionDone() {
  // The slots have left at the frame's bottom edge, where they would
  // otherwise stay in sight below the popup.
  for (Slot& slot : m_slots) slot.root->SetVisible(false);
  // Set by Back during a reveal; after Ok the popup stays and moves on to the next coffer.
  if (m_closing) {
    Close();
    return;
  }
  SetState(CofferCount() > 0 ? State_Shown : State_Empty);
}

void MenuCoffers::Close() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_LootBox, false);
  m_menu.ReenterCurrentSubmenu(true);
}

void MenuCoffers::Dismissed() {
  // Without the popup on screen there is nothing to put back, and the state is left alone.
  if (!m_menu.IsLayerEnabled(MenuScreen::SceneLayer_LootBox)) return;
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_LootBox, false);
  SetState(State_Shown);
}

void MenuCoffers::OpenStore() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_LootBox, false);
  SetState(State_Shown);
  // Remembered until StoreClosed, so that a store opened from elsewhere does not bring the coffers
  // up when it closes.
  m_reopenAfterStore = true;
  if (store.open) store.open(0);
}

void MenuCoffers::StoreClosed() {
  m_menu.ReenterCurrentSubmenu(true);
  if (store.close) store.close();
  UpdateCurrencyHeader();
  if (m_reopenAfterStore) {
    // Cleared before Open, after the submenu is back in place, so the popup comes up over it and
    // reopens once.
    m_reopenAfterStore = false;
    Open();
  }
}

void MenuCoffers::ShowItemTooltip(const char* sender) {
  Entity* layer = m_menu.LayerRoot(MenuScreen::SceneLayer_LootBox);
  Entity* found = layer ? layer->FindChild(sender) : nullptr;
  // The sender may lie deep inside a frame, so the walk goes up its parents to the nearest
  // ItemFrame; without one no tooltip appears.
  for (Entity* at = found; at; at = at->GetParent()) {
    if (auto* frame = dynamic_cast<ItemFrame*>(at)) {
      frame->ShowTooltip(m_tooltip, 0.0f);
      return;
    }
  }
}

void MenuCoffers::HideHint() { m_hintPopup->SetVisible(false); }

void MenuCoffers::ShowScreenInfo() {
  m_hintPopup->SetVisible(true);
  g_app->SetPrefInt("visited_lootbox", 1);
  g_app->SavePrefs();
}

// ---- Frame -----------------------------------------------------------------

void MenuCoffers::Update(float seconds) {
  if (m_state == State_Revealed) {
    bool allFlipped = true;
    for (Slot& slot : m_slots) {
      allFlipped = allFlipped && slot.flipped;
      if (slot.flipped && !slot.isNew) {
        slot.timer -= seconds;
        slot.itemFrame->SetProgress(slot.timer);
      }
    }
    // BACK stays lit: it is a way on at every step.
    m_backButton->SetEnabled(true);
    m_button->SetVisible(allFlipped);
    m_flipHint->SetVisible(true);
    // Written once per coffer; OpenPackFinished puts the flip hint back and clears the flag.
    if (allFlipped && !m_summaryShown) {
      SetPlainText(m_flipHint, RevealSummary());
      m_summaryShown = true;
    }
    return;
  }
  m_flipHint->SetVisible(false);
  if (m_state != State_ShardUpdate) return;
  int64_t sum = 0;
  for (Slot& slot : m_slots) {
    // A slot with nothing to animate hands over its rest at once. Zeroing it keeps the next frame
    // from adding it again.
    if (slot.shards < 1 || !slot.flipped || slot.isNew) {
      m_displayedShards += slot.shards;
      slot.shards = 0;
      continue;
    }
    const int32_t step = std::min(slot.shards, kShardsPerFrame);
    slot.shards = std::max(slot.shards - kShardsPerFrame, 0);
    sum += step;
    slot.shardText->SetText(std::to_string(slot.shards).c_str());
    if (slot.shards == 0) EnterIfPresent(slot.shardText, "update_end", true);
  }
  const int64_t accountShards = Stat("shards");
  if (m_displayedShards != accountShards) {
    // The account's total is the ceiling. From 100 with 20 shards due, the display goes 106, 112,
    // 118, 120.
    m_displayedShards = std::min(m_displayedShards + sum, accountShards);
    m_shardTotal->SetText(std::to_string(m_displayedShards).c_str());
    RefreshCounts();
  }
  // Reached on the first call that moves no shards: one frame after the last step, or at once when
  // there was no duplicate. The steps match those of State_Leaving.
  if (sum == 0) {
    m_root->EnterState("transition", true);
    MoveSlots("out");
    m_state = State_Leaving;
  }
}

// ---- Currency header and gold purchase ------------------------------------

void MenuCoffers::UpdateCurrencyHeader() {
  const int64_t gold = Stat("gold");
  const int64_t shards = Stat("shards");
  const int64_t coffers = CofferCount();
  if (auto* goldText = dynamic_cast<TextArea*>(m_menu.m_goldText)) {
    TextAreaBuffer text;
    text.AppendImage("menu_screen_atlas", "player_gold_icon", 48, 0, 4);
    text.Append(" ");
    text.AppendString(std::to_string(gold));
    goldText->SetText(text);
  }
  if (auto* shardText = dynamic_cast<TextArea*>(m_menu.m_shardText)) {
    TextAreaBuffer text;
    text.AppendImage("menu_screen_atlas", "shard_price_icon", 56, 0, 3);
    text.AppendString(std::to_string(shards));
    shardText->SetText(text);
  }
  if (m_headerBoxGlow) m_headerBoxGlow->SetVisible(coffers != 0);
  if (m_headerBoxCount) m_headerBoxCount->SetText(std::to_string(coffers).c_str());
  if (store.setCurrencies) store.setCurrencies(gold, coffers, shards, Stat("gold_booster_until"));
}

void MenuCoffers::BuyForGold() {
  if (g_playMaterialDB.storeBoxes.empty()) {
    PLOG_ERROR("No coffer offer to buy with gold.");
    return;
  }
  const StoreBox& offer = g_playMaterialDB.storeBoxes[0];
  if (offer.goldPrice > Stat("gold")) {
    EnterIfPresent(m_sound, "denied_delayed", true);
    return;
  }
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  // The offer's index counts from zero and the request's boxID from one.
  body.member("boxID").setInt64(offer.index + 1);
  body.member("expectedPrice").setInt64(offer.goldPrice);
  m_menu.BeginLobbyTransaction("buyBoxes", body,
                               [this](JsonValue& reply) { BuyBoxForGoldReqFinished(reply); });
  // Stays off until the reply, so a second click cannot send the purchase twice.
  if (store.enableBoxBuyButton) store.enableBoxBuyButton(false);
}

void MenuCoffers::BuyBoxForGoldReqFinished(JsonValue& reply) {
  // Done before the checks below so that a failed purchase gets its button back too.
  if (store.enableBoxBuyButton) store.enableBoxBuyButton(GoldPaysForCoffer(Stat("gold")));
  if (!m_menu.EndLobbyTransaction(reply)) return;
  const std::string status = reply.get("status").stringValue();
  if (status == "invalidPrice") {
    m_menu.ShowErrorPopup(
        "Cannot buy box pack due to a price mismatch. An update is being deployed, please go "
        "back to the main menu, then try again.");
    if (resetArenaTicketsTime) resetArenaTicketsTime();
    return;
  }
  if (status != "success") {
    m_menu.ShowServerErrorPopup();
    return;
  }
  const ReplyRead<BoughtCoffers> read = ReadBoughtCoffers(reply);
  LogRefusals(read.refusals);
  const BoughtCoffers& bought = *read.record;
  const int64_t gold = bought.goldAfter;
  m_menu.m_stats.member("gold").setInt64(gold);
  // Counts the server sent: the difference stops at the range's ends.
  int64_t gained = 0;
  if (!bought.chestType.empty()) {
    // Both totals come from m_stats, so the first has to be read before the new count is stored.
    // Three coffers before and five after give a gain of 2.
    const CofferList before = ReadCofferList(m_menu.m_stats);
    m_menu.m_stats.member(bought.chestType).setInt64(bought.boxesAfter);
    const CofferList after = ReadCofferList(m_menu.m_stats);
    gained = SaturatingSub(after.total, before.total);
  }
  if (store.setCurrencies) {
    store.setCurrencies(gold, CofferCount(), Stat("shards"), Stat("gold_booster_until"));
  }
  if (store.showGainedBoxes) store.showGainedBoxes(gained);
  if (store.enableBoxBuyButton) store.enableBoxBuyButton(GoldPaysForCoffer(gold));
  UpdateCurrencyHeader();
  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("gold").setInt64(gold);
  g_clientApp->TrackingRecordEvent("buyBoxForGold", parameters);
}
