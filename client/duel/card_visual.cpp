/*
 * Dresses the child entities of a card widget with a card's art, texts and cost, and moves the
 * widget between stored places. LoadFromXML must succeed first, since the other methods use the
 * child pointers it finds. SetCard then picks the atlas and cosmetic, fills the texts and ends in
 * ShowBack or ShowFront, which reset what the face modes build on. Text sizes belong before
 * SetCard and the hand and mulligan origins before SetHandIndex, because both calls use the stored
 * values at once. MoveTo starts a flight and shuts out the cursor until EndMove; Update refits
 * texts and switches idle states.
 */
#include "client/duel/card_visual.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/entity/animation_curve.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/play_material_db.h"

namespace {

const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kDimmed{0.4f, 0.4f, 0.4f, 1.0f};

template <class T>
T* FindIn(Entity* parent, const char* name) {
  // A child that is missing and a child of another type both come back as null, so one null check
  // after the lookup covers both cases.
  return dynamic_cast<T*>(parent->FindChild(name));
}

// The curve of the "position2d" animation of a state, which must exist.
AnimationCurve* PositionCurve(Entity* entity, const char* stateName) {
  EntityState* state = entity->FindState(stateName);
  PCHECK(state);
  StateProcess* process = state->FindProcess("position2d");
  // The type name is compared before the static_cast below, which would otherwise treat any
  // process called "position2d" as an animation.
  PCHECK(process && strcmp(process->GetTypeName(), "animation") == 0);
  return static_cast<AnimationProcess*>(process)->GetCurve();
}

void PushPair(lua_State* L, const Vector2& v) {
  const float values[2] = {v.x, v.y};
  LuaPushVector(L, 2, values);
}

// Answers a script's property read with two values: true and the value for a known key, false and
// nil for any other. The flag lets the caller tell an unknown key from a known one whose value is
// false.
int LuaGetter(lua_State* L) {
  CardVisual* self = LuaCheckSelf<CardVisual>(L, "pellux.entities.card_visual");
  const char* key = luaL_checkstring(L, 2);
  if (strcmp(key, "playable") == 0) {
    lua_pushboolean(L, 1);
    lua_pushboolean(L, self->IsPlayable());
    return 2;
  }
  if (strcmp(key, "playerIndex") == 0) {
    lua_pushboolean(L, 1);
    lua_pushinteger(L, self->GetPlayerIndex());
    return 2;
  }
  if (strcmp(key, "restPos") == 0 || strcmp(key, "restPosWorld") == 0) {
    Vector2 rest = self->GetPlacePosition(CardVisual::Place_Hand);
    // "restPos" has seven characters, so key[7] is its terminating null, while in "restPosWorld"
    // it is the 'W'. Without a parent both keys give the same local position.
    if (key[7] == 'W' && self->GetParent() != nullptr) {
      Vector3 world =
          self->GetParent()->GetWorldMatrix(false).TransformPoint({rest.x, rest.y, 0.0f});
      rest = {world.x, world.y};
    }
    lua_pushboolean(L, 1);
    PushPair(L, rest);
    return 2;
  }
  lua_pushboolean(L, 0);
  lua_pushnil(L);
  return 2;
}

}  // namespace

CardVisual::~CardVisual() {
  // Gives back the one reference SetCard took. The child pointers, the card and the cosmetic are
  // only borrowed and are left alone.
  if (m_atlas != nullptr) m_atlas->Release();
}

const luaL_Reg* CardVisual::GetScriptMethods() {
  // Lua's registration arrays end with a pair of nulls, so new methods go before that last entry.
  static const luaL_Reg kMethods[] = {{"__getter", LuaGetter}, {nullptr, nullptr}};
  return kMethods;
}

