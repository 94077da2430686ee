#include "engine/render/scene.h"

#include "engine/platform/log.h"

// A scene without entities has no keyboard focus to hand input to.
void Scene::OnKeyboardText(const char* utf8) {}
void Scene::OnPaste(const char* text) {}
void Scene::OnKeyDown(int32_t key) {}
void Scene::OnKeyUp(int32_t key) {}
void Scene::AdjustForSoftKeyboard(bool visible) {}
void Scene::OnBack() {}

// Nothing loads a scene yet: it has no layers, no script state and no package,
// so no entity path resolves and no message finds a receiver.
SceneServices::LoadState Scene::GetLoadState() const { return LoadState_Idle; }
lua_State* Scene::GetLuaState() { return nullptr; }
Package* Scene::GetPackage() { return nullptr; }
PCG32& Scene::GetEffectsRandom() { return m_effectsRandom; }
std::vector<Entity*>* Scene::GetCurrentRenderList() { return &m_mainRenderList; }
const Matrix3x4& Scene::GetRootMatrix() const { return m_rootMatrix; }
Entity* Scene::FindEntity(const char* path) { return nullptr; }
std::string Scene::ResolveTarget(const char* target, const char* sender) {
  return target ? target : "";
}
void Scene::EnqueueMessage(const char* target, const char* name, const char* arguments,
                           const char* sender) {
  PLOG_ERROR("Unknown destination '%s' for message '%s' sent by '%s'.", target, name, sender);
}
