// The duel screen's tutorial overlay: the tooltip with its title, text,
// items and action icon, the highlights of the board, the pointing arrow,
// and a look at the next feedback message. The tutorial script drives them
// through "corveline.GameScreen" (game_screen_script.cpp).
//
// Anchors and keywords come from the tutorial script of "game.pak", which is
// data: an anchor that names no entity is logged and the overlay is left as
// it was, rather than stopping the duel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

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
  Entity* root = m_tutorialPopup.m_arrow;
  auto* arrow = root ? dynamic_cast<Sprite*>(root->FindChild("arrow")) : nullptr;
  if (!arrow || !root->IsVisible()) return {0.0f, 0.0f, 0.0f, 0.0f};
  // The arrow bobs kArrowBob back from its place along its length.
  constexpr float kArrowBob = 25.0f;
  const Vector3& at = arrow->GetPosition();
  const Vector2& size = arrow->GetSize();
  // The root's logical place, its turn applied to the sprite's corners.
  const Vector3 origin = root->GetLogicalWorldPos({0.0f, 0.0f, 0.0f});
  const float turn = root->GetRotation2D() * 3.14159265f / 180.0f;
  const float c = std::cos(turn), s = std::sin(turn);
  Vector4 box{1e9f, 1e9f, -1e9f, -1e9f};
  for (const Vector2 corner :
       {Vector2{at.x - kArrowBob, at.y}, Vector2{at.x + size.x, at.y},
        Vector2{at.x - kArrowBob, at.y + size.y}, Vector2{at.x + size.x, at.y + size.y}}) {
    const float x = origin.x + corner.x * c - corner.y * s;
    const float y = origin.y + corner.x * s + corner.y * c;
    box = {std::min(box.x, x), std::min(box.y, y), std::max(box.z, x), std::max(box.w, y)};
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

  if (Entity* glow = m_tutorialPopup.m_effectsGlow) {
    const bool show = keyword == "effects";
    if (show && !glow->IsVisible()) glow->EnterState("show", true);
    glow->SetVisible(show);
  }
  m_tutorialPopup.m_apGlow->SetVisible(keyword == "ap");
  if (!m_tutorialPopup.m_shieldGlow && m_players[1].shieldIndicatorRoot) {
    m_tutorialPopup.m_shieldGlow = m_players[1].shieldIndicatorRoot->FindChild("tutorial_glow");
  }
  if (m_tutorialPopup.m_shieldGlow) m_tutorialPopup.m_shieldGlow->SetVisible(keyword == "shield");

  // The effects glow spans the window whatever its width.
  if (Entity* glow = m_tutorialPopup.m_effectsGlow) {
    const float width = g_app ? g_app->GetWindowWidth() : 0.0f;
    const LogicalSpace2D space = g_app ? g_app->Get2DLogicalSpace() : LogicalSpace2D{};
    const float s = space.scale > 0.0f ? space.scale : 1.0f;
    auto* sprite = dynamic_cast<Sprite*>(glow);
    const float glowWidth = sprite ? sprite->GetSize().x : 225.0f;
    if (width > 0.0f) {
      Vector3 scale = glow->GetScale();
      scale.x = ((width - glowWidth * s) - space.xOffset) / s / 225.0f * 0.75f;
      glow->SetScale(scale);
      Vector3 at = glow->GetPosition();
      at.x = ((width - glowWidth * s) * 0.5f - space.xOffset) / s;
      glow->SetPosition(at);
    }
  }
}

bool GameScreen::ShowTutorialArrow(const std::string& anchor) {
  Vector3 position{0.0f, 0.0f, m_tutorialPopup.m_arrow->GetPosition().z};
  float rotation = 0.0f;
  const size_t prefix = strlen(kCardArrowPrefix);
  if (anchor.compare(0, prefix, kCardArrowPrefix) == 0) {
    const PlayerArea& own = m_players[0];
    const char c = anchor.size() > prefix ? anchor[prefix] : '\0';
    if (c < '1' || c > '0' + MAX_CARDS_IN_HAND) {
      PLOG_ERROR("Cannot find tutorial arrow anchor '%s'.", anchor.c_str());
      return false;
    }
    position.x = own.firstCardPos.x + static_cast<float>((c - '1') * own.cardSpacing);
    position.y = own.firstCardPos.y - 320.0f;
    rotation = 90.0f;
  } else {
    Entity* entity = LayerRoot(SceneLayer_Board)->FindChild(anchor.c_str());
    if (!entity) {
      PLOG_ERROR("Cannot find tutorial arrow anchor '%s'.", anchor.c_str());
      return false;
    }
    const Vector3 at = entity->GetLogicalWorldPos({0, 0, 0});
    position.x = at.x;
    position.y = at.y;
    AnimationChannel direction = entity->FindChannel("direction");
    if (direction.IsValid() && direction.type == ChannelType_Vector2) {
      const Vector2 d = *static_cast<const Vector2*>(direction.value);
      rotation = DirectionDegrees(d.x, d.y);
    }
  }
  Entity* arrow = m_tutorialPopup.m_arrow;
  arrow->SetPosition(position);
  arrow->SetRotation2D(rotation);
  arrow->SetVisible(true);
  if (Entity* shape = arrow->FindChild("arrow")) shape->EnterState("show", true);
  if (m_tutorialHintUnanchored) PlaceUnanchoredTutorialHint();
  return true;
}

void GameScreen::HideTutorialArrow() {
  m_tutorialPopup.m_arrow->SetVisible(false);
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
