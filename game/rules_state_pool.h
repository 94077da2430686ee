// Rules states for whatever runs duel after duel (the local game server):
// a duel leases a state, and when the lease ends the state waits for the
// next duel instead of being closed. A state is put back (RulesState::reset)
// and its stack emptied when it is leased again, so a duel that ended in
// the middle (a surrender, a lost player, a failed script call) hands the
// next one the same clean state as a duel that played out.
//
// A lease is one duel's: no two leases hold one state. The pool is used
// from one thread at a time (the game server's, under its lock), like the
// states in it; leases must end before the pool does.
#pragma once

#include <cstddef>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "game/rules_state.h"

class Package;
class PlayMaterialDB;

class RulesStatePool {
 public:
  // Idle states kept beyond that are closed: a burst of duels does not keep
  // its memory for good.
  static constexpr size_t kMaxIdle = 8;

  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Null for an empty lease (the rules did not load).
    lua_State* luaState() const { return m_state ? m_state->luaState() : nullptr; }
    explicit operator bool() const { return m_state != nullptr; }
    // Gives the state back now; no Game may still use it.
    void release();

   private:
    friend class RulesStatePool;
    Lease(RulesStatePool* pool, std::unique_ptr<RulesState> state)
        : m_pool(pool), m_state(std::move(state)) {}

    RulesStatePool* m_pool = nullptr;
    std::unique_ptr<RulesState> m_state;
  };

  // `base` is open and `db` loaded; both outlive the pool. Each state also
  // loads `gameScripts` (RulesState::open).
  RulesStatePool(Package* base, PlayMaterialDB& db, std::vector<std::string> gameScripts = {})
      : m_base(base), m_db(db), m_gameScripts(std::move(gameScripts)) {}
  RulesStatePool(const RulesStatePool&) = delete;
  RulesStatePool& operator=(const RulesStatePool&) = delete;

  // An idle state put back, or a new one with the rules loaded; an empty
  // lease after the error lines when the rules do not load.
  Lease acquire();
  // States opened so far, and how many of them wait for a duel.
  size_t opened() const { return m_opened; }
  size_t idle() const { return m_idle.size(); }

 private:
  void giveBack(std::unique_ptr<RulesState> state);

  Package* m_base;
  PlayMaterialDB& m_db;
  std::vector<std::string> m_gameScripts;
  std::vector<std::unique_ptr<RulesState>> m_idle;
  size_t m_opened = 0;
};