bool CardVisual::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  m_descriptionBg = FindIn<Sprite>(this, "description");
  m_title = FindIn<TextArea>(this, "title");
  m_descriptionField = FindIn<TextArea>(this, "description_text");
  m_tokenBg = FindIn<Sprite>(this, "token_bg");
  m_tokenBack = FindIn<Sprite>(this, "token_back");
  m_tokenFg = FindIn<Sprite>(this, "token_fg");
  m_icon = FindIn<Sprite>(this, "token_icon");
  // The gem is optional: it is left out of the check below, and each use of m_apGem tests it for
  // null first.
  m_apGem = FindIn<Sprite>(this, "ap_gem");
  m_actionPoints = FindIn<TextArea>(this, "action_points");
  m_actionPointsOrig = FindIn<TextArea>(this, "action_points_orig");
  m_playableIndicator = FindChild("card_playable");
  m_disabledOverlay = FindChild("disabled_overlay");
  m_cardTypeIcon = FindIn<Sprite>(this, "card_type_icon");
  m_cardTypeBorder = FindChild("card_type_border");
  m_glow = FindIn<Sprite>(this, "glow");
  m_rejectOverlay = FindChild("reject_overlay");
  m_tutorialGlow = FindIn<Sprite>(this, "tutorial_glow");
  m_queuedGlow = FindIn<Sprite>(this, "queue_glow");
  PCHECK(m_descriptionBg && m_title && m_descriptionField && m_tokenBg && m_icon && m_tokenBack &&
         m_tokenFg && m_actionPoints && m_actionPointsOrig && m_playableIndicator &&
         m_disabledOverlay && m_cardTypeIcon && m_cardTypeBorder && m_glow && m_rejectOverlay &&
         m_tutorialGlow && m_queuedGlow);
  // Searched inside the overlay, so this has to wait until the check above has proved that the
  // overlay exists.
  m_disabledByIcon = FindIn<Sprite>(m_disabledOverlay, "effect_icon");
  PCHECK(m_disabledByIcon);
  // Kept for the widget's life, so that MoveTo can rewrite the start and end keys without
  // searching the states again.
  m_moveCurve = PositionCurve(this, "move");
  m_disabledOverlay->SetVisible(false);
  m_tutorialGlow->SetVisible(false);
  m_glow->SetVisible(false);
  m_rejectOverlay->SetVisible(false);
  return true;
}

AnimationChannel CardVisual::FindChannel(const char* name) {
  // Hands out the address of m_size itself, so whoever writes through the channel changes the
  // width and height that Enlarge and GetSize read.
  if (strcmp(name, "size") == 0) return {this, &m_size, ChannelType_Vector2, false};
  return Entity::FindChannel(name);
}

bool CardVisual::HitTest(const Vector3& origin, const Vector3& direction, int* out) {
  // The token back is tried only when the description background is missed, so `out` comes from
  // the first of the two that is hit.
  return m_descriptionBg->HitTest(origin, direction, out) ||
         m_tokenBack->HitTest(origin, direction, out);
}

void CardVisual::SetTokenVisual(Sprite* sprite, const char* slot) {
  // Without an atlas the sprite keeps whatever visual it had, which lets the callers skip that
  // test.
  if (m_atlas != nullptr) sprite->SetVisual(m_atlas, slot, 0);
}

