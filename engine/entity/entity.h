// Entities: the nodes of a scene and the base of everything a screen shows or
// reacts with (sprites, text areas, particles, widgets, the game's pieces).
//
// An entity has a name, a parent and ordered children (update and drawing
// order), a transform of position, rotation, scale and pivot, a visibility
// flag, named states of which one is current (entity_state.h), named channels
// (animation_channel.h) and a share in the routing of cursor input. Derived
// classes override the virtual operations and call the base for what they do
// not handle themselves (channels, messages, descriptions, update).
//
// Entities are built by the scene's loading thread and afterwards used only
// on the main thread; nothing here is locked.
//
// Types register before start-up and are resolved against their superclasses
// by InitSubclasses (the type registry, entity_registry.cpp); the engine's own
// types are listed in engine_types.cpp.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/entity/animation_channel.h"
#include "engine/support/vector_math.h"
#include "engine/support/xml.h"

struct AppCursor;
class EntityState;
class Package;
class SceneServices;

class Entity {
 public:
  explicit Entity(SceneServices* scene);
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // ---- Virtual operations, in the order of the virtual table --------------

  // Deletes the states (with their processes), then the children, then the
  // user channels. Does not detach the entity from its parent: the owner
  // removes it first when the parent lives on.
  virtual ~Entity();
  // Enters the current state, then starts every child.
  virtual void Start();
  // Exits the current state, then stops every child.
  virtual void Stop();
  // The frame step: current state, transforms, render list, children.
  // Nothing of it happens while the entity is invisible.
  virtual void Update(float seconds);
  // Drawable classes draw here; the scene's render pass calls it.
  virtual void Render();
  // Called on the last entity of a run of one batch name in a render pass.
  virtual void EndRenderBatch();
  // Classes whose draws are held back in one shared batch answer the same
  // name; the render pass closes a run where the name changes. Null for a
  // class whose Render draws nothing: it never ends a run. The class name
  // unless a class says otherwise (null for a plain entity).
  virtual const char* GetRenderBatchName() const;
  // The entity's description (entity_description.cpp); `package` is where
  // files it names are read. False (after an error line) leaves the partly
  // built entity to the caller, who deletes it.
  virtual bool LoadFromXML(XMLNode* element, Package* package);
  // The built-in channels, then the user channels; a missing name logs an
  // error and gives an invalid handle.
  virtual AnimationChannel FindChannel(const char* name);
  // Writes the channels whose handles say so; the base handles rotation2d and
  // rotation2d_offset (the rotation is rebuilt from them).
  virtual bool SetChannel(void* valuePointer, const void* newValue);
  // The messages every entity understands (entity_description.cpp).
  virtual void ProcessMessage(const char* name, const char* arguments, const char* sender);
  // Whether the ray hits the entity. The base refuses every ray; drawable
  // classes test their rectangle and set `*out` to 0 when it is given.
  virtual bool HitTest(const Vector3& origin, const Vector3& direction, int* out);
  // Cursor routing: children from the last to the first, then the current
  // state's processes when the cursor hits the entity.
  virtual bool ProcessCursor(const AppCursor& cursor);
  // Keyboard input of the entity that has the scene's keyboard focus.
  virtual void OnKeyboardText(const char* utf8);
  virtual void OnPaste(const char* text);
  virtual void OnKeyDown(int32_t key);
  virtual void OnKeyUp(int32_t key);
  virtual void GetKeyboardSettings(int32_t* keyboardType, int32_t* returnKeyKind);
  virtual std::string GetText();
  // (min x, min y, max x, max y).
  virtual Vector4 GetBounds();
  // The registered type name; every registered class returns its own.
  virtual const char* GetClassName() const;
  // "" for "entity"; a class registered under "entity" returns "entity".
  virtual const char* GetSuperclassName() const;
  // Recompute the cached matrices. `seconds` is the frame time during the
  // update pass and 0 elsewhere; the base ignores it.
  virtual void UpdateLocalTransform(float seconds);
  virtual void UpdateWorldTransform(float seconds);

  // ---- Tree ---------------------------------------------------------------

