/*
 * Fills, lays out and places a popup made of entities that already exist. Init must come first: it
 * binds the parts and measures how the designed frame surrounds its text box, and later layout
 * reuses those distances. The usual order is text, then SetSize, which builds the frame around the
 * box, then SetButtons or SetSpecialButton, which lengthen it for a row. The Show methods clear
 * the item, so SetItem has to follow them. The frame's current lengthening is shared state: code
 * that moves the bottom edge must keep it up to date.
 */
#include "client/app/popup.h"

#include <algorithm>
#include <cstdio>

#include "client/app/item_frame.h"
#include "engine/app/pellux_app.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/play_material_db.h"

namespace {

// Desktop values; a phone layout is not built on this platform.
constexpr float kButtonScale = 1.0f;
constexpr float kItemInset = 218.0f;
constexpr float kGlowOffsetX = 22.0f, kGlowOffsetY = -16.0f, kGlowOffsetZ = 0.0f;
constexpr float kEdgeMargin = 32.0f;

// A null parent, a missing child and a child of another type all give null, so one PCHECK after
// the call covers every case.
template <class T>
T* FindIn(Entity* parent, const char* name) {
  return parent != nullptr ? dynamic_cast<T*>(parent->FindChild(name)) : nullptr;
}

// The item glow is bound as a plain Entity; if it is not a Sprite, its size counts as zero and
// only the fixed offsets place it.
Vector2 SizeOf(const Entity* entity) {
  if (auto* sprite = dynamic_cast<const Sprite*>(entity)) return sprite->GetSize();
  return {0.0f, 0.0f};
}

void SetX(Entity* entity, float x) {
  Vector3 p = entity->GetPosition();
  p.x = x;
  entity->SetPosition(p);
}

void SetY(Entity* entity, float y) {
  Vector3 p = entity->GetPosition();
  p.y = y;
  entity->SetPosition(p);
}

}  // namespace

void Popup::Init(Entity* root, bool renderOnTop) {
  m_root = root;
  PCHECK(m_root);
  m_root->SetRenderOnTop(renderOnTop);
  m_background = FindIn<Sprite>(m_root, "background");
  PCHECK(m_background);
  m_scroll = FindIn<ScrollView>(m_background, "scroll");
  PCHECK(m_scroll);
  m_text = FindIn<TextArea>(m_scroll, "text");
  PCHECK(m_text);
  m_item = FindIn<ItemFrame>(m_root, "item");
  PCHECK(m_item);
  m_itemGlow = m_root->FindChild("item_glow");
  PCHECK(m_itemGlow);
  static const char* const kBorders[4] = {"border_top", "border_bottom", "border_left",
                                          "border_right"};
  static const char* const kCorners[4] = {"corner_top_left", "corner_top_right",
                                          "corner_bottom_left", "corner_bottom_right"};
  for (int i = 0; i < 4; ++i) {
    m_borders[i] = FindIn<Sprite>(m_root, kBorders[i]);
    m_corners[i] = FindIn<Sprite>(m_root, kCorners[i]);
  }
  PCHECK(m_borders[0] && m_borders[1] && m_borders[2] && m_borders[3]);
  PCHECK(m_corners[0] && m_corners[1] && m_corners[2] && m_corners[3]);
  m_rarityBackground = FindIn<Sprite>(m_background, "rarity");
  PCHECK(m_rarityBackground);
  for (int i = 0; i < kButtons; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "button_%d", i + 1);
    m_buttons[i] = FindIn<Button>(m_root, name);
    PCHECK(m_buttons[i]);
  }
  for (int i = 0; i < kSpecialButtons; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "button_special_%d", i + 1);
    m_specialButtons[i] = FindIn<Button>(m_root, name);
    PCHECK(m_specialButtons[i]);
  }

  m_item->SetVisible(false);
  m_itemGlow->SetVisible(false);
  for (Button* button : m_buttons) {
    button->SetVisible(false);
    button->SetScale({kButtonScale, kButtonScale, 1.0f});
  }
  for (Button* button : m_specialButtons) button->SetVisible(false);

  // How the designed frame surrounds its text box, so that any box can be framed alike.
  Vector2 text = m_text->GetWindowSize();
  Vector2 background = m_background->GetSize();
  // These differences stay the same for any box. If the designed background is 440 wide around a
  // text 400 wide, the extra is 40, and a box of 300 later gets a background of 340. They must be
  // taken here, before SetSize changes the designed sizes.
  m_backgroundExtra = {background.x - text.x, background.y - text.y};
  m_borderTopExtraWidth = m_borders[0]->GetSize().x - text.x;
  m_borderLeftExtraHeight = m_borders[2]->GetSize().y - text.y;
  m_borderBottomY = m_borders[1]->GetPosition().y - text.y;
  m_borderRightX = m_borders[3]->GetPosition().x - text.x;
  m_cornerTopRightX = m_corners[1]->GetPosition().x - text.x;
  m_cornerBottomLeftY = m_corners[2]->GetPosition().y - text.y;
  m_cornerBottomRight = {m_corners[3]->GetPosition().x - text.x,
                         m_corners[3]->GetPosition().y - text.y};
  // The row is measured from the bottom left corner, not from the root, so it follows that corner
  // when SetSize moves it.
  m_buttonRowY = m_buttons[0]->GetPosition().y - m_corners[2]->GetPosition().y;
  m_buttonLeftX = (m_buttons[0]->GetPosition().x - m_corners[2]->GetPosition().x) * kButtonScale;
  // The fifth button is the designed rightmost place; its distance to the bottom right corner and
  // its width are the reference for negative slots.
  m_buttonRightX = (m_corners[3]->GetPosition().x - m_buttons[4]->GetPosition().x) * kButtonScale;
  m_buttonWidth = m_buttons[4]->GetSprite()->GetSize().x;
  m_buttonStep = (m_buttons[1]->GetPosition().x - m_buttons[0]->GetPosition().x) * kButtonScale;
  // A row of buttons sits inside the frame: shown, it lengthens the frame to
  // below the row by the frame's own side margin.
  const float margin = m_background->GetSize().y - m_text->GetWindowSize().y;
  // Row top plus button height plus half the background's vertical surplus gives the new bottom
  // edge; subtracting the bottom border's y leaves the distance to move. A row at 300, 50 tall,
  // with a surplus of 40 and the border at 330 gives 300 + 50 + 20 - 330 = 40.
  m_buttonRowExtra = m_buttons[0]->GetPosition().y +
                     m_buttons[0]->GetSprite()->GetSize().y * kButtonScale + margin * 0.5f -
                     m_borders[1]->GetPosition().y;
}

