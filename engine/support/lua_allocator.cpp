#include "engine/support/lua_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/platform/log.h"

// The sanitizer build marks the pool's free blocks and the unused rest of
// each block, so reads and writes there are caught as they would be in
// blocks of the C library.
#if defined(__SANITIZE_ADDRESS__)
#define POOL_MARKS_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_MARKS_BLOCKS 1
#endif
#endif
#if defined(POOL_MARKS_BLOCKS)
#include <sanitizer/asan_interface.h>
#define POOL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define POOL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define POOL_POISON(block, size) ((void)(block), (void)(size))
#define POOL_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace {

constexpr size_t kGrain = 16;  // malloc's alignment, enough for any Lua value
constexpr size_t kClasses = kLuaPoolLargest / kGrain;
constexpr size_t kSlabBytes = 64 * 1024;

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }
size_t ClassBytes(size_t size) { return (ClassOf(size) + 1) * kGrain; }

class StatePool {
 public:
  ~StatePool() {
    while (m_slabs) {
      POOL_UNPOISON(m_slabs, kSlabBytes);
      void* next = *static_cast<void**>(m_slabs);
      free(m_slabs);
      m_slabs = next;
    }
  }

  void* take(size_t size) {
    const size_t sizeClass = ClassOf(size);
    const size_t bytes = ClassBytes(size);
    if (FreeBlock* block = m_free[sizeClass]) {
      POOL_UNPOISON(block, bytes);
      m_free[sizeClass] = block->next;
      POOL_POISON(block, bytes);
      POOL_UNPOISON(block, size);
      return block;
    }
    if (static_cast<size_t>(m_end - m_next) < bytes) {
      // The tail of the old slab (under kLuaPoolLargest bytes) stays unused.
      char* slab = static_cast<char*>(malloc(kSlabBytes));
      if (!slab) return nullptr;
      *reinterpret_cast<void**>(slab) = m_slabs;
      m_slabs = slab;
      m_next = slab + kGrain;
      m_end = slab + kSlabBytes;
      POOL_POISON(m_next, kSlabBytes - kGrain);
    }
    void* block = m_next;
    m_next += bytes;
    POOL_UNPOISON(block, size);
    return block;
  }

  void give(void* block, size_t size) {
    const size_t sizeClass = ClassOf(size);
    POOL_UNPOISON(block, ClassBytes(size));
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = m_free[sizeClass];
    m_free[sizeClass] = freed;
    POOL_POISON(block, ClassBytes(size));
  }

  // The block keeps its class and takes the new size.
  static void resize(void* block, size_t osize, size_t nsize) {
    POOL_POISON(block, ClassBytes(osize));
    POOL_UNPOISON(block, nsize);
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
  if (wasPooled && pooled && ClassOf(osize) == ClassOf(nsize)) {
    StatePool::resize(ptr, osize, nsize);
    return ptr;
  }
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
