#include "platform/platform.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace orla::platform {
namespace {
std::atomic<int> lockFailures{0};
std::atomic<int> heapSkip{0};
std::atomic<int> heapFailures{0};

pthread_mutex_t* mutexOf(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

bool takeFault(std::atomic<int>& counter) {
  int n = counter.load(std::memory_order_relaxed);
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}
}  // namespace

static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage too small");

RecursiveLock::RecursiveLock() {
  int rc = takeFault(lockFailures) ? ENOMEM : 0;
  pthread_mutexattr_t attr;
  if (rc == 0) rc = pthread_mutexattr_init(&attr);
  if (rc == 0) {
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    rc = pthread_mutex_init(mutexOf(storage_), &attr);
    pthread_mutexattr_destroy(&attr);
  }
  if (rc == ENOMEM || rc == EAGAIN) throw AtlException{kOutOfMemory};
  if (rc != 0) std::abort();
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(mutexOf(storage_)); }
void RecursiveLock::lock() noexcept { pthread_mutex_lock(mutexOf(storage_)); }
void RecursiveLock::unlock() noexcept { pthread_mutex_unlock(mutexOf(storage_)); }

void* heapAlloc(std::size_t bytes) noexcept {
  if (heapSkip.load(std::memory_order_relaxed) > 0) {
    heapSkip.fetch_sub(1, std::memory_order_relaxed);
  } else if (takeFault(heapFailures)) {
    return nullptr;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void heapFree(void* p) noexcept { std::free(p); }

namespace faults {
void failLockCreations(int count) noexcept { lockFailures.store(count); }
void failHeapAllocations(int skip, int count) noexcept {
  heapSkip.store(count > 0 ? skip : 0);
  heapFailures.store(count);
}
}  // namespace faults

}  // namespace orla::platform