// Only the difference from the present lengthening is applied, so repeated calls do not add up: 40
// and then 60 moves the edge by 20, and a following 0 moves it back by 60. The text box and the
// scroll view keep their size.
void Popup::LengthenFrame(float extra) {
  const float change = extra - m_frameExtra;
  if (change == 0.0f) return;
  m_frameExtra = extra;
  const Vector2 background = m_background->GetSize();
  m_background->SetSize({background.x, background.y + change});
  for (int i : {2, 3}) {
    const Vector2 side = m_borders[i]->GetSize();
    m_borders[i]->SetSize({side.x, side.y + change});
  }
  for (Entity* entity : {static_cast<Entity*>(m_borders[1]), static_cast<Entity*>(m_corners[2]),
                         static_cast<Entity*>(m_corners[3])}) {
    SetY(entity, entity->GetPosition().y + change);
  }
}

float Popup::ButtonRowY() const {
  // The corner's y already includes the current lengthening, so it is taken out again. The row
  // therefore stays put whether it is asked for before or after LengthenFrame.
  return m_corners[2]->GetPosition().y - m_frameExtra + m_buttonRowY;
}

float Popup::CentredX(Button* button) const {
  // The top border's position and width stand for the frame's, so the button must have its final
  // size before this is called.
  return m_borders[0]->GetPosition().x +
         (m_borders[0]->GetSize().x - button->GetSprite()->GetSize().x * kButtonScale) * 0.5f;
}

void Popup::SetRichText(const TextAreaBuffer& text) { m_text->SetText(text.bytes); }

void Popup::SetText(const char* text) { m_text->SetText(text); }

// The bytes are copied, extended and set again as a whole. The frame is not laid out anew; a
// longer text needs another SetSize to fit.
void Popup::AppendRichText(const TextAreaBuffer& text) {
  std::vector<unsigned char> bytes = m_text->GetTextBytes();
  bytes.insert(bytes.end(), text.bytes.begin(), text.bytes.end());
  m_text->SetText(bytes);
}

void Popup::SetTextFont(const char* family, int style, unsigned size) {
  m_text->SetFont(family, static_cast<FontStyle>(style), size);
}

