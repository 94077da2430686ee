// The duel screen's tutorial overlay: the tooltip with its title, text,
// items and action icon, the highlights of the board, the pointing arrow,
// and a look at the next feedback message. The tutorial script drives them
// through "corveline.GameScreen" (game_screen_script.cpp).
//
// Anchors and keywords come from the tutorial script of "game.pak", which is
// data: an anchor that names no entity is logged and the overlay is left as
// it was, rather than stopping the duel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/duel/game_screen.h"
#include "client/duel/table_layout.h"
#include "client/sessions/game_session.h"
#include "engine/app/pellux_app.h"
#include "engine/entity/entity.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/feedback_messages.h"
#include "game/play_material_db.h"

namespace {

constexpr char kCardArrowPrefix[] = "tutarrow_CARD";
constexpr char kTokenKeywordPrefix[] = "token_";

void ShowItem(ItemFrame* frame, const std::string& id) {
  if (!frame) return;
  const Item* item = id.empty() ? nullptr : g_playMaterialDB.findItem(id);
  frame->SetVisible(item != nullptr);
  if (item) frame->SetItem(item, 0, -1, -1, -1, false, 100, false, false);
}

void SetX(Entity* entity, float x) {
  if (!entity) return;
  Vector3 at = entity->GetPosition();
  at.x = x;
  entity->SetPosition(at);
}

// The angle of a direction in degrees, in [0, 360).
float DirectionDegrees(float x, float y) {
  float degrees = std::atan2(y, x) * 180.0f / static_cast<float>(M_PI);
  degrees = std::fmod(degrees, 360.0f);
  if (degrees < 0.0f) degrees += 360.0f;
  return degrees;
}

// The arrow bobs kArrowBob back from its place along its length.
constexpr float kArrowBob = 25.0f;
// The gap the arrow keeps to what it keeps clear of, and how far its tip
// reaches into the token it points at: in a fanned hand the rim may lie
// under a neighbour.
constexpr float kArrowGap = 10.0f;
constexpr float kArrowReach = 16.0f;

Vector2 Turned(const Vector2& v, float degrees) {
  const float turn = degrees * static_cast<float>(M_PI) / 180.0f;
  const float c = std::cos(turn), s = std::sin(turn);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The corners of the arrow's sprite, bob included, with its root at
// `origin` turned by `degrees`: tip side first, then the tail side.
std::array<Vector2, 4> ArrowCorners(const Vector2& at, const Vector2& size, const Vector2& origin,
                                    float degrees) {
  const Vector2 local[4] = {{at.x + size.x, at.y},
                            {at.x + size.x, at.y + size.y},
                            {at.x - kArrowBob, at.y},
                            {at.x - kArrowBob, at.y + size.y}};
  std::array<Vector2, 4> corners;
  for (int i = 0; i < 4; ++i) {
    const Vector2 turned = Turned(local[i], degrees);
    corners[i] = {origin.x + turned.x, origin.y + turned.y};
  }
  return corners;
}

bool Inside(const Vector2& point, const Vector4& box) {
  return point.x >= box.x && point.x <= box.z && point.y >= box.y && point.y <= box.w;
}

// Whether the arrow's quad, sampled on a grid, reaches into `box`.
bool Reaches(const std::array<Vector2, 4>& corners, const Vector4& box) {
  constexpr int kSteps = 8;
  for (int i = 0; i <= kSteps; ++i) {
    const float u = static_cast<float>(i) / kSteps;
    const Vector2 tip{corners[0].x + (corners[1].x - corners[0].x) * u,
                      corners[0].y + (corners[1].y - corners[0].y) * u};
    const Vector2 tail{corners[2].x + (corners[3].x - corners[2].x) * u,
                       corners[2].y + (corners[3].y - corners[2].y) * u};
    for (int j = 0; j <= kSteps; ++j) {
      const float v = static_cast<float>(j) / kSteps;
      if (Inside({tip.x + (tail.x - tip.x) * v, tip.y + (tail.y - tip.y) * v}, box)) return true;
    }
  }
  return false;
}

// A sprite's box in board units, grown by `gap` on every side.
Vector4 BoardBox(Sprite* sprite, float gap) {
  if (!sprite) return {0.0f, 0.0f, -1.0f, -1.0f};
  const Vector2& size = sprite->GetSize();
  const Vector3 a = sprite->GetLogicalWorldPos({0.0f, 0.0f, 0.0f});
  const Vector3 b = sprite->GetLogicalWorldPos({size.x, size.y, 0.0f});
  return {std::min(a.x, b.x) - gap, std::min(a.y, b.y) - gap, std::max(a.x, b.x) + gap,
          std::max(a.y, b.y) + gap};
}

}  // namespace

int GameScreen::TutorialTextSize(size_t bytes) {
  if (bytes < 50) return 110;
  if (bytes <= 160) return 90;
  return 75;
}

bool GameScreen::ShowTutorialTooltip(const std::string& title, const std::string& text,
                                     const std::string& anchor, const std::string& highlight,
                                     const std::string& item1, const std::string& item2,
                                     int actionIcon, bool showNext, bool hideEndTurnGlow) {
  TutorialPopup& popup = m_tutorialPopup;
  Vector3 position{1024.0f, 768.0f, popup.m_root->GetPosition().z};
  Vector3 scale{1.0f, 1.0f, 1.0f};
  if (!anchor.empty()) {
    Entity* anchorEntity = LayerRoot(SceneLayer_Board)->FindChild(anchor.c_str());
    if (!anchorEntity) {
      PLOG_ERROR("Cannot find tutorial tooltip anchor '%s'.", anchor.c_str());
      return false;
    }
    const Vector3 at = anchorEntity->GetLogicalWorldPos({0, 0, 0});
    position = {at.x, at.y, position.z};
    scale = anchorEntity->GetScale();
  }
  popup.m_root->SetPosition(position);
  popup.m_root->SetScale(scale);
  // A tooltip left open by what the player just pressed lies above the
  // hint and would hide what the hint says about it.
  m_tooltipPopup.Hide();

  const uint32_t fontSize = static_cast<uint32_t>(TutorialTextSize(text.size()));
  popup.m_root->SetVisible(true);
  popup.m_frame->EnterState("show", true);

  auto* frame1 = dynamic_cast<ItemFrame*>(popup.m_item1);
  auto* frame2 = dynamic_cast<ItemFrame*>(popup.m_item2);
  ShowItem(frame1, item1);
  ShowItem(frame2, item2);
  SetX(popup.m_item1, 0.0f);
  if (popup.m_item2 && popup.m_item2->IsVisible()) {
    SetX(popup.m_item1, -150.0f);
    SetX(popup.m_item2, 150.0f);
  }

  m_timerGlow1->SetVisible(!hideEndTurnGlow);
  m_timerGlow2->SetVisible(!hideEndTurnGlow);

  SetTutorialActionIcon(actionIcon);

  popup.m_text->SetFontSize(fontSize);
  popup.m_text->SetText(text.c_str());
  popup.m_title->SetText(title.c_str());
  popup.m_nextBtn->SetVisible(showNext);

  if (!highlight.empty()) SetTutorialHighlight(highlight);
  FitTutorialPopup();
  m_tutorialHintUnanchored = anchor.empty();
  if (m_tutorialHintUnanchored) PlaceUnanchoredTutorialHint();
  m_bugButton->SetVisible(false);
  m_logButton->SetVisible(false);
  return true;
}

void GameScreen::FitTutorialPopup() {
  TutorialPopup& popup = m_tutorialPopup;
  auto* frame = dynamic_cast<Sprite*>(popup.m_frame);
  if (!frame || !popup.m_text) return;
  // The designed box: the title's row, then the picture beside the text,
  // the items below them, NEXT in the bottom right corner.
  constexpr float kTextTop = 90.0f, kIconSize = 120.0f, kItemsBottom = 420.0f;
  constexpr float kGap = 24.0f, kButtonHeight = 70.0f, kBottomMargin = 16.0f;
  popup.m_text->UpdateLayout(false);
  const float textBottom =
      kTextTop + popup.m_text->GetTextHeight() * popup.m_text->GetScale().y;
  float height = textBottom + kGap;
  // The picture stands left of the text, NEXT right of the picture.
  if (popup.m_actionIcon && popup.m_actionIcon->IsVisible()) {
    height = std::max(height, popup.m_actionIcon->GetPosition().y + kIconSize + kGap);
  }
  const bool items = (popup.m_item1 && popup.m_item1->IsVisible()) ||
                     (popup.m_item2 && popup.m_item2->IsVisible());
  if (items) height = std::max(height, kItemsBottom);
  if (popup.m_nextBtn && popup.m_nextBtn->IsVisible()) {
    const float buttonY =
        items ? kItemsBottom - kButtonHeight - kBottomMargin : textBottom + kGap;
    Vector3 at = popup.m_nextBtn->GetPosition();
    popup.m_nextBtn->SetPosition({at.x, buttonY, at.z});
    height = std::max(height, buttonY + kButtonHeight + kBottomMargin);
  }
  // The root's place stays the box's middle.
  frame->SetSize({frame->GetSize().x, height});
  Vector3 at = frame->GetPosition();
  frame->SetPosition({at.x, -std::floor(height * 0.5f), at.z});
}

void GameScreen::PlaceUnanchoredTutorialHint() {
  TutorialPopup& popup = m_tutorialPopup;
  auto* frame = dynamic_cast<Sprite*>(popup.m_frame);
  if (!frame || !popup.m_root) return;
  // In the board's middle while nothing lies there; above the spent-token
  // pile once it holds tokens, which the hints talk about.
  constexpr float kPileGap = 16.0f;
  const float height = frame->GetSize().y;
  Vector3 at = popup.m_root->GetPosition();
  at.x = kPileCentreX;
  at.y = m_numSpentTokens == 0
             ? kPileCentreY
             : std::max(std::floor(height * 0.5f), kPileTop - kPileGap - std::ceil(height * 0.5f));
  // Clear of the arrow: in a window narrower than 16:9 the arrow at the
  // opponent's blazon reaches into the board's middle. The box moves aside,
  // away from the arrow, as far as the window's edge lets it.
  const Vector4 arrow = TutorialArrowBox();
  const float halfWidth = frame->GetSize().x * 0.5f * popup.m_root->GetScale().x;
  const float top = at.y + frame->GetPosition().y * popup.m_root->GetScale().y;
  const float bottom = top + height * popup.m_root->GetScale().y;
  if (arrow.z > arrow.x && arrow.x < at.x + halfWidth && arrow.z > at.x - halfWidth &&
      arrow.y < bottom && arrow.w > top) {
    float left = 0.0f, right = kBoardLogicalWidth;
    if (g_app != nullptr) {
      const LogicalSpace2D space = g_app->Get2DLogicalSpace();
      const float scale = space.scale > 0.0f ? space.scale : 1.0f;
      left = -space.xOffset / scale;
      right = (g_app->GetWindowWidth() - space.xOffset) / scale;
    }
    at.x = (arrow.x + arrow.z) * 0.5f > at.x
               ? std::max(left + halfWidth, arrow.x - kPileGap - halfWidth)
               : std::min(right - halfWidth, arrow.z + kPileGap + halfWidth);
  }
  popup.m_root->SetPosition(at);
}

Vector4 GameScreen::TutorialArrowBox() const {
  const TutorialPopup& popup = m_tutorialPopup;
  Entity* root = popup.m_arrow;
  if (!popup.m_arrowShape || !root->IsVisible()) return {0.0f, 0.0f, 0.0f, 0.0f};
  const Vector3 origin = root->GetLogicalWorldPos({0.0f, 0.0f, 0.0f});
  Vector4 box{1e9f, 1e9f, -1e9f, -1e9f};
  for (const Vector2& corner : ArrowCorners(popup.m_arrowRest, popup.m_arrowShape->GetSize(),
                                            {origin.x, origin.y}, root->GetRotation2D())) {
    box = {std::min(box.x, corner.x), std::min(box.y, corner.y), std::max(box.z, corner.x),
           std::max(box.w, corner.y)};
  }
  return box;
}

void GameScreen::HideTutorialTooltip() {
  m_tutorialPopup.m_frame->EnterState("hide", false);
  SetTutorialHighlight("");
  SetLayerOn(SceneLayer_Tutorial, false);
}

void GameScreen::SetTutorialActionIcon(int kind) {
  TutorialPopup& popup = m_tutorialPopup;
  const char* state = nullptr;
  bool cheapest = false, dearest = false;
  switch (kind) {
    case 1:
      state = "ap";
      break;
    case 2:
      state = "token";
      cheapest = true;
      break;
    case 3:
      state = "token";
      dearest = true;
      break;
    case 4:
      state = "parry";
      break;
    case 5:
      state = "stealth";
      break;
    case 6:
      return;
    default:
      state = "none";
      break;
  }
  popup.m_actionIcon->EnterState(state, true);
  if (!cheapest && !dearest) return;

  // The token pictured is one of the player's own, from their card atlas:
  // the cheapest for a quick token, the dearest for a big one.
  const PlayerArea& own = m_players[0];
  const Card* shown = nullptr;
  if (own.deck) {
    for (const Card& card : own.deck->cards) {
      if (card.expansion != 0 || card.visual.empty()) continue;
      if (!shown || (cheapest ? card.cost < shown->cost : card.cost > shown->cost)) shown = &card;
    }
  }
  SpentToken& token = popup.m_actionToken;
  Atlas* atlas = own.cardsAtlas;
  token.atlas = atlas;
  token.card = shown;
  if (token.root) token.root->SetRotation2D(0.0f);
  if (!atlas || !shown) {
    popup.m_actionIcon->EnterState("none", true);
    return;
  }
  if (token.icon) {
    token.icon->SetVisual(atlas, shown->visual.c_str(), 0);
    token.icon->EnterState("normal_notouch", false);
  }
  if (token.background) token.background->SetVisual(atlas, "token_bg", 0);
  if (token.foreground) token.foreground->SetVisual(atlas, "token_fg", 0);
}

void GameScreen::SetTutorialHighlight(const std::string& keyword) {
  PlayerArea& own = m_players[0];
  own.blazon.ShowGlow(keyword == "player0");
  m_players[1].blazon.ShowGlow(keyword == "player1");

  // Which keywords light each item slot: main hand, off hand, trinkets.
  static const char* const kSlotKeywords[kNumItemSlots][2] = {{"main", "weapons"},
                                                              {"offhand", "weapons"},
                                                              {"trinkets", "trinket0"},
                                                              {"trinkets", "trinket1"}};
  for (int k = 0; k < kNumItemSlots; ++k) {
    ItemFrame* frame = own.blazon.GetItem(k);
    if (!frame) continue;
    const bool named = keyword == kSlotKeywords[k][0] || keyword == kSlotKeywords[k][1];
    // The glow marks only an item the player can use now.
    const bool usable = own.items[k] != nullptr && own.itemUse[k].usable;
    frame->ShowTutorialGlow(named && usable);
  }

  const int handSize = std::clamp(own.numCardsInHand, 0, static_cast<int>(MAX_CARDS_IN_HAND));
  if (keyword == "tokens") {
    for (int n = 0; n < handSize; ++n) {
      if (own.hand[n]) own.hand[n]->ShowTutorialGlow(true);
    }
  } else {
    for (CardVisual* card : own.hand) {
      if (card) card->ShowTutorialGlow(false);
    }
    const size_t prefix = strlen(kTokenKeywordPrefix);
    if (keyword.size() > prefix && keyword.compare(0, prefix, kTokenKeywordPrefix) == 0) {
      const char digit = keyword[prefix];
      const int index = digit >= '0' && digit <= '9' ? digit - '0' : -1;
      if (index >= 0 && index < handSize && own.hand[index]) {
        own.hand[index]->ShowTutorialGlow(true);
      } else {
        PLOG_ERROR("Tutorial highlight '%s' names no card of the hand (%d cards).", keyword.c_str(),
                   own.numCardsInHand);
      }
    }
  }

  m_tutorialPopup.m_apGlow->SetVisible(keyword == "ap");
  if (!m_tutorialPopup.m_shieldGlow && m_players[1].shieldIndicatorRoot) {
    m_tutorialPopup.m_shieldGlow = m_players[1].shieldIndicatorRoot->FindChild("tutorial_glow");
  }
  if (m_tutorialPopup.m_shieldGlow) m_tutorialPopup.m_shieldGlow->SetVisible(keyword == "shield");
}

bool GameScreen::TutorialArrowPlace(const std::string& anchor, Vector2* position,
                                    float* rotation) {
  const size_t prefix = strlen(kCardArrowPrefix);
  if (anchor.compare(0, prefix, kCardArrowPrefix) == 0) {
    const char c = anchor.size() > prefix ? anchor[prefix] : '\0';
    if (c < '1' || c > '0' + MAX_CARDS_IN_HAND) {
      PLOG_ERROR("Cannot find tutorial arrow anchor '%s'.", anchor.c_str());
      return false;
    }
    PointTutorialArrowAtCard(c - '1', position, rotation);
    return true;
  }
  Entity* entity = LayerRoot(SceneLayer_Board)->FindChild(anchor.c_str());
  if (!entity) {
    PLOG_ERROR("Cannot find tutorial arrow anchor '%s'.", anchor.c_str());
    return false;
  }
  const Vector3 at = entity->GetLogicalWorldPos({0, 0, 0});
  *position = {at.x, at.y};
  *rotation = 0.0f;
  AnimationChannel direction = entity->FindChannel("direction");
  if (direction.IsValid() && direction.type == ChannelType_Vector2) {
    const Vector2 d = *static_cast<const Vector2*>(direction.value);
    *rotation = DirectionDegrees(d.x, d.y);
  }
  return true;
}

void GameScreen::PointTutorialArrowAtCard(int slot, Vector2* position, float* rotation) {
  const PlayerArea& own = m_players[0];
  const TutorialPopup& popup = m_tutorialPopup;
  // The slot's place at rest, where the token lies or is on its way to.
  const CardVisual* card = own.hand[slot];
  const Vector2 place = card ? card->GetPlacePosition(CardVisual::Place_Hand)
                             : Vector2{own.firstCardPos.x + static_cast<float>(slot * own.cardSpacing),
                                       own.firstCardPos.y};
  const float radius = kHandTokenSize * own.handScale * 0.5f;
  const Vector2 centre{place.x + radius, place.y + radius};
  Vector4 window{0.0f, 0.0f, kBoardLogicalWidth, kBoardLogicalHeight};
  if (g_clientApp) {
    const CorvelineApp::LayoutBounds bounds = g_clientApp->GetLayoutBounds();
    window = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  }
  const Vector4 keepClear[] = {BoardBox(dynamic_cast<Sprite*>(own.deckCover), kArrowGap),
                               BoardBox(m_timerGlow1, kArrowGap)};
  // Straight down first, then ever more aside, from the left before the right.
  static constexpr float kTurns[] = {90.0f,  60.0f, 120.0f, 45.0f, 135.0f, 30.0f,
                                     150.0f, 15.0f, 165.0f, 0.0f,  180.0f};
  bool placed = false;
  const Vector2& at = popup.m_arrowRest;
  const Vector2 size = popup.m_arrowShape ? popup.m_arrowShape->GetSize() : Vector2{0.0f, 0.0f};
  for (float turn : kTurns) {
    // The root that puts the tip, the middle of the sprite's leading edge,
    // kArrowReach inside the token's rim.
    const Vector2 tipLocal = Turned({at.x + size.x, at.y + size.y * 0.5f}, turn);
    const Vector2 direction = Turned({1.0f, 0.0f}, turn);
    const Vector2 root{centre.x - direction.x * (radius - kArrowReach) - tipLocal.x,
                       centre.y - direction.y * (radius - kArrowReach) - tipLocal.y};
    const std::array<Vector2, 4> corners = ArrowCorners(at, size, root, turn);
    bool clear = true;
    for (const Vector2& corner : corners) clear = clear && Inside(corner, window);
    for (const Vector4& box : keepClear) clear = clear && !Reaches(corners, box);
    if (!clear && placed) continue;
    *position = root;
    *rotation = turn;
    placed = true;
    if (clear) return;
  }
}

bool GameScreen::ShowTutorialArrow(const std::string& anchor) {
  Vector2 position;
  float rotation = 0.0f;
  if (!TutorialArrowPlace(anchor, &position, &rotation)) return false;
  Entity* arrow = m_tutorialPopup.m_arrow;
  arrow->SetPosition({position.x, position.y, arrow->GetPosition().z});
  arrow->SetRotation2D(rotation);
  arrow->SetVisible(true);
  m_tutorialArrowAnchor = anchor;
  if (Entity* shape = arrow->FindChild("arrow")) shape->EnterState("show", true);
  if (m_tutorialHintUnanchored) PlaceUnanchoredTutorialHint();
  return true;
}

void GameScreen::ReplaceTutorialArrow() {
  Entity* arrow = m_tutorialPopup.m_arrow;
  if (!arrow || !arrow->IsVisible() || m_tutorialArrowAnchor.empty()) return;
  Vector2 position;
  float rotation = 0.0f;
  if (!TutorialArrowPlace(m_tutorialArrowAnchor, &position, &rotation)) return;
  arrow->SetPosition({position.x, position.y, arrow->GetPosition().z});
  arrow->SetRotation2D(rotation);
  if (m_tutorialHintUnanchored) PlaceUnanchoredTutorialHint();
}

void GameScreen::HideTutorialArrow() {
  m_tutorialPopup.m_arrow->SetVisible(false);
  m_tutorialArrowAnchor.clear();
  if (m_tutorialHintUnanchored) PlaceUnanchoredTutorialHint();
}

bool GameScreen::PeekFeedback(int* kind, int* player) const {
  const uint8_t* message = m_session->peekMessage();
  if (!message) return false;
  const GameMessageHeader header = ReadGameMessageHeader(message);
  *kind = header.kind;
  *player = header.player;
  return true;
}

bool GameScreen::PeekFeedbackArg(int64_t offset, int size, int64_t* value) const {
  const uint8_t* message = m_session->peekMessage();
  if (!message || offset < 0 || (size != 1 && size != 2 && size != 4)) return false;
  const GameMessageHeader header = ReadGameMessageHeader(message);
  if (offset + size > header.payloadLength) return false;
  const uint8_t* at = message + msgHdrSize + offset;
  switch (size) {
    case 1:
      *value = at[0];
      break;
    case 2:
      *value = static_cast<uint16_t>(at[0] | at[1] << 8);
      break;
    default:
      *value = static_cast<int32_t>(
          static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
          static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
      break;
  }
  return true;
}
