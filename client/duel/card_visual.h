// A token (card) on screen: the hero's skin, the card's art, title and
// description, the AP cost with the base cost in brackets when it differs,
// a type icon and glows and overlays; and the places it flies between (deck,
// mulligan row, hand, choice position, list position). Entity type
// "card_visual", loaded from "card.xml".
#pragma once

#include <string>
#include <vector>

#include "client/duel/card_text.h"
#include "engine/entity/entity.h"

class AnimationCurve;
class Atlas;
class Card;
class Sprite;
class TextArea;
struct CosmeticItem;

class CardVisual : public Entity {
 public:
  enum Place : int {
    Place_None = 0,
    Place_Deck = 1,
    Place_Mulligan = 2,
    Place_Hand = 3,
    Place_Choice = 4,
    Place_GoBack = 5,
    Place_Count = 6,
  };

  explicit CardVisual(SceneServices* scene) : Entity(scene) {}
  ~CardVisual() override;

  bool LoadFromXML(XMLNode* element, Package* package) override;
  // A hand card waiting to be dragged is in "game_idle", or in
  // "game_idle_no_ap" while its cost is above the player's points: a drop
  // there posts "card_missplay" instead of "card_played".
  void Update(float seconds) override;
  // "size" on top of the entity's channels.
  AnimationChannel FindChannel(const char* name) override;
  // A hit on the description background or the token back.
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override;
  const char* GetClassName() const override { return "card_visual"; }
  // The widget draws through its children only.
  const char* GetRenderBatchName() const override { return nullptr; }

  static bool InitType() { return true; }
  static void ShutdownType() {}
  static Entity* Create(SceneServices* scene) { return new CardVisual(scene); }
  // "__getter": playable, playerIndex, restPos, restPosWorld.
  static const luaL_Reg* GetScriptMethods();

  // Face mode 0 back; 1 front with the cost, not playable; 2 the same,
  // playable; 3 the front only. `disabledBy` is the icon of an effect that
  // disables the card, or null.
  void SetCard(const Card* card, Atlas* atlas, int faceMode, int cost, Sprite* disabledBy,
               const CardValues& values, const std::string& cosmeticId);
  void ShowFront();
  void ShowBack();
  void SetPlayable(bool playable);
  // Whether the player's points cover the cost (see Update).
  void SetAffordable(bool affordable) { m_affordable = affordable; }
  bool IsAffordable() const { return m_affordable; }
  // A token of two choices shows them on two cards: the first on itself,
  // the second on `alternative` (the token's copy, with its text sizes).
  // Both texts take the one size at which each fits its box, so that the
  // two read alike.
  void ShowOptions(CardVisual& alternative, int faceMode, const CardValues& values);
  // One of the two choices (0 or 1) alone, as the token grown to be read.
  void ShowOption(int option);
  void ShowFullDescription();
  // Font sizes to try for the name and the effect text, largest first: each
  // text takes the largest at which it fits its box (the last if none does).
  // Empty keeps the description's sizes.
  void SetTextSizes(std::vector<uint32_t> titleSizes, std::vector<uint32_t> textSizes);
  // The glow shown in `color`; all zero leaves it shown but invisible.
  void ShowColouredGlow(const Vector4& color);
  void ShowHoverGlow(bool show);
  void ShowQueuedGlow(bool show);
  void ShowTutorialGlow(bool show);
  void ShowPlayableIndicator(bool show);
  void ShowRejectOverlay(bool show);

  void SetLayout(int playerIndex, const Vector2& deckPosition, const Vector2& handOrigin,
                 float handSpacing);
  void SetMulliganRow(const Vector2& origin, float spacing);
  void SetChoicePosition(const Vector2& position);
  void SetHandIndex(int index);
  void MoveTo(const Vector2& start, int place);
  void MoveToPlace(int place);
  void SnapToPlace(int place);
  void EndMove(bool acceptInput);
  void CopyPlaces(const CardVisual& other);
  // A hand card is small; the one the mouse rests on grows to its
  // "zoom_scale" to be read, about its middle and moved so that it lies
  // whole within `bounds` (left, top, right, bottom in its parent's units).
  // EndEnlarge puts the size back, and the place too unless the card was
  // moved meanwhile (dragged). A move to a place ends it as well.
  void Enlarge(const Vector4& bounds);
  void EndEnlarge();
  bool IsEnlarged() const { return m_enlarged; }