// Can be called again to show another card. The order matters: atlas and cosmetic are set before
// ShowBack or ShowFront, which build their slot names from them, and the playable and disabled
// marks come after ShowFront, which clears both.
void CardVisual::SetCard(const Card* card, Atlas* atlas, int faceMode, int cost, Sprite* disabledBy,
                         const CardValues& values, const std::string& cosmeticId) {
  PCHECK(card);
  m_cost = cost;
  m_card = card;
  // The new atlas is retained before the old one is released, and null is accepted on either side.
  // Setting the same atlas again leaves its reference count unchanged.
  if (atlas != m_atlas) {
    if (atlas != nullptr) atlas->AddRef();
    if (m_atlas != nullptr) m_atlas->Release();
    m_atlas = atlas;
  }
  m_cosmetic = g_playMaterialDB.findCosmeticItem(cosmeticId);

  std::string glowSlot = "token_glow";
  // A cosmetic supplies a name stem for the three token layers: a token named "x" uses "x_bg",
  // "x_back" and "x_fg". Its glow is a full slot name and gets no suffix.
  if (m_cosmetic != nullptr) {
    const std::string& token = m_cosmetic->token;
    SetTokenVisual(m_tokenBg, (token + "_bg").c_str());
    SetTokenVisual(m_tokenBack, (token + "_back").c_str());
    SetTokenVisual(m_tokenFg, (token + "_fg").c_str());
    glowSlot = m_cosmetic->glow;
  } else {
    SetTokenVisual(m_tokenBg, "token_bg");
    SetTokenVisual(m_tokenBack, "token_back");
    SetTokenVisual(m_tokenFg, "token_fg");
  }
  if (m_atlas != nullptr) {
    m_cardTypeIcon->SetVisual(m_atlas, "card_type", 0);
    // The card's kind is used directly as the slot number, so the order of the type icons in the
    // atlas has to follow the values of the kind.
    m_cardTypeIcon->ChangeSlot(static_cast<unsigned>(card->kind));
    SetTokenVisual(m_glow, glowSlot.c_str());
    // An atlas without this slot leaves the tutorial glow with the visual it already has.
    if (m_atlas->FindSlot("berserker_token_glow") >= 0) {
      SetTokenVisual(m_tutorialGlow, "berserker_token_glow");
    }
    // Uses the plain glow whatever the cosmetic is, unlike m_glow above.
    SetTokenVisual(m_queuedGlow, "token_glow");
    // Missing art is only logged. The rest of the card is still filled in, so its name and text
    // stay readable.
    if (!m_icon->SetVisual(m_atlas, card->artSlot.c_str(), 0)) {
      PLOG_ERROR("Card '%s' has no art '%s' in atlas '%s'.", card->name.c_str(),
                 card->artSlot.c_str(), m_atlas->GetName().c_str());
    }
  }
  // A card without a deck keeps the title colour already set on the text area, which may come from
  // the card shown before.
  if (card->deck != nullptr) {
    const auto& c = card->deck->cardTitleColor;
    m_title->SetColor({c[0], c[1], c[2], 1.0f});
  }
  SetTitleText(card->name.c_str());
  BuildDescription(values);
  m_actionPoints->SetText(std::to_string(cost).c_str());
  m_queuedGlow->SetVisible(false);

  if (faceMode == 0) {
    ShowBack();
    return;
  }
  ShowFront();
  // Mode 3, like any value other than 0 to 2, stops here with what ShowFront left: not playable, a
  // white cost, and no base cost or disabled overlay.
  if (faceMode != 1 && faceMode != 2) return;
  SetPlayable(faceMode == 2);
  if (disabledBy != nullptr) {
    m_disabledOverlay->SetVisible(true);
    // Copies the effect icon's atlas and slot into the card's own icon sprite, so `disabledBy`
    // itself is not kept.
    const TextureInfo& visual = disabledBy->GetVisual();
    m_disabledByIcon->SetVisualByIndex(visual.atlas, visual.baseSlot,
                                       static_cast<unsigned>(visual.slot));
  }
  CardCostLook look = ComputeCardCost(cost, card->cost);
  m_actionPoints->SetColor(look.color);
  if (look.bracket.empty()) {
    m_actionPointsOrig->SetVisible(false);
    return;
  }
  // The base cost in brackets just right of the cost's last character, on its line.
  m_actionPoints->UpdateLayout(true);
  std::string text = std::to_string(cost);
  // Index of the last digit: a cost of 12 has two characters, so glyph 1 is measured. The y of the
  // extent serves as the glyph's right edge.
  Vector2 glyph = m_actionPoints->GetGlyphExtent(static_cast<int32_t>(text.size()) - 1);
  Vector2 line = m_actionPoints->GetLineExtent(0);
  Vector3 at = m_actionPoints->GetPosition();
  m_actionPointsOrig->SetText(look.bracket.c_str());
  m_actionPointsOrig->SetVisible(true);
  Vector3 p = m_actionPointsOrig->GetPosition();
  // With the cost at x 10 and its last glyph ending at 24, the bracket starts at 10 + 24 + 5 = 39.
  // Subtracting the bracket's own height puts the foot of its box at the foot of the cost's line,
  // although the two fonts may differ in size.
  m_actionPointsOrig->SetPosition(
      {at.x + glyph.y + 5.0f, at.y + line.y - m_actionPointsOrig->GetWindowSize().y, p.z});
}

