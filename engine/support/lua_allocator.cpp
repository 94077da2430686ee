#include "engine/support/lua_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/platform/log.h"

namespace {

constexpr size_t kGrain = 16;  // malloc's alignment, enough for any Lua value
constexpr size_t kClasses = kLuaPoolLargest / kGrain;
constexpr size_t kSlabBytes = 64 * 1024;

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

class StatePool {
 public:
  ~StatePool() {
    while (m_slabs) {
      void* next = *static_cast<void**>(m_slabs);
      free(m_slabs);
      m_slabs = next;
    }
  }

  void* take(size_t size) {
    const size_t sizeClass = ClassOf(size);
    if (FreeBlock* block = m_free[sizeClass]) {
      m_free[sizeClass] = block->next;
      return block;
    }
    const size_t bytes = (sizeClass + 1) * kGrain;
    if (static_cast<size_t>(m_end - m_next) < bytes) {
      // The tail of the old slab (under kLuaPoolLargest bytes) stays unused.
      char* slab = static_cast<char*>(malloc(kSlabBytes));
      if (!slab) return nullptr;
      *reinterpret_cast<void**>(slab) = m_slabs;
      m_slabs = slab;
      m_next = slab + kGrain;
      m_end = slab + kSlabBytes;
    }
    void* block = m_next;
    m_next += bytes;
    return block;
  }

  void give(void* block, size_t size) {
    const size_t sizeClass = ClassOf(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = m_free[sizeClass];
    m_free[sizeClass] = freed;
  }

  // Blocks Lua holds; the state's own block is the first made and the last
  // freed, so none left means the state is closed.
  size_t live = 0;
  // Set once lua_newstate returned: from then on the last free ends the pool.
  bool ownedByState = false;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* m_free[kClasses] = {};
  char* m_next = nullptr;
  char* m_end = nullptr;
  void* m_slabs = nullptr;  // each slab's first word links the next
};

// lua_Alloc: `osize` is the block's size when `ptr` is set (for a new block
// Lua passes the object's type there instead).
void* PooledAlloc(void* userData, void* ptr, size_t osize, size_t nsize) {
  auto* pool = static_cast<StatePool*>(userData);
  if (!ptr) osize = 0;
  const bool wasPooled = ptr && osize <= kLuaPoolLargest;
  if (nsize == 0) {
    if (!ptr) return nullptr;
    if (wasPooled) {
      pool->give(ptr, osize);
    } else {
      free(ptr);
    }
    if (--pool->live == 0 && pool->ownedByState) delete pool;
    return nullptr;
  }
  const bool pooled = nsize <= kLuaPoolLargest;
  if (!ptr) {
    void* block = pooled ? pool->take(nsize) : malloc(nsize);
    if (block) ++pool->live;
    return block;
  }
  if (wasPooled && pooled && ClassOf(osize) == ClassOf(nsize)) return ptr;
  if (!wasPooled && !pooled) return realloc(ptr, nsize);
  // Between classes, or between the pool and the C library. A failure leaves
  // the old block as it was, as Lua expects.
  void* block = pooled ? pool->take(nsize) : malloc(nsize);
  if (!block) return nullptr;
  memcpy(block, ptr, std::min(osize, nsize));
  if (wasPooled) {
    pool->give(ptr, osize);
  } else {
    free(ptr);
  }
  return block;
}

int Panic(lua_State* luaState) {
  const char* message = lua_tostring(luaState, -1);
  PLOG_ERROR("Unprotected Lua error: %s.", message ? message : "(not a text)");
  return 0;  // Lua aborts
}

}  // namespace

lua_State* LuaNewPooledState() {
  auto* pool = new (std::nothrow) StatePool;
  if (!pool) return nullptr;
  lua_State* luaState = lua_newstate(PooledAlloc, pool);
  if (!luaState) {
    // Whatever lua_newstate made it freed again.
    delete pool;
    return nullptr;
  }
  pool->ownedByState = true;
  lua_atpanic(luaState, Panic);
  return luaState;
}
