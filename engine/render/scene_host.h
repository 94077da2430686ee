// What scenes ask of the application that runs them: the window they draw
// into, the logical 2D space, the base package of their script states, the
// cursors, the messages sent to "APP" and the value store of scene scripts.
//
// The application (engine/app/pellux_app.h) is the host. It hands itself down
// at start-up (PelluxApp::ConnectEngine); the render code asks Get() and
// never sees the application class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/entity/cursor.h"

class Package;

// Placement of the application's 2D design space in the window.
struct LogicalSpace2D {
  float xOffset;
  float yOffset;
  float scale;
};

class SceneHost {
 public:
  virtual ~SceneHost() = default;

  virtual uint32_t GetDefaultFramebuffer() const = 0;
  virtual float GetWindowWidth() const = 0;
  virtual float GetWindowHeight() const = 0;
  virtual LogicalSpace2D Get2DLogicalSpace() = 0;
  // Where script states and shader programs read by default.
  virtual Package* GetBasePackage() const = 0;
  virtual const std::vector<AppCursor>& GetCursors() const = 0;
  virtual AppCursor* FindCursor(uint64_t id) = 0;
  // Where the mouse rests in the window (pixels) while no button of it is
  // down: what the scene's hover offer is made of. False when it is outside
  // the window, held down, or there is no mouse.
  virtual bool GetHoverPosition(float* x, float* y) {
    (void)x;
    (void)y;
    return false;
  }
  // Messages that scenes address to "APP".
  virtual void ProcessMessage(const char* name, const char* arguments, const char* sender) = 0;
  // The value store of scene scripts (their GetValue, SetValue and
  // RemoveValue); any thread.
  virtual bool GetScriptValue(const char* key, std::string* value) = 0;
  virtual void SetScriptValue(const char* key, const char* value) = 0;
  virtual void RemoveScriptValue(const char* key) = 0;

  // The host of every scene; null until one is handed down.
  static SceneHost* Get();
  static void Set(SceneHost* host);
};
