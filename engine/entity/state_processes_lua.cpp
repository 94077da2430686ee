// Script methods of the process types of state_processes.h, on top of those
// every process inherits from its registered superclass.
#include "engine/entity/state_processes.h"
#include "engine/support/lua_host.h"

namespace {

const char kAnimationClass[] = "pellux.state_processes.animation";
const char kTimerClass[] = "pellux.state_processes.timer";

// GetAnimCurve() -> the process's curve ("pellux.Animation").
int AnimationGetAnimCurve(lua_State* L) {
  AnimationProcess* self = LuaCheckSelf<AnimationProcess>(L, kAnimationClass);
  self->GetCurve()->Push(L);
  return 1;
}

// SetInterval(min, max): the bounds of the next start's draw.
int TimerSetInterval(lua_State* L) {
  TimerProcess* self = LuaCheckSelf<TimerProcess>(L, kTimerClass);
  auto minTime = static_cast<float>(luaL_checknumber(L, 2));
  auto maxTime = static_cast<float>(luaL_checknumber(L, 3));
  self->SetInterval(minTime, maxTime);
  return 0;
}

const luaL_Reg kAnimationMethods[] = {
    {"GetAnimCurve", AnimationGetAnimCurve},
    {nullptr, nullptr},
};

const luaL_Reg kTimerMethods[] = {
    {"SetInterval", TimerSetInterval},
    {nullptr, nullptr},
};

const luaL_Reg kNoMethods[] = {
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* AnimationProcess::GetScriptMethods() { return kAnimationMethods; }
const luaL_Reg* TimerProcess::GetScriptMethods() { return kTimerMethods; }
const luaL_Reg* GetNoScriptMethods() { return kNoMethods; }