// Besides turning the face up, this clears everything that depends on the card's situation:
// playable flag, cost and art colours, base cost and disabled overlay. A caller that wants any of
// these must set them afterwards, as SetCard does. The glows are not touched.
void CardVisual::ShowFront() {
  std::string slot = m_cosmetic != nullptr ? m_cosmetic->blazon + "_description_front"
                                           : std::string("description_front");
  SetTokenVisual(m_descriptionBg, slot.c_str());
  if (m_apGem != nullptr) SetTokenVisual(m_apGem, "ap_gem_enabled");
  for (Entity* e : {static_cast<Entity*>(m_descriptionBg), static_cast<Entity*>(m_cardTypeBorder),
                    static_cast<Entity*>(m_cardTypeIcon),
                    static_cast<Entity*>(m_actionPoints), static_cast<Entity*>(m_descriptionField),
                    static_cast<Entity*>(m_title), static_cast<Entity*>(m_icon),
                    static_cast<Entity*>(m_tokenBg)}) {
    e->SetVisible(true);
  }
  m_playable = false;
  m_actionPoints->SetColor(kWhite);
  m_actionPointsOrig->SetVisible(false);
  m_icon->SetColor(kWhite);
  m_playableIndicator->SetVisible(false);
  m_disabledOverlay->SetVisible(false);
}

// Hides each part that ShowFront shows, and also the base cost, the playable indicator and the
// disabled overlay, which ShowFront leaves hidden too. The token back stays as it is in both.
void CardVisual::ShowBack() {
  m_playable = false;
  std::string slot = m_cosmetic != nullptr ? m_cosmetic->blazon + "_description_back"
                                           : std::string("description_back");
  SetTokenVisual(m_descriptionBg, slot.c_str());
  if (m_apGem != nullptr) SetTokenVisual(m_apGem, "ap_gem_disabled");
  // A face-down token is its round back alone: the text panel hangs past
  // the token, and the opponent's hand, turned over at the top edge, would
  // show its empty panels there.
  for (Entity* e :
       {static_cast<Entity*>(m_descriptionBg), static_cast<Entity*>(m_cardTypeBorder),
        static_cast<Entity*>(m_cardTypeIcon),
        m_disabledOverlay, m_playableIndicator, static_cast<Entity*>(m_actionPointsOrig),
        static_cast<Entity*>(m_actionPoints), static_cast<Entity*>(m_descriptionField),
        static_cast<Entity*>(m_title), static_cast<Entity*>(m_icon),
        // The face's ground lies over the back.
        static_cast<Entity*>(m_tokenBg)}) {
    e->SetVisible(false);
  }
}

namespace {

// Sets `text` at the largest of `sizes` at which it fits `area`'s box.
void SetFittedText(TextArea* area, const std::vector<uint32_t>& sizes, const char* text) {
  // Sizes are tried from the first again on each call, so a shorter text can grow back. With sizes
  // 20, 18 and 16, a text too wide at 20 that fits at 18 stops there.
  area->SetText(text);
  for (size_t i = 0; i < sizes.size(); ++i) {
    area->SetFontSize(sizes[i]);
    // The last size is taken without measuring, since nothing smaller is left to try. An empty
    // list never enters the loop and leaves the font size alone.
    if (i + 1 == sizes.size()) break;
    area->UpdateLayout(false);
    const Vector2& bounds = area->GetLayoutBounds();
    if (bounds.x <= area->GetWindowSize().x && bounds.y <= area->GetWindowSize().y) break;
  }
}

}  // namespace