  const Card* GetCard() const { return m_card; }
  bool IsPlayable() const { return m_playable; }
  int GetCost() const { return m_cost; }
  // The token is the square of the width; the text panel hangs below it.
  const Vector2& GetSize() const { return m_size; }
  int GetPlayerIndex() const { return m_playerIndex; }
  int GetHandIndex() const { return m_handIndex; }
  int GetPlace() const { return m_place; }
  const Vector2& GetPlacePosition(int place) const { return m_places[place]; }
  const std::string& GetDescriptionText() const { return m_text.text; }
  TextArea* GetDescriptionField() const { return m_descriptionField; }
  TextArea* GetCostText() const { return m_actionPoints; }
  TextArea* GetBaseCostText() const { return m_actionPointsOrig; }
  Entity* GetPlayableIndicator() const { return m_playableIndicator; }
  Entity* GetDisabledOverlay() const { return m_disabledOverlay; }
  Sprite* GetArt() const { return m_icon; }
  Sprite* GetDescriptionBackground() const { return m_descriptionBg; }

 private:
  void BuildDescription(const CardValues& values);
  void SetDescriptionText(const char* text);
  void SetTitleText(const char* text);
  void SetTokenVisual(Sprite* sprite, const char* slot);
  float ZoomScale();
  void SetZoomScale();
  void SetGoBackKey(const char* stateName, const Vector2& position);

  CardText m_text;
  const Card* m_card = nullptr;
  Atlas* m_atlas = nullptr;
  int m_cost = 0;
  bool m_playable = false;
  bool m_affordable = true;
  const CosmeticItem* m_cosmetic = nullptr;
  Vector2 m_size;
  Sprite* m_descriptionBg = nullptr;
  TextArea* m_title = nullptr;
  TextArea* m_descriptionField = nullptr;
  std::vector<uint32_t> m_titleSizes, m_textSizes;
  // What the two fitted texts show, and the drawn scale they were fitted
  // at: glyphs round to whole pixels, so a window of another size or the
  // enlarged card lays the same text out longer or shorter.
  std::string m_titleShown, m_descriptionShown;
  float m_fittedScale = 0.0f;
  Sprite* m_tokenBg = nullptr;
  Sprite* m_tokenBack = nullptr;
  Sprite* m_tokenFg = nullptr;
  Sprite* m_icon = nullptr;
  Sprite* m_apGem = nullptr;
  TextArea* m_actionPoints = nullptr;
  TextArea* m_actionPointsOrig = nullptr;
  Entity* m_playableIndicator = nullptr;
  Entity* m_disabledOverlay = nullptr;
  Sprite* m_disabledByIcon = nullptr;
  Sprite* m_cardTypeIcon = nullptr;
  Entity* m_cardTypeBorder = nullptr;
  Sprite* m_glow = nullptr;
  Sprite* m_tutorialGlow = nullptr;
  Sprite* m_queuedGlow = nullptr;
  Entity* m_rejectOverlay = nullptr;
  AnimationCurve* m_moveCurve = nullptr;
  int m_playerIndex = -1;
  int m_handIndex = -1;
  Vector2 m_handOrigin;
  float m_handSpacing = 0.0f;
  Vector2 m_mulliganOrigin;
  float m_mulliganSpacing = 0.0f;
  Vector2 m_places[Place_Count];
  int m_place = Place_None;
  bool m_enlarged = false;
  Vector3 m_restScale;
  Vector3 m_restPosition;
  Vector3 m_enlargedPosition;
};
