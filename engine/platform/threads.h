// Threads and critical sections.
#pragma once

#include <pthread.h>

#include <cstdint>

using PThreadFunction = void (*)(void* argument);

// A started, joinable thread. Whoever keeps the handle either waits for it
// (which also frees the handle) or releases it to run on unattended.
struct PThread;
using PThreadHandle = PThread*;

// Starts function(argument) on a new thread. A thread that cannot be started
// is a failed check: the callers rely on the thread running.
PThreadHandle PStartThread(PThreadFunction function, void* argument,
                           PThreadHandle* outHandle = nullptr);
void PWaitForThread(PThreadHandle handle);
void PReleaseThread(PThreadHandle handle);

// The calling thread's operating-system identifier.
uint32_t PGetCurrentThreadID();
// Recorded by the main loop; 0 before it starts.
uint32_t PGetMainThreadID();
void PSetMainThreadID(uint32_t id);

// Recursive locks, owned by whoever declares them.
struct PCriticalSection {
  pthread_mutex_t mutex;
};
void PInitCriticalSection(PCriticalSection* section);
void PEnterCriticalSection(PCriticalSection* section);
void PLeaveCriticalSection(PCriticalSection* section);
void PDeleteCriticalSection(PCriticalSection* section);

// A condition that a thread waits for inside a critical section it holds
// once, and that another thread announces. Waiters check their condition
// again after waking: a wake may come without it.
struct PCondition {
  pthread_cond_t cond;
};
void PInitCondition(PCondition* condition);
// Leaves the section while it waits and holds it again on return.
void PWaitCondition(PCondition* condition, PCriticalSection* held);
void PWakeAll(PCondition* condition);
void PDeleteCondition(PCondition* condition);

// Holds a critical section for a scope.
class PScopedLock {
 public:
  explicit PScopedLock(PCriticalSection* section) : m_section(section) {
    PEnterCriticalSection(m_section);
  }
  ~PScopedLock() { PLeaveCriticalSection(m_section); }
  PScopedLock(const PScopedLock&) = delete;
  PScopedLock& operator=(const PScopedLock&) = delete;

 private:
  PCriticalSection* m_section;
};