void CardVisual::Update(float seconds) {
  Entity::Update(seconds);
  if (IsVisible() && m_descriptionField) {
    const auto& m = m_descriptionField->GetWorldMatrix(false).m;
    // The length of the matrix's second column is the vertical scale at which the text is drawn,
    // with the scales of all parents included and any rotation cancelled out.
    const float scale = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1] + m[2][1] * m[2][1]);
    // The stored scale starts at 0, so the first visible update at a normal scale fits both texts.
    // A hidden card is skipped and catches up once it is shown; the tolerance keeps rounding noise
    // from causing a new layout each frame.
    if (std::fabs(scale - m_fittedScale) > 0.001f) {
      m_fittedScale = scale;
      SetFittedText(m_title, m_titleSizes, m_titleShown.c_str());
      SetFittedText(m_descriptionField, m_textSizes, m_descriptionShown.c_str());
    }
  }
  const EntityState* state = GetCurrentState();
  if (!state) return;
  // SetAffordable only stores the flag, and the state follows here on the next update. Only the
  // two idle states are exchanged, so a card that is flying or in another state is not
  // interrupted; it is corrected once it is idle again.
  if (!m_affordable && state->GetName() == "game_idle") {
    EnterState("game_idle_no_ap", true);
  } else if (m_affordable && state->GetName() == "game_idle_no_ap") {
    EnterState("game_idle", true);
  }
}

void CardVisual::SetPlayable(bool playable) {
  m_playable = playable;
  m_playableIndicator->SetVisible(playable);
  // The art is dimmed to 0.4 of its brightness with full opacity, so it darkens without letting
  // the layers behind show through.
  m_icon->SetColor(playable ? kWhite : kDimmed);
}

void CardVisual::BuildDescription(const CardValues& values) {
  // Keeps the whole built text in m_text, from which the option texts and the full description are
  // later shown without building it again.
  m_text = BuildCardText(m_card->description, m_card->name, values);
  if (m_card->deck != nullptr) {
    const auto& c = m_card->deck->cardTextColor;
    m_descriptionField->SetColor({c[0], c[1], c[2], 1.0f});
  }
  SetDescriptionText(m_text.text.c_str());
}

float CardVisual::ZoomScale() {
  AnimationChannel zoom = FindChannel("zoom_scale");
  // The channel's value is an untyped pointer, so its type is checked before it is read as a
  // float. A card without a usable channel gets 1, its natural size.
  return zoom.IsValid() && zoom.type == ChannelType_Float ? *static_cast<float*>(zoom.value)
                                                          : 1.0f;
}

// Sets the scale without recording a rest scale or marking the card as enlarged, so EndEnlarge
// does not undo it.
void CardVisual::SetZoomScale() {
  const float z = ZoomScale();
  SetScale({z, z, 1.0f});
}