  // The child must belong to this scene and have no parent (checked).
  void AddChild(Entity* child);
  // Detaches (does not delete) a child, keeping the order of the others.
  void RemoveChild(unsigned int idx);
  // Nothing when `child` is not a child of this entity.
  void RemoveChild(Entity* child);
  void RemoveAllChildren();
  void DeleteChildren();
  // Moves the entity under `newParent` (null: out of any tree). With
  // `keepWorldPosition` the position is re-expressed in the new parent's
  // space from the cached matrices; otherwise the transforms are recomputed.
  void SetParent(Entity* newParent, bool keepWorldPosition);
  // The descendant at a dotted path ("panel.ok"), following the first child
  // of each name without backtracking; null when there is none.
  Entity* FindChild(const char* path);
  Entity* FindDirectChild(const char* name);
  // The names from below the layer root down to this entity, joined by ".".
  std::string GetFullName() const;

  const std::string& GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name ? name : ""; }
  SceneServices* GetScene() const { return m_scene; }
  Entity* GetParent() const { return m_parent; }
  const std::vector<Entity*>& GetChildren() const { return m_children; }

  // ---- States ---------------------------------------------------------------

  // Makes the named state current (exiting the old one, entering the new).
  // Without `force`, naming the current state changes nothing. An unknown
  // name logs an error and returns false. `name` is not read once the old
  // state has been exited, so it may live in that state.
  bool EnterState(const char* name, bool force);
  EntityState* GetCurrentState() const;
  EntityState* FindState(const char* name) const;
  const std::vector<EntityState*>& GetStates() const { return m_states; }
  // Appends a state (taking ownership) without entering anything.
  void AddState(EntityState* state) { m_states.push_back(state); }
  // Chooses the current state without entering it, as the loaders do before
  // Start; -1 or an index past the end means none.
  void SetCurrentStateIndex(int index) { m_currentState = index; }
  int GetCurrentStateIndex() const { return m_currentState; }
  // Exits and enters the current state again.
  void RestartState();
  // The state and children steps of Update, for classes that build their own.
  void UpdateCurrentState(float seconds);
  void UpdateChildren(float seconds);

  // ---- Transforms -----------------------------------------------------------

  const Vector3& GetPosition() const { return m_position; }
  void SetPosition(const Vector3& position) { m_position = position; }
  const Quaternion& GetRotation() const { return m_rotation; }
  void SetRotation(const Quaternion& rotation) { m_rotation = rotation; }
  float GetRotation2D() const { return m_rotation2d; }
  // Sets rotation2d and rebuilds the rotation about z from it and its offset.
  void SetRotation2D(float degrees);
  const Vector3& GetScale() const { return m_scale; }
  void SetScale(const Vector3& scale) { m_scale = scale; }
  const Vector3& GetPivot() const { return m_pivot; }
  void SetPivot(const Vector3& pivot) { m_pivot = pivot; }

  // The position mapped by the parent's cached world matrix.
  Vector3 GetWorldPos() const;
  // Moves the entity so that its world position becomes `p` (or, with
  // move_parent set and not `ownPositionOnly`, moves its parent by the
  // difference). The matrices follow at the next update.
  void SetWorldPos(const Vector3& p, bool ownPositionOnly);
  const Matrix3x4& GetLocalMatrix(bool recompute);
  const Matrix3x4& GetWorldMatrix(bool recompute);
  // The point `position + offset` in the layer root's space before the
  // root's own transform: the screen's logical 2D space.
  Vector3 GetLogicalWorldPos(const Vector3& offset);
  // The offset that GetLogicalWorldPos would need to return `q`.
  Vector3 FromLogicalWorldPos(const Vector3& q);
  // Both matrices of this entity and then of every descendant, depth first.
  void UpdateTransforms();
  // Whether this entity or an ancestor is drawn on top.
  bool IsRenderOnTop() const;

  bool IsVisible() const { return m_visibility != 0; }
  void SetVisible(bool visible) { m_visibility = visible ? 1 : 0; }
  bool GetIgnoreCursorEvents() const { return m_ignoreCursorEvents; }
  void SetIgnoreCursorEvents(bool ignore) { m_ignoreCursorEvents = ignore; }
  bool GetMoveParent() const { return m_moveParent; }
  void SetMoveParent(bool moveParent) { m_moveParent = moveParent; }
  void SetRenderOnTop(bool onTop) { m_renderOnTop = onTop ? 1 : 0; }
  // The entity's own flag; IsRenderOnTop also asks the ancestors.
  bool GetRenderOnTop() const { return m_renderOnTop != 0; }
  bool GetDebugStates() const { return m_debugStates; }
  void SetDebugStates(bool debug) { m_debugStates = debug; }
  const std::string& GetMessageScriptFunction() const { return m_messageScriptFunction; }

  // ---- Cursors --------------------------------------------------------------

  // Steps 2 and 3 of ProcessCursor, for classes that route cursors themselves.
  bool OfferCursorToChildren(const AppCursor& cursor);
  bool OfferCursorToState(const AppCursor& cursor);

  // ---- Channels -------------------------------------------------------------

  // Declares a channel of the entity's own (or returns the existing one of
  // the same type); a name taken by another type logs an error and gives a
  // handle without value. Built-in names are always answered first.
  AnimationChannel AddUserChannel(const char* name, ChannelType type);

  // ---- Descriptions (entity_description.cpp) -------------------------------------

  // The three sections of a description. Values declare and set channels,
  // states are appended after any the entity has, children are created by
  // element name (or from an "entity_ref") and appended. Each stops at the
  // first error, which it has logged.
  bool LoadValues(XMLNode* element);
  bool LoadStates(XMLNode* element);
  bool LoadChildren(XMLNode* element, Package* package);
  // An "entity_ref" element: the entity of its file (from its "pack" or the
  // scene's package) with the reference's own values, children and states
  // applied. Null after an error line.
  static Entity* LoadEntityRef(XMLNode* element, SceneServices* scene);
  // A new entity of the type named by the file's root element, loaded from
  // it; null when the file is missing or broken, the type unknown or the load
  // failed.
  static Entity* LoadFromFile(Package* package, const char* fileName, SceneServices* scene);

  // ---- Lua and the type registry (entity_registry.cpp, entity_lua.cpp) -----------

  // Pushes a wrapper of the class "pellux.entities." + GetClassName().
  void PushToLua(lua_State* luaState);

  // What a type brings: an init function (its result is not looked at), a
  // shutdown function, its factory and its own script methods (a luaL_Reg
  // array ended by a null name; may be null).
  using InitFunction = bool (*)();
  using ShutdownFunction = void (*)();
  using CreateFunction = Entity* (*)(SceneServices* scene);

  // Makes a type creatable by name below `superclassName` ("" only for
  // "entity"). Before start-up the registration waits for InitSubclasses
  // and returns true; afterwards the type is resolved at once and the result
  // says whether that worked.
  static bool RegisterSubclass(const char* name, const char* superclassName, InitFunction init,
                               ShutdownFunction shutdown, CreateFunction create,
                               const luaL_Reg* methods);
  // Application start-up, after the application's registration operations.
  static void InitSubclasses();
  // Application shutdown.
  static void ShutdownSubclasses();
  // A new entity of the named type for `scene`, or null after an error line.
  static Entity* CreateSubclass(const char* name, SceneServices* scene);
  // Every registration of the run, refused ones included, in the order made:
  // (type name, superclass name).
  static std::vector<std::pair<std::string, std::string>> GetRegisteredSubclasses();
  // Builds the script classes of every entity type, then of states and
  // processes, in `luaState`; installs the entity push of the call helper.
  static void RegisterScriptClasses(lua_State* luaState);
  // The methods of "pellux.entities.entity", which every entity class inherits.
  static const luaL_Reg* GetScriptMethods();

 protected:
  struct UserChannel {
    ChannelType type = ChannelType_Invalid;
    alignas(16) uint8_t value[kChannelValueSize] = {};
  };

  // Rebuilds the rotation about z from rotation2d and its offset.
  void RebuildRotation2D();

  std::string m_name;
  SceneServices* m_scene;
  Entity* m_parent = nullptr;
  std::vector<Entity*> m_children;
  std::vector<EntityState*> m_states;
  // A state is current when 0 <= index < state count.
  int m_currentState = -1;
  Vector3 m_position;
  Quaternion m_rotation;
  float m_rotation2d = 0.0f;
  float m_rotation2dOffset = 0.0f;
  Vector3 m_scale{1.0f, 1.0f, 1.0f};
  Vector3 m_scaleOffset{1.0f, 1.0f, 1.0f};
  Vector3 m_pivot;
  // Bool channels: one byte, any non-zero value is true.
  uint8_t m_visibility = 1;
  uint8_t m_renderOnTop = 0;
  bool m_ignoreCursorEvents = false;
  bool m_moveParent = false;
  bool m_debugStates = false;
  Matrix3x4 m_localMatrix;
  Matrix3x4 m_worldMatrix;
  std::string m_messageScriptFunction;
  // A map keeps each buffer at its address, so handles stay valid.
  std::map<std::string, UserChannel> m_userChannels;
};
