// The engine's concrete state processes besides input (input_process.h).
//
// Each is written in a state's description as an element named by its type:
//
//   type           class                 fires / does
//   sound          SoundProcess          when its sound has played 1 + repeat times
//   channel_value  ChannelValueProcess   when a channel comes within tolerance of a value
//   animation      AnimationProcess      drives a channel through a curve; fires at its end
//   dragged_over   DraggedOverProcess    when the entity lies over a sibling of its tree
//   timer          TimerProcess          after a random time between min_time and max_time
//   state_entered  StateEnteredProcess   once, as its state is entered
//   auto_orient    AutoOrientProcess     turns and flips the entity the way it moves
//   script         ScriptProcess         calls a Lua function on start, each frame, on stop
//
// The first six are triggers (every trigger attribute and action applies);
// timer and state_entered register under "state_process" all the same, which
// only decides their script classes.
//
//   <sound file="click" pack="client.pak" loop="false" stream="false" repeat="1"
//          optional="true"/>
//   <channel_value channel="alpha" value="1" tolerance="0.01" check_on_start="false"/>
//   <animation channel="positionX" constant_interval="0.5"><keys>0 100</keys></animation>
//   <dragged_over tolerance="40" filter_func="AcceptsDrop"/>
//   <timer min_time="1" max_time="2.5"/>
//   <state_entered><set_channel channel="slot">2</set_channel></state_entered>
//   <auto_orient auto_rotate="true" flip="horizontal"/>
//   <script file="menu.lua" func="OnMenu" run_each_frame="true" run_on_stop="true"/>
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <string>

#include "engine/entity/animation_channel.h"
#include "engine/entity/animation_curve.h"
#include "engine/entity/state_process.h"

class Sound;

class SoundProcess : public TriggerProcess {
 public:
  explicit SoundProcess(EntityState* owner) : TriggerProcess(owner) {}
  ~SoundProcess() override;

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  // Sets the loop flag on the shared sound and plays it from the start.
  void Start() override;
  void Stop() override;
  bool LoadFromXML(XMLNode* element) override;
  bool CheckTrigger(float seconds) override;

  // Replaces the held sound by `file` of the package `pack` (null: the
  // scene's). False after an error line; the process then has no sound.
  bool LoadSound(const char* pack, const char* file);

  Sound* GetSound() const { return m_sound; }
  bool GetLoop() const { return m_loop; }
  bool GetStream() const { return m_stream; }
  int32_t GetRepeat() const { return m_repeat; }
  int32_t GetPlays() const { return m_plays; }

 private:
  void ReleaseSound();

  Sound* m_sound = nullptr;
  bool m_loop = false;
  bool m_stream = false;
  int32_t m_repeat = 0;
  int32_t m_plays = 0;
};

class ChannelValueProcess : public TriggerProcess {
 public:
  explicit ChannelValueProcess(EntityState* owner) : TriggerProcess(owner) {}

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  void Start() override;
  bool LoadFromXML(XMLNode* element) override;
  // Fires while the channel is strictly closer than the tolerance to the
  // value; without check_on_start only after it has once been farther.
  bool CheckTrigger(float seconds) override;

  const AnimationChannel& GetChannel() const { return m_channel; }
  const void* GetTriggerValue() const { return m_triggerValue; }
  float GetTolerance() const { return m_tolerance; }
  bool GetCheckOnStart() const { return m_checkOnStart; }
  bool IsArmed() const { return m_armed; }

 private:
  AnimationChannel m_channel;
  float m_tolerance = 0.0f;
  alignas(16) uint8_t m_triggerValue[kChannelValueSize] = {};
  bool m_checkOnStart = true;
  bool m_armed = true;
};

class AnimationProcess : public TriggerProcess {
 public:
  explicit AnimationProcess(EntityState* owner) : TriggerProcess(owner) {}

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  // Restarts the curve from its first key.
  void Start() override;
  // The curve; the process is named after its channel unless "name" says
  // otherwise.
  bool LoadFromXML(XMLNode* element) override;
  // Advances the curve (which writes the channel); fires when it has ended.
  bool CheckTrigger(float seconds) override;

  AnimationCurve* GetCurve() { return &m_curve; }
  // The script methods of "pellux.state_processes.animation".
  static const luaL_Reg* GetScriptMethods();

