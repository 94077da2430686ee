#include "engine/render/scene.h"

// A scene without entities has no keyboard focus to hand input to.
void Scene::OnKeyboardText(const char* utf8) {}
void Scene::OnPaste(const char* text) {}
void Scene::OnKeyDown(int32_t key) {}
void Scene::OnKeyUp(int32_t key) {}
void Scene::AdjustForSoftKeyboard(bool visible) {}
void Scene::OnBack() {}
