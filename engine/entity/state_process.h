// State processes: the behaviours an entity state runs.
//
// A process is started when its state is entered, updated every frame while
// the state is current, offered the cursors that hit the entity, and stopped
// when the state is left. TriggerProcess is the base of the processes that
// wait for a condition and then carry out the actions their description
// declares: switch an entity's state, post a message, call a script function
// or set a channel. The concrete types are created by type name through the
// process type registry.
//
// Description of a trigger (the element is named by the process type):
//
//   <input name="tap" fire_once="true">
//     <transition entity="path" delay="0.5">state_a state_b</transition>
//     <message target="SCENE" name="card_played">argument text</message>
//     <script file="card.lua">OnCardTapped</script>
//     <set_channel entity="path" channel="positionY">10</set_channel>
//   </input>
//
// An empty or missing entity path means the owning entity; only its
// transitions may be delayed or name several states. A script function is
// called with the entity and the process and may answer a state name and a
// delay, which becomes a transition of the owning entity.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/entity/entity_state.h"
#include "engine/support/lua_host.h"
#include "engine/support/xml.h"

struct AppCursor;
class Entity;

class StateProcess : public LuaWrappable {
 public:
  explicit StateProcess(EntityState* owner) : m_owner(owner) {}
  ~StateProcess() override = default;

  // "pellux.state_processes." followed by the type name.
  const char* GetLuaClassName() const override;
  // Called by EntityState::Enter and EntityState::Exit.
  virtual void Start();
  virtual void Stop();
  // The frame step. A returned transition stays owned by the process and must
  // stay valid until the state has used it.
  virtual Transition* Update(float seconds) = 0;
  // Reads the name; always true.
  virtual bool LoadFromXML(XMLNode* element);
  // Whether the process consumes the cursor; the base never does.
  virtual bool HandleInput(const AppCursor& cursor);
  // The registered type name and the name of the type it is registered under.
  virtual const char* GetTypeName() const;
  virtual const char* GetSuperTypeName() const;

  // The state's full name, "." and the process name, or "anonymous".
  std::string GetFullName() const;
  const std::string& GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name ? name : ""; }
  EntityState* GetOwnerState() const { return m_owner; }
  Entity* GetEntity() const;

  // ---- The process type registry ------------------------------------------

  // A new process for `state`; a null function marks an abstract type.
  using CreateFunction = StateProcess* (*)(EntityState* state);

  // Makes the type creatable by name. `superclassName` ("" only for
  // "state_process") decides only the chain of script classes; `methods` are
  // the type's own (a luaL_Reg array ended by a null name; may be null).
  // Before start-up the registration waits for InitSubclasses and returns
  // true; afterwards it takes effect at once, and a taken or invalid name is
  // refused.
  static bool RegisterSubclass(const char* name, const char* superclassName, CreateFunction create,
                               const luaL_Reg* methods);
  // A new process of the named type, or null (after an error line) for an
  // unknown or abstract type.
  static StateProcess* CreateSubclass(const char* name, EntityState* state);
  // Application start-up, after the application's registration operations.
  static void InitSubclasses();
  // Application shutdown.
  static void ShutdownSubclasses();
  // Builds "pellux.state_processes.<type>" for every type, each on its
  // superclass's class.
  static void RegisterScriptClasses(lua_State* luaState);
  // The methods of "pellux.state_processes.state_process".
  static const luaL_Reg* GetScriptMethods();

 protected:
  // Runs a script file of the scene's package in the scene's script state (it
  // defines the functions a process calls). False, after an error line naming
  // `processKind`, when there is no script state or the file fails.
  bool RunSceneScriptFile(const char* file, const char* processKind);

  EntityState* m_owner;
  std::string m_name;
};

// One declared action of a trigger.
struct TriggerAction {
  enum Type {
    Type_Transition = 0,
    Type_Message = 1,
    Type_Script = 2,
    Type_SetChannel = 3,
  };

  Type type = Type_Transition;
  Transition transition;      // transition
  std::string target;         // message
  std::string messageName;    // message
  std::string argument;       // message
  std::string function;       // script: a global Lua function
  std::string channelEntity;  // set_channel: "" for the owning entity
  std::string channel;        // set_channel
  std::string value;          // set_channel: the value text
};

class TriggerProcess : public StateProcess {
 public:
  explicit TriggerProcess(EntityState* owner) : StateProcess(owner) {}

  const char* GetLuaClassName() const override;
  // Makes a fire-once trigger ready to fire again.
  void Start() override;
  // When the condition holds (and a fire-once trigger has not fired since
  // its state was entered), carries out the actions in order. A transition
  // of the owning entity, or a script's answer, ends the list and is
  // returned to the state.
  Transition* Update(float seconds) override;
  // fire_once, the actions, then the name.
  bool LoadFromXML(XMLNode* element) override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;

  // Whether the trigger fires in this frame.
  virtual bool CheckTrigger(float seconds) = 0;
  // The argument of a message action whose description gives none: what
  // the firing measured (empty by default).
  virtual std::string FiringArgument() const { return {}; }

  bool LoadTransition(XMLNode* element, TriggerAction* action);
  bool LoadMessage(XMLNode* element, TriggerAction* action);
  bool LoadScript(XMLNode* element, TriggerAction* action);
  bool LoadSetChannel(XMLNode* element, TriggerAction* action);

  const std::vector<TriggerAction>& GetActions() const { return m_actions; }
  // For widgets that rewrite the actions of their loaded descriptions.
  std::vector<TriggerAction>& GetMutableActions() { return m_actions; }
  bool GetFireOnce() const { return m_fireOnce; }
  bool HasFired() const { return m_fired; }

 protected:
  // The entity an action names: the owner for "", else the path resolved
  // against the owner's full name. Null when nothing matches.
  Entity* FindActionTarget(const std::string& path);
  // Calls the script action's function; a non-empty state name it answers
  // becomes the script transition.
  bool RunScriptAction(const TriggerAction& action);
  void RunSetChannelAction(const TriggerAction& action);

  std::vector<TriggerAction> m_actions;
  bool m_fireOnce = true;
  bool m_fired = false;
  // Built from a script action's answer; its entity is always "".
  Transition m_scriptTransition;
};