 private:
  AnimationCurve m_curve;
};

class DraggedOverProcess : public TriggerProcess {
 public:
  explicit DraggedOverProcess(EntityState* owner) : TriggerProcess(owner) {}

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  // Finds the topmost ancestor, whose direct children are the candidates.
  void Start() override;
  bool LoadFromXML(XMLNode* element) override;
  // The first candidate strictly within the tolerance (x and y of the local
  // positions) fires, or with filter_func decides the frame by its answer.
  bool CheckTrigger(float seconds) override;

  float GetTolerance() const { return m_tolerance; }
  const std::string& GetFilterFunction() const { return m_filterFunction; }
  Entity* GetRoot() const { return m_root; }

 private:
  float m_tolerance = 0.0f;
  std::string m_filterFunction;
  Entity* m_root = nullptr;
};

class TimerProcess : public TriggerProcess {
 public:
  explicit TimerProcess(EntityState* owner) : TriggerProcess(owner) {}

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  // Draws the time to wait from the scene's effects generator.
  void Start() override;
  bool LoadFromXML(XMLNode* element) override;
  // Fires once the drawn time has run out; it is not drawn again until the
  // next start, so a timer that does not fire once fires every frame after.
  bool CheckTrigger(float seconds) override;

  // Takes effect at the next start.
  void SetInterval(float minTime, float maxTime) {
    m_minTime = minTime;
    m_maxTime = maxTime;
  }
  float GetMinTime() const { return m_minTime; }
  float GetMaxTime() const { return m_maxTime; }
  float GetRemaining() const { return m_remaining; }
  // The script methods of "pellux.state_processes.timer".
  static const luaL_Reg* GetScriptMethods();

 private:
  float m_minTime = 0.0f;
  float m_maxTime = 0.0f;
  float m_remaining = 0.0f;
};

// Runs its actions once, in its place among the state's starts. A transition
// of its own entity has no effect here (the state is still being entered);
// everything else does.
class StateEnteredProcess : public TriggerProcess {
 public:
  explicit StateEnteredProcess(EntityState* owner) : TriggerProcess(owner) {
    m_name = "state_entered";
  }

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  void Start() override;
  bool CheckTrigger(float seconds) override;
};

class AutoOrientProcess : public StateProcess {
 public:
  enum Flags : uint32_t {
    Flag_AutoRotate = 1,
    Flag_FlipHorizontal = 2,
    Flag_FlipVertical = 4,
  };

  explicit AutoOrientProcess(EntityState* owner) : StateProcess(owner) {}

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  void Start() override;
  // Never returns a transition.
  Transition* Update(float seconds) override;
  bool LoadFromXML(XMLNode* element) override;

  uint32_t GetFlags() const { return m_flags; }

 private:
  float m_lastX = 0.0f;
  float m_lastY = 0.0f;
  uint32_t m_flags = 0;
  AnimationChannel m_rotationChannel;
  AnimationChannel m_flipChannel;
};

// Calls func(entity, phase, dt) with the phase "start", "running" or "stop";
// a state name answered while running (with an optional delay) switches the
// entity's state.
class ScriptProcess : public StateProcess {
 public:
  explicit ScriptProcess(EntityState* owner) : StateProcess(owner) {}

  const char* GetLuaClassName() const override;
  const char* GetTypeName() const override;
  const char* GetSuperTypeName() const override;
  void Start() override;
  void Stop() override;
  Transition* Update(float seconds) override;
  bool LoadFromXML(XMLNode* element) override;

  const std::string& GetFunction() const { return m_function; }
  bool GetRunOnStart() const { return m_runOnStart; }
  bool GetRunEachFrame() const { return m_runEachFrame; }
  bool GetRunOnStop() const { return m_runOnStop; }

 private:
  // Calls the function; a non-empty state name it answers becomes the
  // transition when `keepAnswer` is set.
  void Call(const char* phase, float seconds, bool keepAnswer);

  std::string m_function;
  bool m_runOnStart = true;
  bool m_runEachFrame = false;
  bool m_runOnStop = false;
  Transition m_transition;
  // A delayed answer has been handed to the state, which counts it down.
  bool m_delayHandedOver = false;
};

// The empty method table of the types that add no script methods of their own.
const luaL_Reg* GetNoScriptMethods();
