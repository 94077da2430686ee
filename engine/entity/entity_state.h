// Entity states: each entity's small state machine.
//
// An entity has an ordered list of named states, one of which is current. A
// state is an ordered list of state processes (state_process.h) that run
// while it is current. Each frame the current state updates its processes in
// order; a process may answer with a Transition, and the state then switches
// its entity to another state, at once or after a delay, drawing one of
// several candidate targets at random from the scene's effects generator.
//
// Only the owning entity enters and exits its states; only the current state
// is updated or offered input.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/support/xml.h"

struct AppCursor;
class Entity;
class StateProcess;

// How a process asks its state to switch.
struct Transition {
  // The target's entity path; "" for the entity owning the process. States
  // ignore it: a trigger carries out other entities' transitions itself.
  std::string entity;
  // Candidate target states; one is drawn at random.
  std::vector<std::string> states;
  // 0 or less: at once; otherwise after this many seconds.
  float delay = 0.0f;
};

class EntityState {
 public:
  explicit EntityState(Entity* owner);
  // Deletes the processes in order.
  ~EntityState();
  EntityState(const EntityState&) = delete;
  EntityState& operator=(const EntityState&) = delete;

  // The "state" element: its name, then one process per child element,
  // created by the element's name as written. False (after the error of the
  // part that failed) leaves the state to the caller to delete.
  bool LoadFromXML(XMLNode* element);

  // Forgets a pending delayed transition, then starts the processes in order.
  void Enter();
  // Stops the processes in order.
  void Exit();
  // Runs the pending delayed transition when its time is up; otherwise
  // updates the processes in order and carries out the first immediate
  // transition one of them returns (the rest then wait for the next frame).
  void Update(float seconds);
  // The processes in order; true at the first that consumes the cursor (a
  // hover offer goes to all of them, true when any took it).
  bool OfferInput(const AppCursor& cursor);

  StateProcess* FindProcess(const char* name) const;
  // The owner's full name, ":" and the state's name.
  std::string GetFullName() const;

  // Pushes a wrapper of the class "pellux.EntityState".
  void PushToLua(lua_State* luaState);
  // Registers "pellux.EntityState", then the process classes
  // (StateProcess::RegisterScriptClasses). Entity::RegisterScriptClasses
  // calls it.
  static void RegisterScriptClass(lua_State* luaState);

  Entity* GetOwner() const { return m_owner; }
  const std::string& GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name ? name : ""; }
  const std::vector<StateProcess*>& GetProcesses() const { return m_processes; }
  // Takes ownership.
  void AddProcess(StateProcess* process) { m_processes.push_back(process); }
  // The process whose update is running; null outside Update.
  StateProcess* GetCurrentProcess() const { return m_currentProcess; }
  // The target of a delayed transition; "" when none is pending.
  const std::string& GetPendingTarget() const { return m_pendingTarget; }
  float GetDelayLeft() const { return m_delayLeft; }

 private:
  Entity* m_owner;
  std::vector<StateProcess*> m_processes;
  std::string m_name;
  std::string m_pendingTarget;
  float m_delayLeft = 0.0f;
  StateProcess* m_currentProcess = nullptr;
};