void Popup::SetSize(int width, int height, bool fit) {
  float w = static_cast<float>(width), h = static_cast<float>(height);
  // The width has to be set and the layout updated before the height is read, because the width
  // decides where lines wrap.
  m_text->SetWindowSize({w, h});
  m_text->UpdateLayout(false);
  // The content is never lower than the requested height. For height 100 and a text of 260,
  // fitting gives a box of 260 and offset 0; without fitting the box stays 100 and the offset
  // becomes 160, which shows the end of the text.
  float content = std::max(h, static_cast<float>(m_text->GetTextHeight()));
  Vector2 box = fit ? Vector2{w, content} : Vector2{w, h};
  m_scroll->SetIgnoreCursorEvents(fit);
  m_scroll->SetWindowSize(box);
  m_scroll->SetContentSize({w, content});
  Vector2 offset = m_scroll->GetOffset();
  offset.y = std::max(content - box.y, 0.0f);
  m_scroll->SetOffset(offset);

  // Each frame part is set from the box plus its measured distance, not from its present place, so
  // calling this repeatedly causes no drift.
  m_background->SetSize({box.x + m_backgroundExtra.x, box.y + m_backgroundExtra.y});
  m_rarityBackground->SetSize({m_background->GetSize().x, m_rarityBackground->GetSize().y});
  for (int i : {0, 1})
    m_borders[i]->SetSize({box.x + m_borderTopExtraWidth, m_borders[i]->GetSize().y});
  for (int i : {2, 3})
    m_borders[i]->SetSize({m_borders[i]->GetSize().x, box.y + m_borderLeftExtraHeight});
  SetY(m_borders[1], box.y + m_borderBottomY);
  SetX(m_borders[3], box.x + m_borderRightX);
  SetX(m_corners[1], box.x + m_cornerTopRightX);
  SetY(m_corners[2], box.y + m_cornerBottomLeftY);
  Vector3 bottomRight = m_corners[3]->GetPosition();
  m_corners[3]->SetPosition(
      {box.x + m_cornerBottomRight.x, box.y + m_cornerBottomRight.y, bottomRight.z});
  for (Button* button : m_buttons) button->SetVisible(false);
  // The parts above were just placed for a frame without a button row, so the recorded lengthening
  // must return to 0. A stale value would make the next LengthenFrame move the edge by the wrong
  // amount. For the same reason buttons are set after the size.
  m_frameExtra = 0.0f;

  // A rotation turns the popup about the centre of its text.
  Vector3 b = m_background->GetPosition(), s = m_scroll->GetPosition();
  // The scroll view's position is relative to the background, hence the sum of both before half
  // the box is added.
  m_root->SetPivot({b.x + s.x + box.x * 0.5f, b.y + s.y + box.y * 0.5f, b.z + s.z});
}

// A count outside 0 to 5 is clamped, and with 0 the records are not read, so null is allowed then.
// A call replaces the whole row and also takes a special button away.
void Popup::SetButtons(int count, const PopupButton* buttons) {
  int n = std::clamp(count, 0, kButtons);
  float rowY = ButtonRowY();
  for (int i = 0; i < n; ++i) {
    const PopupButton& record = buttons[i];
    Button* button = m_buttons[i];
    button->SetVisible(true);
    button->SetText(record.label.c_str());
    button->SetMessage("SCENE", record.message.c_str(), record.argument.c_str());
    if (record.height != 0) {
      // A height of 50 gives a width of 178. The size is set before x is worked out, since centred
      // and right-hand places depend on the width.
      button->SetSize(static_cast<float>(record.height) * 3.56f, static_cast<float>(record.height));
    }
    float x;
    // Slot 1 is the leftmost place and slot 3 lies two steps further right; slot -1 is the
    // rightmost and -3 lies two steps to its left.
    if (record.slot > 0) {
      x = m_corners[2]->GetPosition().x + m_buttonLeftX +
          static_cast<float>(record.slot - 1) * m_buttonStep;
    } else if (record.slot < 0) {
      x = m_corners[3]->GetPosition().x - m_buttonRightX -
          static_cast<float>(-1 - record.slot) * m_buttonStep;
      // A button made wider keeps its right edge where the designed one has it.
      x -= (button->GetSprite()->GetSize().x - m_buttonWidth) * kButtonScale;
    } else {
      x = CentredX(button);
    }
    Vector3 p = button->GetPosition();
    button->SetPosition({x, rowY, p.z});
  }
  for (int i = n; i < kButtons; ++i) m_buttons[i]->SetVisible(false);
  for (Button* button : m_specialButtons) button->SetVisible(false);
  // With no buttons the frame goes back to the length the text box gives it.
  LengthenFrame(n > 0 ? m_buttonRowExtra : 0.0f);
}

