#include "engine/platform/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "engine/platform/log.h"

struct PThread {
  pthread_t thread;
};

namespace {

struct StartRecord {
  PThreadFunction function;
  void* argument;
};

std::atomic<uint32_t> g_mainThreadId{0};

void* ThreadEntry(void* raw) {
  auto* record = static_cast<StartRecord*>(raw);
  PThreadFunction function = record->function;
  void* argument = record->argument;
  delete record;
  function(argument);
  return nullptr;
}

}  // namespace

PThreadHandle PStartThread(PThreadFunction function, void* argument, PThreadHandle* outHandle) {
  auto* record = new StartRecord{function, argument};
  auto* handle = new PThread{};
  int error = pthread_create(&handle->thread, nullptr, ThreadEntry, record);
  if (error != 0) {
    PLOG_ERROR("Cannot start a thread, error %d.", error);
    delete record;
    delete handle;
    PCHECK(error == 0);
  }
  if (outHandle != nullptr) *outHandle = handle;
  return handle;
}

void PWaitForThread(PThreadHandle handle) {
  if (handle == nullptr) return;
  pthread_join(handle->thread, nullptr);
  delete handle;
}

void PReleaseThread(PThreadHandle handle) {
  if (handle == nullptr) return;
  pthread_detach(handle->thread);
  delete handle;
}

uint32_t PGetCurrentThreadID() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t PGetMainThreadID() { return g_mainThreadId.load(std::memory_order_acquire); }
void PSetMainThreadID(uint32_t id) { g_mainThreadId.store(id, std::memory_order_release); }

void PInitCriticalSection(PCriticalSection* section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void PEnterCriticalSection(PCriticalSection* section) { pthread_mutex_lock(&section->mutex); }
void PLeaveCriticalSection(PCriticalSection* section) { pthread_mutex_unlock(&section->mutex); }
void PDeleteCriticalSection(PCriticalSection* section) { pthread_mutex_destroy(&section->mutex); }

void PInitCondition(PCondition* condition) { pthread_cond_init(&condition->cond, nullptr); }

void PWaitCondition(PCondition* condition, PCriticalSection* held) {
  pthread_cond_wait(&condition->cond, &held->mutex);
}

void PWakeAll(PCondition* condition) { pthread_cond_broadcast(&condition->cond); }

void PDeleteCondition(PCondition* condition) { pthread_cond_destroy(&condition->cond); }
