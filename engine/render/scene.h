// A scene: the entity tree the application draws and feeds keyboard input to.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/entity/scene_services.h"

class Scene : public SceneServices {
 public:
  virtual ~Scene() = default;

  // Keyboard input, handed on to the entity that has keyboard focus.
  virtual void OnKeyboardText(const char* utf8);
  virtual void OnPaste(const char* text);
  virtual void OnKeyDown(int32_t key);
  virtual void OnKeyUp(int32_t key);
  virtual void AdjustForSoftKeyboard(bool visible);
  virtual void OnBack();

  // What the entities ask of their scene (engine/entity/scene_services.h).
  LoadState GetLoadState() const override;
  lua_State* GetLuaState() override;
  Package* GetPackage() override;
  PCG32& GetEffectsRandom() override;
  std::vector<Entity*>* GetCurrentRenderList() override;
  const Matrix3x4& GetRootMatrix() const override;
  Entity* FindEntity(const char* path) override;
  std::string ResolveTarget(const char* target, const char* sender) override;
  void EnqueueMessage(const char* target, const char* name, const char* arguments,
                      const char* sender) override;

 private:
  PCG32 m_effectsRandom;
  std::vector<Entity*> m_mainRenderList;
  Matrix3x4 m_rootMatrix;
};
