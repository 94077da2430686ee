/*
 * Lays out a popup's text inside its background and places the pair centred on a point. Init has
 * to run first, since only Hide and IsVisible test for a missing root. SetSize stores the size
 * that ShowAt centres by, so a popup whose size changes while it is shown needs ShowAt again.
 */
#include "client/menu/menu_popup.h"

#include <algorithm>

#include "engine/entity/entity.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"

void MenuPopup::Init(Entity* root, bool renderOnTop, bool hidden) {
  if (!root) PFailedCheck("popupRoot", __FILE__, __LINE__);
  m_root = root;
  m_background = dynamic_cast<Sprite*>(root->FindChild("bg"));
  m_text = dynamic_cast<TextArea*>(root->FindChild("text"));
  if (!m_background) PFailedCheck("popup.bg", __FILE__, __LINE__);
  if (!m_text) PFailedCheck("popup.text", __FILE__, __LINE__);
  m_size = m_background->GetSize();
  root->SetRenderOnTop(renderOnTop);
  if (hidden) root->SetVisible(false);
}

void MenuPopup::SetRichText(const std::vector<unsigned char>& text) { m_text->SetText(text); }

void MenuPopup::SetSize(float width, float height, bool fit) {
  m_text->SetWindowSize({width - 2.0f * kMargin, height - 2.0f * kMargin});
  m_text->SetPosition({kMargin, kMargin, 0.0f});
  // The layout must run before the height is read, and it works with the width set just above.
  // Width 400, height 200 and a text 180 high give max(200, 180 + 60) = 240, and the text window
  // becomes 340 by 180.
  if (fit) {
    m_text->UpdateLayout(false);
    height = std::max(height, static_cast<float>(m_text->GetTextHeight()) + 2.0f * kMargin);
    m_text->SetWindowSize({width - 2.0f * kMargin, height - 2.0f * kMargin});
  }
  m_size = {width, height};
  m_background->SetSize(m_size);
  m_background->SetFlag(Sprite::Flag_UseAtlasSize, false);
}

void MenuPopup::ShowAt(float x, float y) {
  // A 400 by 240 popup shown at (640, 360) is put at (440, 240).
  m_root->SetPosition({x - 0.5f * m_size.x, y - 0.5f * m_size.y, 0.0f});
  m_root->SetVisible(true);
}

void MenuPopup::Hide() {
  if (m_root) m_root->SetVisible(false);
}

bool MenuPopup::IsVisible() const { return m_root && m_root->IsVisible(); }

std::string MenuPopup::GetText() const {
  const std::vector<unsigned char>& bytes = m_text->GetTextBytes();
  return std::string(bytes.begin(), bytes.end());
}

std::string MenuPopup::GetPlainText() const {
  const std::vector<unsigned char>& bytes = m_text->GetTextBytes();
  std::string plain;
  for (size_t i = 0; i < bytes.size(); ++i) {
    TextEscapeRead read;
    if (bytes[i] == '\n') {
      plain.push_back('\n');
      continue;
    }
    // A recognised escape is skipped whole: i moves to its last byte and the loop's increment
    // steps past it.
    if (ReadTextEscape(bytes.data(), bytes.size(), i, &read)) {
      i = read.last;
      continue;
    }
    plain.push_back(static_cast<char>(bytes[i]));
  }
  return plain;
}