// The index must be 0 or 1; it is not checked, and 1 - index names the other button. Clearing the
// ordinary row first keeps the two kinds from showing together.
Button* Popup::SetSpecialButton(int index, const PopupButton& record) {
  SetButtons(0, nullptr);
  Button* button = m_specialButtons[index];
  button->SetVisible(true);
  button->SetText(record.richLabel.bytes);
  button->SetMessage("SCENE", record.message.c_str(), record.argument.c_str());
  Vector3 p = button->GetPosition();
  button->SetPosition({CentredX(button), ButtonRowY(), p.z});
  m_specialButtons[1 - index]->SetVisible(false);
  // The designed row allows for an ordinary button, so the height difference is added: a special
  // button 80 tall against 50 lengthens the frame by 30 more.
  LengthenFrame(m_buttonRowExtra + (button->GetSprite()->GetSize().y -
                                    m_buttons[0]->GetSprite()->GetSize().y) * kButtonScale);
  return button;
}

void Popup::SetItem(const Item* item) {
  bool shown = item != nullptr;
  m_item->SetVisible(shown);
  m_rarityBackground->SetVisible(shown);
  m_itemGlow->SetVisible(shown);
  if (!shown) return;
  m_item->SetItem(item, 0, -1, -1, 0, false, 100, false, false);
  m_rarityBackground->EnterState(PlayMaterialDB::rarityName(*item), false);
  m_itemGlow->EnterState(item->rarity == ItemRarity_Legendary ? "show" : "idle", false);
}

Entity* Popup::ShowTooltip(const Vector2& point, float rotation, const Vector2& offset) {
  // This comes before the measuring below because it removes the lengthening for a row; otherwise
  // the height would include space for hidden buttons.
  SetButtons(0, nullptr);
  SetItem(nullptr);
  m_root->SetRotation2D(rotation);

  LogicalSpace2D space = g_app->Get2DLogicalSpace();
  // Window pixels become logical units, and the window's edges go through the same formula. With
  // offset 100 and scale 2, pixel 500 becomes 200 and the left limit is -50 + 32 = -18.
  float px = (point.x - space.xOffset) / space.scale;
  float py = (point.y - space.yOffset) / space.scale;
  float minX = -space.xOffset / space.scale + kEdgeMargin;
  float minY = -space.yOffset / space.scale + kEdgeMargin;
  float maxX = (g_app->GetWindowWidth() - space.xOffset) / space.scale - kEdgeMargin;
  float maxY = (g_app->GetWindowHeight() - space.yOffset) / space.scale - kEdgeMargin;

  const Sprite* bottomRight = m_corners[3];
  // The far edges of the bottom right corner give the extent of the whole frame, measured from the
  // root's origin.
  float W = bottomRight->GetPosition().x - bottomRight->GetPivot().x + bottomRight->GetSize().x;
  float H = bottomRight->GetPosition().y - bottomRight->GetPivot().y + bottomRight->GetSize().y;

  Vector3 itemPos = m_item->GetPosition();
  m_item->SetPosition({W - kItemInset, 0.0f, itemPos.z});
  Vector2 glowSize = SizeOf(m_itemGlow);
  m_itemGlow->SetPosition({W - kItemInset + glowSize.x * 0.5f - kGlowOffsetX,
                           glowSize.y * 0.5f - kGlowOffsetY, itemPos.z - kGlowOffsetZ});

  float ox = offset.x, oy = offset.y;
  // Corners are numbered 0 top left, 1 top right, 2 bottom left, 3 bottom right. Unrotated, the
  // popup starts right of and above the point, so the bottom left corner points at it. Too far
  // right, it flips to the left and uses 3; too high, it goes below and subtracting 2 turns 2 into
  // 0 or 3 into 1.
  int corner = 2;
  float x, y;
  if (rotation == 0.0f) {
    x = px + ox;
    y = py - oy - m_corners[2]->GetPosition().y;
    if (x + W >= maxX) {
      corner = 3;
      x = px - ox - m_corners[1]->GetPosition().x;
    }
    if (y <= minY) {
      corner -= 2;
      y = py + oy + m_corners[0]->GetPosition().y;
      // Below the point there may be too little room as well; the popup then slides up to end at
      // the lower limit.
      if (y + H > maxY) y = maxY - H;
    }
  } else {
    // Any rotation other than 0 comes here, and the corner choice suits a half turn: the popup
    // starts left of and below the point, where the turned frame shows its bottom left corner at
    // the upper right.
    x = px - ox - m_corners[3]->GetPosition().x;
    y = py + oy;
    if (x <= minX) {
      corner = 3;
      x = px + ox;
    }
    if (y + H >= maxY) {
      corner -= 2;
      y = py - oy - m_corners[3]->GetPosition().y;
      if (y < minY) y = minY;
    }
  }
  SetLargeCorner(corner);
  Vector3 pivot = m_root->GetPivot();
  Vector3 p = m_root->GetPosition();
  // The position says where the pivot lies, so the pivot is added to the wanted top left.
  m_root->SetPosition({pivot.x + x, pivot.y + y, p.z});
  m_root->SetVisible(true);
  return m_root;
}

