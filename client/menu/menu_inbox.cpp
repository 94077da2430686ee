/*
 * Shows the unread server messages in a popup, one at a time, starting from the menu's
 * first-unread index. Update opens the layer once nothing blocks it, and ShowMessage builds the
 * text, handing each bracketed piece of the body to AppendTag, which draws a known item or leaves
 * the piece to be printed as text. Next reports the message to the server, and the reply moves the
 * index on. The item IDs and the touch areas run in parallel, so a touch finds its item by the
 * area's number. Bind must run before the rest.
 */
#include "client/menu/menu_inbox.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "client/app/corveline_app.h"
#include "client/app/item_text.h"
#include "client/menu/menu_screen.h"
#include "engine/entity/entity.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"

namespace {

// Server messages are plain text: their only markup is the item tag, so no
// code byte or escape of theirs can restyle the popup.
void AppendDecoded(TextAreaBuffer& text, const std::string& source) {
  text.AppendPlainUntrusted(source.data(), source.size());
}

// An item picture stays within the popup (1000 x 400): its height and its
// move are clamped to it.
const char kInboxFont[] = "DejaVu Sans";
constexpr int kInboxButtonHeight = 84;
constexpr unsigned kInboxButtonFontSize = 38;
// This is the height at which the item pictures are laid out unscaled. The largest height is twice
// that, so the scale in AppendTag never exceeds 2.
constexpr int64_t kDefaultItemHeight = 158;
constexpr int64_t kLargestItemHeight = 316;
constexpr int64_t kFarthestItemMove = 200;

}  // namespace

// ---- Tags ------------------------------------------------------------------

bool MenuInbox::ParseTag(const std::string& inside, Tag* tag) {
  // Without a blank the whole text is the name; a leading blank makes the name empty and the tag
  // is refused. For example, item id="sword" height=79 gives the name item, the text sword under
  // id and the integer 79 under height.
  size_t at = inside.find(' ');
  tag->name = inside.substr(0, at);
  tag->attributes.clear();
  if (tag->name.empty()) return false;
  while (at != std::string::npos && at < inside.size()) {
    while (at < inside.size() && inside[at] == ' ') ++at;
    if (at >= inside.size()) break;
    const size_t equals = inside.find('=', at);
    const size_t blank = inside.find(' ', at);
    if (equals == std::string::npos || (blank != std::string::npos && blank < equals)) {
      // A bare key is true; only the last one may stand without "=".
      if (blank != std::string::npos) return false;
      tag->attributes[inside.substr(at)] = true;
      break;
    }
    const std::string key = inside.substr(at, equals - at);
    size_t end;
    std::string value;
    // A quoted value runs to the next quote, so it may hold blanks; one without a closing quote
    // refuses the tag.
    if (equals + 1 < inside.size() && inside[equals + 1] == '"') {
      end = inside.find('"', equals + 2);
      if (end == std::string::npos) return false;
      tag->attributes[key] = inside.substr(equals + 2, end - equals - 2);
      ++end;
    } else {
      end = inside.find(' ', equals + 1);
      value = inside.substr(equals + 1,
                            end == std::string::npos ? std::string::npos : end - equals - 1);
      char* stop = nullptr;
      // Anything left after the digits refuses the tag, so 79px fails. A number too large for the
      // type saturates, and AppendTag's limits then bring it into range.
      const long long number = strtoll(value.c_str(), &stop, 10);
      if (value.empty() || *stop) return false;
      tag->attributes[key] = static_cast<int64_t>(number);
    }
    // Attributes read before a refusal stay in the tag, so its contents count only when the result
    // is true.
    if (key.empty()) return false;
    // After an unquoted last value this is npos, which ends the loop.
    at = end;
  }
  return true;
}

