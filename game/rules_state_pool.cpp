#include "game/rules_state_pool.h"

RulesStatePool::Lease::Lease(Lease&& other) noexcept
    : m_pool(other.m_pool), m_state(std::move(other.m_state)) {
  other.m_pool = nullptr;
}

RulesStatePool::Lease& RulesStatePool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    m_pool = other.m_pool;
    m_state = std::move(other.m_state);
    other.m_pool = nullptr;
  }
  return *this;
}

RulesStatePool::Lease::~Lease() { release(); }

void RulesStatePool::Lease::release() {
  if (m_pool && m_state) m_pool->giveBack(std::move(m_state));
  m_state.reset();
  m_pool = nullptr;
}

RulesStatePool::Lease RulesStatePool::acquire() {
  if (!m_idle.empty()) {
    std::unique_ptr<RulesState> state = std::move(m_idle.back());
    m_idle.pop_back();
    // A duel cut short by an error may have left values on the stack.
    lua_settop(state->luaState(), 0);
    state->reset();
    return Lease(this, std::move(state));
  }
  auto state = std::make_unique<RulesState>();
  if (!state->open(m_base, m_db, m_gameScripts)) return Lease();
  ++m_opened;
  return Lease(this, std::move(state));
}

void RulesStatePool::giveBack(std::unique_ptr<RulesState> state) {
  if (m_idle.size() < kMaxIdle) m_idle.push_back(std::move(state));
}