void Popup::Show(float rotation, int largeCorner) {
  SetItem(nullptr);
  m_root->SetRotation2D(rotation);
  m_root->SetVisible(true);
  SetLargeCorner(largeCorner);
}

void Popup::ShowAt(const Vector2& position, float rotation, int largeCorner) {
  Show(rotation, largeCorner);
  SetPosition(position);
}

// Hide and IsVisible accept a popup that was never bound; most other methods need Init first.
void Popup::Hide() {
  if (m_root != nullptr) m_root->SetVisible(false);
}

bool Popup::IsVisible() const { return m_root != nullptr && m_root->IsVisible(); }

void Popup::SetPosition(const Vector2& position) {
  Vector3 p = m_root->GetPosition();
  m_root->SetPosition({position.x, position.y, p.z});
}

Vector2 Popup::GetPosition() const { return {m_root->GetPosition().x, m_root->GetPosition().y}; }

// Casts a ray along negative z from the cursor and asks the root's direct children, stopping at
// the first hit.
bool Popup::HitTest(const AppCursor& cursor) const {
  Vector3 origin{cursor.x, cursor.y, 0.0f};
  Vector3 direction{0.0f, 0.0f, -1.0f};
  for (Entity* child : m_root->GetChildren()) {
    if (child->HitTest(origin, direction, nullptr)) return true;
  }
  return false;
}

std::string Popup::GetPlainText() const {
  return PlainTextOf(m_text->GetTextBytes());
}

Vector4 Popup::GetBounds() const {
  const Sprite* tl = m_corners[0];
  const Sprite* br = m_corners[3];
  Vector3 pivot = m_root->GetPivot();
  return {tl->GetPosition().x - tl->GetSize().x * 0.5f - pivot.x,
          tl->GetPosition().y - tl->GetSize().y * 0.5f - pivot.y,
          br->GetPosition().x + br->GetSize().x * 0.5f - pivot.x,
          br->GetPosition().y + br->GetSize().y * 0.5f - pivot.y};
}

int Popup::GetTextHeight() const {
  // Refreshes the layout first so that a text set since the last SetSize is measured, at the text
  // area's present width.
  m_text->UpdateLayout(false);
  return static_cast<int>(m_text->GetTextHeight());
}

Vector2 Popup::GetScrollOrigin() const {
  Vector3 b = m_background->GetPosition(), s = m_scroll->GetPosition();
  return {b.x + s.x, b.y + s.y};
}

Vector2 Popup::GetScrollWindowSize() const { return m_scroll->GetWindowSize(); }

Vector2 Popup::GetPivot() const { return {m_root->GetPivot().x, m_root->GetPivot().y}; }

void Popup::SetColor(const Vector4& color) { m_background->SetColor(color); }

Vector4 Popup::GetColor() const { return m_background->GetColor(); }

// An index outside 0 to 3, such as -1, matches no corner and makes all four small.
void Popup::SetLargeCorner(int corner) {
  for (int i = 0; i < 4; ++i)
    m_corners[i]->SetBaseSlot(i == corner ? "corner_large" : "corner_small");
}

int Popup::GetLargeCorner() const {
  for (int i = 0; i < 4; ++i) {
    const TextureInfo& visual = m_corners[i]->GetVisual();
    // The slot is looked up in the corner's own atlas, and a corner without an atlas is skipped.
    if (visual.atlas != nullptr && visual.baseSlot == visual.atlas->FindSlot("corner_large"))
      return i;
  }
  return -1;
}
