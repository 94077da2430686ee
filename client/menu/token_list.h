// The token list of the character sheet (on the menu's modal dialog layer):
// a hero's fifteen cards with their counts, upgraded to the player's level,
// paged by hero; one token can be zoomed.
#pragma once

#include <cstdint>

#include "engine/support/vector_math.h"

class CardVisual;
class Entity;
class MenuScreen;
class Sprite;
class TextArea;

class TokenList {
 public:
  static constexpr int kTokens = 15;

  explicit TokenList(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  // The deck of `classIndex` in the deck list (wrapping).
  void Show(int32_t classIndex);
  void Step(int32_t step) { Show(m_class + step); }
  // Zooms the token of that full name; null puts every token back.
  void Zoom(const char* name);
  void Close();

  int32_t GetClass() const { return m_class; }
  CardVisual* GetToken(int i) const { return m_tokens[i]; }
  TextArea* GetCount(int i) const { return m_counts[i]; }
  Entity* GetRoot() const { return m_root; }

 private:
  MenuScreen& m_menu;
  Entity* m_root = nullptr;
  Sprite* m_classLogo = nullptr;
  Entity* m_glow = nullptr;
  CardVisual* m_tokens[kTokens] = {};
  TextArea* m_counts[kTokens] = {};
  // Where each token rests, as the description places it.
  Vector3 m_rest[kTokens] = {};
  Vector3 m_restScale[kTokens] = {};
  int32_t m_class = 0;
};
