#include "client/app/loading_screen.h"

#include <cstring>

#include "client/app/corveline_app.h"
#include "engine/entity/entity.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"

namespace {

constexpr char kGenericAtlas[] = "loading_screen_generic";

// A required entity of the description; its absence fails the load with a
// line that names it.
template <typename T>
T* Require(Entity* root, const char* path, const char* kind) {
  Entity* entity = root ? root->FindChild(path) : nullptr;
  T* typed = dynamic_cast<T*>(entity);
  if (!typed) {
    PLOG_ERROR("loading_screen.xml: missing %s '%s'.", kind, path);
  }
  return typed;
}

// Whether the package holds the atlas's description or single image; asked
// first so that a hero without a picture of its own logs nothing.
bool HasAtlas(Package* package, const std::string& name) {
  for (const char* suffix : {".xml", ".png", ".jpg"}) {
    if (package->Exists((name + suffix).c_str())) return true;
  }
  return false;
}

}  // namespace

LoadingScreen::LoadingScreen(const char* context, bool showTip) : m_showTip(showTip) {
  if (context && *context) m_backgroundAtlas = std::string("loading_screen_") + context;
  // One that cannot start stays idle; the application then stops with a message.
  if (!StartLoading("client.pak", "loading_screen.xml")) {
    PLOG_ERROR("Cannot start loading the loading screen.");
  }
}

LoadingScreen::~LoadingScreen() = default;

bool LoadingScreen::LoadFromXML(XMLNode* element) {
  if (!Scene::LoadFromXML(element)) return false;
  Layer* layer = GetLayerCount() > 0 ? GetLayer(0) : nullptr;
  Entity* root = layer ? layer->root : nullptr;
  m_background = Require<Sprite>(root, "background", "sprite");
  m_fader = Require<Entity>(root, "fader", "entity");
  Entity* box = Require<Entity>(root, "loading_box", "entity");
  m_copyright = Require<Entity>(root, "loading_box.copyright", "entity");
  if (!m_background || !m_fader || !box || !m_copyright) return false;
  m_tip = root->FindChild("tip") ? dynamic_cast<TextArea*>(root->FindChild("tip")) : nullptr;

  // The hero's own picture when there is one; a missing one is no error.
  Atlas* atlas = nullptr;
  if (!m_backgroundAtlas.empty() && HasAtlas(GetPackage(), m_backgroundAtlas)) {
    atlas = Atlas::Get(GetPackage(), m_backgroundAtlas.c_str());
  }
  m_copyright->SetVisible(atlas == nullptr);
  if (atlas) {
    m_shownAtlas = m_backgroundAtlas;
  } else {
    atlas = Atlas::Get(GetPackage(), kGenericAtlas);
    m_shownAtlas = kGenericAtlas;
    if (!atlas) {
      PLOG_ERROR("loading_screen.xml: the atlas '%s' is missing.", kGenericAtlas);
      return false;
    }
  }
  m_background->SetVisual(atlas, nullptr, 0);
  atlas->Release();

  if (m_tip) {
    const std::vector<std::string>* tips = g_clientApp ? &g_clientApp->GetTips() : nullptr;
    if (m_showTip && tips && !tips->empty()) {
      int index = GetEffectsRandom().Range(0, static_cast<int>(tips->size()));
      TextAreaBuffer text;
      text.AppendCode(TextEscape_Style, 1);
      text.Append("Tip: ");
      text.AppendCode(TextEscape_ResetStyle);
      text.AppendString((*tips)[static_cast<size_t>(index)]);
      m_tip->SetText(text);
      m_tip->SetVisible(true);
    } else {
      m_tip->SetVisible(false);
    }
    m_copyright->SetVisible(!m_showTip);
  }
  return true;
}

void LoadingScreen::FadeOut() {
  if (m_fader && !m_fader->EnterState("fade_out", true)) {
    PLOG_ERROR("loading_screen.xml: the fader has no state 'fade_out'.");
  }
}