void CardVisual::Enlarge(const Vector4& bounds) {
  // A second call would record the enlarged size and place as the ones to return to, so it is
  // ignored until EndEnlarge or a move.
  if (m_enlarged) return;
  m_enlarged = true;
  m_restScale = GetScale();
  m_restPosition = GetPosition();
  const float z = ZoomScale();
  // The card's sides, top (the cost gem stands out over the token's
  // corner) and foot, in its own units.
  float left = 0.0f, top = 0.0f, right = m_size.x, foot = m_size.y;
  if (m_apGem) {
    left = std::min(left, m_apGem->GetPosition().x);
    top = std::min(top, m_apGem->GetPosition().y);
  }
  if (m_descriptionBg) {
    left = std::min(left, m_descriptionBg->GetPosition().x);
    right = std::max(right, m_descriptionBg->GetPosition().x + m_descriptionBg->GetSize().x);
    foot = m_descriptionBg->GetPosition().y + m_descriptionBg->GetSize().y;
  }
  Vector3 at = m_restPosition;
  // Shifts the origin by half the growth to keep the middle in place. A card 100 wide going from
  // scale 0.5 to 1 moves by 100 * (0.5 - 1) * 0.5 = -25, so one spanning 200 to 250 then spans 175
  // to 275.
  at.x += m_size.x * (m_restScale.x - z) * 0.5f;
  // The right limit is applied first and the left one last, so a card wider than the bounds keeps
  // its left side inside. With a right bound of 260 the card above is pushed back from 175 to 160.
  // The same order favours the top below.
  at.x = std::max(std::min(at.x, bounds.z - right * z), bounds.x - left * z);
  at.y += foot * (m_restScale.y - z) * 0.5f;
  at.y = std::max(std::min(at.y, bounds.w - foot * z), bounds.y - top * z);
  m_enlargedPosition = at;
  SetScale({z, z, m_restScale.z});
  SetPosition(at);
}

void CardVisual::EndEnlarge() {
  if (!m_enlarged) return;
  m_enlarged = false;
  SetScale(m_restScale);
  const Vector3& now = GetPosition();
  // An exact comparison works because the position was set from this very value; any difference
  // means that something else has moved the card, and its new place is kept.
  if (now.x == m_enlargedPosition.x && now.y == m_enlargedPosition.y) SetPosition(m_restPosition);
}

void CardVisual::ShowOption(int option) {
  // Any option other than 0 shows the second choice.
  SetDescriptionText((option == 0 ? m_text.FirstOption() : m_text.SecondOption()).c_str());
  SetZoomScale();
}

// Needs an earlier SetCard on this card, whose card, atlas, cost and cosmetic are passed on. The
// copy takes its own reference to the atlas and gets no disabling effect.
void CardVisual::ShowOptions(CardVisual& alternative, int faceMode, const CardValues& values) {
  std::string cosmetic = m_cosmetic != nullptr ? m_cosmetic->id : "";
  // The sizes go over before SetCard, which already fits the title and description with them.
  alternative.m_titleSizes = m_titleSizes;
  alternative.m_textSizes = m_textSizes;
  alternative.SetCard(m_card, m_atlas, faceMode, m_cost, nullptr, values, cosmetic);
  SetDescriptionText(m_text.FirstOption().c_str());
  alternative.SetDescriptionText(m_text.SecondOption().c_str());
  const uint32_t size =
      std::min(m_descriptionField->GetFontSize(), alternative.m_descriptionField->GetFontSize());
  m_descriptionField->SetFontSize(size);
  alternative.m_descriptionField->SetFontSize(size);
  SetZoomScale();
  alternative.SetZoomScale();
}


void CardVisual::SetTextSizes(std::vector<uint32_t> titleSizes, std::vector<uint32_t> textSizes) {
  m_titleSizes = std::move(titleSizes);
  m_textSizes = std::move(textSizes);
}

void CardVisual::SetDescriptionText(const char* text) {
  m_descriptionShown = text;
  SetFittedText(m_descriptionField, m_textSizes, text);
}

void CardVisual::SetTitleText(const char* text) {
  // The shown text is remembered so that Update can fit it again when the drawn scale changes.
  m_titleShown = text;
  SetFittedText(m_title, m_titleSizes, text);
}

void CardVisual::ShowFullDescription() { SetDescriptionText(m_text.text.c_str()); }

void CardVisual::ShowColouredGlow(const Vector4& color) {
  m_glow->SetColor(color);
  m_glow->SetVisible(true);
}

void CardVisual::ShowHoverGlow(bool show) {
  // Shares m_glow with ShowColouredGlow and sets no colour itself.
  m_glow->SetVisible(show);
  m_glow->EnterState("hover", false);
}