// Every refusal comes before the first append, so on false the text and the item IDs are as they
// were and ShowMessage can print the brackets and their content instead.
bool MenuInbox::AppendTag(const std::string& inside, TextAreaBuffer& text) {
  Tag tag;
  if (!ParseTag(inside, &tag) || tag.name != "item") return false;
  // An ID made only of digits is parsed as an integer, so it is turned back into text here.
  auto text_of = [&](const char* key) -> std::string {
    auto found = tag.attributes.find(key);
    if (found == tag.attributes.end()) return "";
    if (const auto* s = std::get_if<std::string>(&found->second)) return *s;
    if (const auto* n = std::get_if<int64_t>(&found->second)) return std::to_string(*n);
    return "";
  };
  auto int_of = [&](const char* key) -> int64_t {
    auto found = tag.attributes.find(key);
    if (found == tag.attributes.end()) return 0;
    if (const auto* n = std::get_if<int64_t>(&found->second)) return *n;
    return 0;
  };
  const std::string id = text_of("id");
  // The slot name goes into a markup code: nothing that would end it, and
  // only items of the play material, never another slot of the atlas.
  for (char c : id) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  if (g_playMaterialDB.findItem(id) == nullptr) {
    PLOG_WARNING("Not showing unknown item '%s' in a message.", id.c_str());
    return false;
  }
  // A height that is missing, zero, negative or not a number falls back to the default.
  int64_t h = int_of("height");
  if (h <= 0) h = kDefaultItemHeight;
  h = std::min(h, kLargestItemHeight);
  const float s = static_cast<float>(h) / static_cast<float>(kDefaultItemHeight);
  const int y =
      static_cast<int>(std::clamp(int_of("y_ofs"), -kFarthestItemMove, kFarthestItemMove));
  // The next free area is the one whose index equals the number of IDs stored so far. Once the
  // areas run out, further items are still drawn but get no touch area and no ID.
  if (m_itemIDs.size() < m_areas.size()) {
    Entity* area = m_areas[m_itemIDs.size()];
    // The popup is given the unfinished text only to measure it: its height so far is where this
    // picture begins. ShowMessage sets the complete text afterwards.
    m_popup.SetRichText(text);
    const Vector2 origin = m_popup.GetScrollOrigin();
    area->SetPosition({origin.x, origin.y + static_cast<float>(y + m_popup.GetTextHeight()),
                       area->GetPosition().z});
    if (auto* sprite = dynamic_cast<Sprite*>(area)) {
      sprite->SetSize({static_cast<float>(h), static_cast<float>(h)});
    }
    area->SetVisible(true);
    m_itemIDs.push_back(id);
  }
  // Three pictures share one place: background, item, then ring. The negative moves step back over
  // the picture before. With height=79 the scale is 0.5, so inner is 62 and margin 9, and the
  // sideways moves are 9, -62 and -71.
  const int inner = static_cast<int>(124 * s);
  const int margin = static_cast<int>(18 * s);
  text.AppendImage("items", "item_background", inner, margin, y + static_cast<int>(19 * s));
  text.AppendImage("items", id.c_str(), inner, -inner, y + static_cast<int>(19 * s));
  text.AppendImage("items", "item_ring", static_cast<int>(h), -inner - margin, y);
  return true;
}

// ---- Showing ---------------------------------------------------------------

void MenuInbox::Bind() {
  Entity* layer = m_menu.LayerRoot(MenuScreen::SceneLayer_Messages);
  Entity* popup = layer->FindChild("popup");
  Entity* tooltip = layer->FindChild("tooltip");
  RequireBound(m_menu.m_messagesPopupBg && popup && tooltip,
               "m_messagesPopupBg && messagesPopupRoot && messagesTooltipRoot");
  m_popup.Init(popup, false);
  m_tooltip.Init(tooltip, true);
  m_popup.Hide();
  m_tooltip.Hide();
  m_areas.clear();
  // Areas are numbered from 0 without gaps; the first missing number ends the search. An area's
  // index here is therefore the number in its name, which ItemTouched relies on.
  for (int i = 0; i < kMaxTouchAreas; ++i) {
    Entity* area = popup->FindChild(("item_touch_area_" + std::to_string(i)).c_str());
    if (!area) break;
    area->SetVisible(false);
    m_areas.push_back(area);
  }
}

void MenuInbox::Update() {
  // An empty inbox stops here too, since the index is then 0 and so is the size.
  if (m_menu.m_firstUnreadMsgIdx >= static_cast<int32_t>(m_menu.m_inbox.size())) return;
  if (m_menu.IsLayerEnabled(MenuScreen::SceneLayer_UpdateDialog) ||
      m_menu.IsLayerEnabled(MenuScreen::SceneLayer_Messages) ||
      m_menu.IsLayerEnabled(MenuScreen::SceneLayer_AccountBox) ||
      g_clientApp->GetSessionToken().empty()) {
    return;
  }
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Messages, true);
  ShowMessage();
}

