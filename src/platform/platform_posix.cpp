/*
 * Builds the recursive lock in place as a pthread mutex inside storage_, and takes heap memory
 * from malloc, with both creation and allocation asking the fault counters before the system.
 */
#include "platform/platform.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace orla::platform {
namespace {
pthread_mutex_t* mutexOf(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
}  // namespace

static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage too small");

RecursiveLock::RecursiveLock() {
  int rc = faults::lockCreationFails() ? ENOMEM : 0;
  pthread_mutexattr_t attr;
  if (rc == 0) rc = pthread_mutexattr_init(&attr);
  if (rc == 0) {
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    rc = pthread_mutex_init(mutexOf(storage_), &attr);
    pthread_mutexattr_destroy(&attr);
  }
  // Throwing from the constructor means the destructor never runs on a mutex that was not created.
  if (rc == ENOMEM || rc == EAGAIN) throw AtlException{kOutOfMemory};
  if (rc != 0) std::abort();
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(mutexOf(storage_)); }
void RecursiveLock::lock() noexcept { pthread_mutex_lock(mutexOf(storage_)); }
void RecursiveLock::unlock() noexcept { pthread_mutex_unlock(mutexOf(storage_)); }

void* heapAlloc(std::size_t bytes) noexcept {
  if (faults::heapAllocationFails()) return nullptr;
  // malloc(0) may return nullptr, which would read as exhaustion, so zero bytes become one.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void heapFree(void* p) noexcept { std::free(p); }

}  // namespace orla::platform