void CardVisual::ShowQueuedGlow(bool show) { m_queuedGlow->SetVisible(show); }
void CardVisual::ShowTutorialGlow(bool show) { m_tutorialGlow->SetVisible(show); }
void CardVisual::ShowPlayableIndicator(bool show) { m_playableIndicator->SetVisible(show); }
void CardVisual::ShowRejectOverlay(bool show) { m_rejectOverlay->SetVisible(show); }

// Takes the deck place at once, but the hand origin and spacing are only stored: the hand place
// changes at the next SetHandIndex. SetMulliganRow works the same way.
void CardVisual::SetLayout(int playerIndex, const Vector2& deckPosition, const Vector2& handOrigin,
                           float handSpacing) {
  m_playerIndex = playerIndex;
  m_places[Place_Deck] = deckPosition;
  m_handOrigin = handOrigin;
  m_handSpacing = handSpacing;
}

void CardVisual::SetMulliganRow(const Vector2& origin, float spacing) {
  m_mulliganOrigin = origin;
  m_mulliganSpacing = spacing;
}

void CardVisual::SetChoicePosition(const Vector2& position) { m_places[Place_Choice] = position; }

void CardVisual::SetGoBackKey(const char* stateName, const Vector2& position) {
  AnimationCurve* curve = PositionCurve(this, stateName);
  // Key 1 is the end of the path, the same key that MoveTo writes for its destination.
  curve->SetKeyValue(1, &position);
}

void CardVisual::SetHandIndex(int index) {
  m_handIndex = index;
  float i = static_cast<float>(index);
  // With an origin at x 100 and a spacing of 60, index 2 lies at 220. The y comes from the origin
  // alone, so the row is level.
  m_places[Place_Hand] = {m_handOrigin.x + m_handSpacing * i, m_handOrigin.y};
  m_places[Place_Mulligan] = {m_mulliganOrigin.x + m_mulliganSpacing * i, m_mulliganOrigin.y};
  // The return animation has its own end key, which must follow the hand place or the card would
  // fly back to its former slot.
  SetGoBackKey("game_go_back", m_places[Place_Hand]);
}

void CardVisual::MoveTo(const Vector2& start, int place) {
  // Only the scale is restored, because the position is about to be set from `start`. Clearing the
  // flag keeps a later EndEnlarge from moving the card.
  if (m_enlarged) {
    m_enlarged = false;
    SetScale(m_restScale);
  }
  // Holds the destination while the card flies, until EndMove sets it back to Place_None. `place`
  // indexes m_places unchecked, so it must be below Place_Count.
  m_place = place;
  SetPosition({start.x, start.y, GetPosition().z});
  m_moveCurve->SetKeyValue(0, &start);
  // Both keys are written before the state is entered, so that the animation runs along the new
  // path from its start.
  m_moveCurve->SetKeyValue(1, &m_places[place]);
  EnterState("move", true);
  SetIgnoreCursorEvents(true);
}

void CardVisual::MoveToPlace(int place) { MoveTo({GetPosition().x, GetPosition().y}, place); }

void CardVisual::SnapToPlace(int place) {
  // Changes only x and y: the depth, the current state, m_place and the cursor handling stay as
  // they were.
  SetPosition({m_places[place].x, m_places[place].y, GetPosition().z});
}

void CardVisual::EndMove(bool acceptInput) {
  m_place = Place_None;
  // MoveTo made the card ignore the cursor, and passing false here keeps it so after landing.
  SetIgnoreCursorEvents(!acceptInput);
  m_glow->SetVisible(false);
  m_glow->EnterState("hover", false);
}

void CardVisual::CopyPlaces(const CardVisual& other) {
  // Copies the finished positions, not the origins, spacings or hand index behind them. A later
  // SetHandIndex on this card therefore computes from its own origins, and its return animation
  // keeps its own end key.
  for (int i = 0; i < Place_Count; ++i) m_places[i] = other.m_places[i];
}