void MenuInbox::ShowMessage() {
  const auto& inbox = m_menu.m_inbox;
  const int32_t index = m_menu.m_firstUnreadMsgIdx;
  if (index < 0 || index >= static_cast<int32_t>(inbox.size())) {
    PLOG_ERROR("No unread inbox message at %d of %zu.", index, inbox.size());
    return;
  }
  const MenuScreen::InboxMessage& message = inbox[index];
  // The face and gold of the other screens' titles, the body as large as
  // their running text.
  m_popup.SetTextFont(kInboxFont, 0, 32);
  // Font and size are set before the text is built because AppendTag measures the popup's text
  // height to place the touch areas.
  m_popup.SetSize(1000, 400, true);
  // AppendTag takes the next area from the length of this list, so it must start empty for each
  // message.
  m_itemIDs.clear();
  for (Entity* area : m_areas) area->SetVisible(false);

  TextAreaBuffer text;
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_Color, 214, 170, 81, 255);
  text.AppendCode(TextEscape_Size, 60);
  text.AppendCode(TextEscape_Style, 1);
  AppendDecoded(text, message.subject);
  text.Append("\n");
  text.AppendCode(TextEscape_ResetStyle);
  // When it was sent, small and grey under the subject, on one line.
  if (!message.date.empty() && message.date != "N/A") {
    std::string date = message.date;
    std::replace(date.begin(), date.end(), '\n', ' ');
    text.AppendCode(TextEscape_Size, 24);
    text.AppendCode(TextEscape_Color, 170, 170, 185, 255);
    text.AppendString(date);
    text.Append("\n");
  }
  text.AppendCode(TextEscape_ResetSize);
  text.AppendCode(TextEscape_ResetColor);
  text.AppendCode(TextEscape_ResetHorizAlign);
  text.AppendCode(TextEscape_MovePen, 0, 20);
  const std::string& body = message.body;
  size_t at = 0;
  // Each round prints the text before a bracket pair and then the pair itself. A "[" that is never
  // closed ends the loop, and everything from there on is printed as plain text below.
  for (;;) {
    const size_t open = body.find('[', at);
    const size_t close = open == std::string::npos ? open : body.find(']', open + 1);
    if (close == std::string::npos) break;
    AppendDecoded(text, body.substr(at, open - at));
    const std::string inside = body.substr(open + 1, close - open - 1);
    if (!AppendTag(inside, text)) AppendDecoded(text, "[" + inside + "]");
    at = close + 1;
  }
  AppendDecoded(text, body.substr(at));
  text.Append("\n");

  m_popup.SetRichText(text);
  m_popup.SetSize(1000, 400, true);
  PopupButton button;
  button.label = index + 1 < static_cast<int32_t>(inbox.size()) ? "NEXT" : "CLOSE";
  button.message = "next_message";
  button.height = kInboxButtonHeight;
  m_popup.SetButtons(1, &button);
  m_popup.GetButton(0)->GetLabel()->SetFontSize(kInboxButtonFontSize);
  // Centred, it points at nothing: no corner is drawn large.
  m_popup.ShowAt({1024, 768}, 0.0f, -1);
}

void MenuInbox::Next() {
  // A second press while a request is under way does nothing, so the same message is not reported
  // twice.
  if (m_menu.IsTransactionInFlight()) return;
  const int32_t index = m_menu.m_firstUnreadMsgIdx;
  if (index < 0 || index >= static_cast<int32_t>(m_menu.m_inbox.size())) return;
  JsonValue body(JsonValue::Type_Object);
  body.member("lastReadID").setInt64(static_cast<int64_t>(m_menu.m_inbox[index].msgID));
  m_menu.BeginSessionTransaction(
      "setLastReadMessage", body,
      [this](JsonValue& reply, const std::string&) { SetLastReadMessageReqFinished(reply); });
}

void MenuInbox::SetLastReadMessageReqFinished(JsonValue& reply) {
  // The index moves here and not in Next, so the message stays up until the reply arrives. With
  // three messages, the reply for index 2 makes it 3, and the layer closes.
  ++m_menu.m_firstUnreadMsgIdx;
  if (m_menu.m_firstUnreadMsgIdx < static_cast<int32_t>(m_menu.m_inbox.size())) {
    ShowMessage();
  } else {
    m_popup.Hide();
    m_tooltip.Hide();
    m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Messages, false);
  }
}

void MenuInbox::Forget() {
  m_menu.m_inbox.clear();
  m_menu.m_firstUnreadMsgIdx = 0;
  m_popup.Hide();
  m_tooltip.Hide();
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Messages, false);
}

void MenuInbox::ItemTouched(const char* sender) {
  // The area's number ends the sender's name.
  const char* end = sender + strlen(sender);
  const char* digits = end;
  while (digits > sender && isdigit(static_cast<unsigned char>(digits[-1]))) --digits;
  if (digits == end) return;
  const int index = atoi(digits);
  // The second bound matters when the message has fewer pictures than there are areas: only areas
  // with a stored ID answer.
  if (index < 0 || index >= static_cast<int>(m_areas.size()) ||
      index >= static_cast<int>(m_itemIDs.size())) {
    return;
  }
  const Item* item = g_playMaterialDB.findItem(m_itemIDs[index]);
  if (!item) return;
  TextAreaBuffer description;
  BuildItemDescription(item, description);
  m_tooltip.SetRichText(description);
  m_tooltip.SetSize(700, 200, true);
  Entity* area = m_areas[index];
  const Vector3 world = area->GetWorldPos();
  const LogicalSpace2D space = g_app->Get2DLogicalSpace();
  // AppendTag made the area a square, so its width serves for both directions. Half of it is added
  // to each coordinate to reach the middle before converting to the logical 2D space.
  float h = 0;
  if (auto* sprite = dynamic_cast<Sprite*>(area)) h = sprite->GetSize().x;
  const Vector2 centre{(world.x + h * 0.5f) * space.scale + space.xOffset,
                       (world.y + h * 0.5f) * space.scale + space.yOffset};
  m_tooltip.ShowTooltip(centre, 0.0f, {20, 20});
}

void MenuInbox::ItemReleased() { m_tooltip.Hide(); }
