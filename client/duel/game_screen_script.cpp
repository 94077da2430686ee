// The duel screen's methods for scripts ("corveline.GameScreen"): the six
// functions through which the tutorial script shows its tooltip and arrow
// and looks at the next feedback message. Each takes the screen as self.
#include <lua.hpp>
#include <string>

#include "client/app/corveline_app.h"
#include "client/duel/game_screen.h"
#include "engine/support/json.h"
#include "engine/support/lua_host.h"

namespace {

// Exposes the screen to Lua as C functions that share one calling pattern. Each checks argument 1
// as the screen against this class name, reads its further arguments from stack position 2 on,
// calls the matching screen method and returns the number of values it pushed. The two peek
// functions answer with a single nil when there is nothing to read, so a script can test their
// first result.
constexpr char kClassName[] = "corveline.GameScreen";

GameScreen* Self(lua_State* luaState) { return LuaCheckSelf<GameScreen>(luaState, kClassName); }

// A string argument; absent or not a string reads as empty.
std::string StringArg(lua_State* luaState, int index) {
  // The type is tested first because lua_tolstring would turn a number into a string in place on
  // the stack; here a number reads as empty.
  if (lua_type(luaState, index) != LUA_TSTRING) return std::string();
  size_t length = 0;
  const char* text = lua_tolstring(luaState, index, &length);
  // Passing the length keeps zero bytes inside a Lua string.
  return std::string(text, length);
}

}  // namespace

int GameScreen::LuaShowTutorialTooltip(lua_State* luaState) {
  GameScreen* self = Self(luaState);
  const std::string title = StringArg(luaState, 2);
  const std::string text = StringArg(luaState, 3);
  const std::string anchor = StringArg(luaState, 4);
  const std::string highlight = StringArg(luaState, 5);
  const std::string item1 = StringArg(luaState, 6);
  const std::string item2 = StringArg(luaState, 7);
  const int actionIcon = LuaToInt(luaState, 8);
  const std::string eventName = StringArg(luaState, 9);
  const bool showNext = lua_toboolean(luaState, 10) != 0;
  const bool hideEndTurnGlow = lua_toboolean(luaState, 11) != 0;
  // The event is optional: an empty name or a missing app skips the tracking, and the tooltip is
  // shown regardless.
  if (!eventName.empty() && g_clientApp) {
    JsonValue parameters(JsonValue::Type_Object);
    g_clientApp->TrackingRecordEvent(eventName.c_str(), parameters);
  }
  self->SetLayerOn(SceneLayer_Tutorial, true);
  self->ShowTutorialTooltip(title, text, anchor, highlight, item1, item2, actionIcon, showNext,
                            hideEndTurnGlow);
  return 0;
}

int GameScreen::LuaHideTutorialTooltip(lua_State* luaState) {
  Self(luaState)->HideTutorialTooltip();
  return 0;
}

int GameScreen::LuaPeekGameFeedback(lua_State* luaState) {
  GameScreen* self = Self(luaState);
  int kind = 0, player = 0;
  if (!self->PeekFeedback(&kind, &player)) {
    lua_pushnil(luaState);
    return 1;
  }
  lua_pushinteger(luaState, kind);
  lua_pushinteger(luaState, player);
  return 2;
}

int GameScreen::LuaPeekGameFeedbackArgs(lua_State* luaState) {
  GameScreen* self = Self(luaState);
  int64_t value = 0;
  // A non-integral or missing offset or size reads nothing.
  int isNumber = 0;
  // Lua's conversion accepts 2.0 and the string "2" as 2, while 2.5 clears isNumber and leads to
  // nil.
  const lua_Integer offset = lua_tointegerx(luaState, 2, &isNumber);
  int sizeIsNumber = 0;
  const lua_Integer size = lua_tointegerx(luaState, 3, &sizeIsNumber);
  // The range of size is tested while it is still a lua_Integer, so a huge value cannot be
  // narrowed into 1 to 4 by the cast below.
  if (!isNumber || !sizeIsNumber || size < 1 || size > 4 ||
      !self->PeekFeedbackArg(offset, static_cast<int>(size), &value)) {
    lua_pushnil(luaState);
    return 1;
  }
  lua_pushinteger(luaState, static_cast<lua_Integer>(value));
  return 1;
}

int GameScreen::LuaShowTutorialArrow(lua_State* luaState) {
  Self(luaState)->ShowTutorialArrow(StringArg(luaState, 2));
  return 0;
}

int GameScreen::LuaHideTutorialArrow(lua_State* luaState) {
  Self(luaState)->HideTutorialArrow();
  return 0;
}

const luaL_Reg* GameScreen::ScriptMethods() {
  // The table is static because the caller receives a pointer to it; the null pair ends the list
  // for Lua's registration functions.
  static const luaL_Reg kMethods[] = {
      {"ShowTutorialTooltip", &GameScreen::LuaShowTutorialTooltip},
      {"HideTutorialTooltip", &GameScreen::LuaHideTutorialTooltip},
      {"PeekGameFeedback", &GameScreen::LuaPeekGameFeedback},
      {"PeekGameFeedbackArgs", &GameScreen::LuaPeekGameFeedbackArgs},
      {"ShowTutorialArrow", &GameScreen::LuaShowTutorialArrow},
      {"HideTutorialArrow", &GameScreen::LuaHideTutorialArrow},
      {nullptr, nullptr},
  };
  return kMethods;
}
