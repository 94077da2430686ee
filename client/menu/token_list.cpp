/*
 * Shows one hero's non-expansion cards in a fixed set of token visuals on the modal dialog layer.
 * Bind looks up the entities and records where each token rests; it has to run first, because the
 * other methods use those pointers untested. Show picks a deck, swaps the main layer for the modal
 * one and refills the tokens, Zoom moves tokens between their zoom and go-back states, and Close
 * swaps the layers back.
 */
#include "client/menu/token_list.h"

#include <map>
#include <string>

#include "client/duel/card_visual.h"
#include "client/menu/menu_screen.h"
#include "engine/entity/entity_state.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"

namespace {

void EnterIfPresent(Entity* entity, const char* state) {
  if (entity->FindState(state)) entity->EnterState(state, true);
}

}  // namespace

void TokenList::Bind() {
  Entity* modal = m_menu.LayerRoot(MenuScreen::SceneLayer_ModalDialogs);
  m_root = modal ? modal->FindChild("token_list") : nullptr;
  if (!m_root) PFailedCheck("tokenList", __FILE__, __LINE__);
  m_classLogo = dynamic_cast<Sprite*>(m_root->FindChild("class_logo"));
  m_glow = m_root->FindChild("token_glow");
  if (!m_classLogo || !m_glow) PFailedCheck("tokenList parts", __FILE__, __LINE__);
  for (int i = 0; i < kTokens; ++i) {
    const std::string index = std::to_string(i);
    m_tokens[i] = dynamic_cast<CardVisual*>(m_root->FindChild(("tokens.token_" + index).c_str()));
    m_counts[i] = dynamic_cast<TextArea*>(m_root->FindChild(("tokens.count_" + index).c_str()));
    if (!m_tokens[i] || !m_counts[i]) PFailedCheck("tokens", __FILE__, __LINE__);
    // Read at binding, before Show or Zoom has put a token into another state; Show restores these
    // values on each page.
    m_rest[i] = m_tokens[i]->GetPosition();
    m_restScale[i] = m_tokens[i]->GetScale();
  }
  m_root->SetVisible(false);
}

void TokenList::Show(int32_t classIndex) {
  const int32_t decks = static_cast<int32_t>(g_playMaterialDB.decks.size());
  if (decks == 0) PFailedCheck("deck", __FILE__, __LINE__);
  // In C++ the result of % keeps the sign of the dividend, so the deck count is added to bring a
  // negative index into range: with 5 decks, -1 becomes 4 and 5 becomes 0. Step relies on this at
  // both ends.
  m_class = ((classIndex % decks) + decks) % decks;
  Entity* sheet = m_menu.m_playerSheetRoot;
  EntityState* out = sheet->FindState("out");
  if (!out || sheet->GetCurrentState() == out) {
    sheet->SetVisible(true);
  } else {
    sheet->EnterState("out", true);
  }
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Main, false);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ModalDialogs, true);
  m_root->SetVisible(true);

  const Deck* deck = g_playMaterialDB.decks[m_class].get();
  m_classLogo->SetBaseSlot(("class_logo_" + deck->id).c_str());
  Atlas* atlas = Atlas::Get(m_menu.GetPackage(), (deck->id + "_cards").c_str());
  if (!atlas) PFailedCheck("cardsAtlas", __FILE__, __LINE__);
  m_glow->SetVisible(false);
  // The glow of this hero's tokens, from its own atlas.
  if (auto* glow = dynamic_cast<Sprite*>(m_glow)) glow->SetVisual(atlas, "token_glow", 0);
  // The upgrades of the player's level, as the statistic holds it.
  const JsonValue& stat = m_menu.m_stats.get(deck->id + "_level");
  // A null statistic counts as level 0 and is not converted.
  const int32_t level =
      stat.type() == JsonValue::Type_Null ? 0 : static_cast<int32_t>(stat.asInt64());
  std::map<std::string, int32_t> values;
  deck->computeValues(&values, level);
  // With exactly kTokens non-expansion cards the loop below fills each slot, so no card of the
  // hero shown before stays behind.
  if (!((deck->cards.size() - deck->expansionCardsCount) == kTokens)) {
    PFailedCheck("(deck->cards.size() - deck->expansionCardsCount) == NUM_TOKEN_LIST_ITEMS",
                 __FILE__, __LINE__);
  }
  int shown = 0;
  for (const Card& card : deck->cards) {
    if (card.expansion || shown == kTokens) continue;
    CardVisual* token = m_tokens[shown];
    token->SetCard(&card, atlas, 3, card.cost, nullptr, values, "");
    token->ShowFront();
    // A token zoomed on the previous page returns to its recorded place before it enters the list
    // state.
    token->SetPosition(m_rest[shown]);
    token->SetScale(m_restScale[shown]);
    EnterIfPresent(token, "classdesc_token_list_item");
    m_counts[shown]->SetText(("x" + std::to_string(card.count)).c_str());
    ++shown;
  }
  // Each token holds a reference of its own.
  atlas->Release();
}

void TokenList::Zoom(const char* name) {
  m_glow->SetVisible(false);
  // A null or empty name matches no token, so only the second branch below can act and a zoomed
  // token goes back. Tokens that are not zoomed keep their state.
  const std::string wanted = name ? name : "";
  for (CardVisual* token : m_tokens) {
    if (!wanted.empty() && token->GetFullName() == wanted) {
      EnterIfPresent(token, "classdesc_token_list_zoom");
      m_glow->SetPosition(token->GetPosition());
      m_glow->SetVisible(true);
    } else if (token->GetCurrentState() &&
               token->GetCurrentState()->GetName() == "classdesc_token_list_zoom") {
      EnterIfPresent(token, "classdesc_token_list_go_back");
    }
  }
}

void TokenList::Close() {
  m_root->SetVisible(false);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ModalDialogs, false);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Main, true);
  m_menu.ReenterCurrentSubmenu(true);
}
