// The screen shown while another one loads: a background picture (the hero's
// own when the duel's hero has one, else the generic one), a fader that the
// application sends into "fade_out" when the new screen is ready, and either
// a random tip or the copyright line.
//
// Its description "loading_screen.xml" of "client.pak" must have, under the
// first layer's root: the sprite "background", the entity "fader" with a
// state "fade_out" that ends by posting "fade_out_done" to "APP", the entity
// "loading_box" with its child "copyright", and optionally the text area "tip".
#pragma once

#include <string>

#include "engine/render/scene.h"

class Entity;
class Sprite;
class TextArea;

class LoadingScreen : public Scene {
 public:
  // `context` (may be null): the hero id whose background is wanted. Starts
  // loading at once; without "client.pak" the screen stays idle.
  LoadingScreen(const char* context, bool showTip);
  ~LoadingScreen() override;

  bool LoadFromXML(XMLNode* element) override;

  // The fader enters "fade_out" (again, if it already was there).
  void FadeOut();

  const std::string& GetBackgroundAtlas() const { return m_backgroundAtlas; }
  Sprite* GetBackground() const { return m_background; }
  Entity* GetFader() const { return m_fader; }
  TextArea* GetTip() const { return m_tip; }
  Entity* GetCopyright() const { return m_copyright; }
  // The atlas the background shows ("loading_screen_generic" when the
  // context has none).
  const std::string& GetShownAtlas() const { return m_shownAtlas; }

 private:
  std::string m_backgroundAtlas;
  std::string m_shownAtlas;
  bool m_showTip;
  Sprite* m_background = nullptr;
  Entity* m_fader = nullptr;
  TextArea* m_tip = nullptr;
  Entity* m_copyright = nullptr;
};
