#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>

namespace orla::platform {
namespace {
std::atomic<int> lockFailures{0};
std::atomic<int> heapSkip{0};
std::atomic<int> heapFailures{0};

CRITICAL_SECTION* sectionOf(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }

bool takeFault(std::atomic<int>& counter) {
  int n = counter.load(std::memory_order_relaxed);
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}
}  // namespace

static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small");

RecursiveLock::RecursiveLock() {
  // The creation that can fail reports it; the only documented reason is a lack of memory.
  const bool created =
      !takeFault(lockFailures) && InitializeCriticalSectionAndSpinCount(sectionOf(storage_), 0) != FALSE;
  if (!created) throw AtlException{kOutOfMemory};
}

RecursiveLock::~RecursiveLock() { DeleteCriticalSection(sectionOf(storage_)); }
void RecursiveLock::lock() noexcept { EnterCriticalSection(sectionOf(storage_)); }
void RecursiveLock::unlock() noexcept { LeaveCriticalSection(sectionOf(storage_)); }

void* heapAlloc(std::size_t bytes) noexcept {
  if (heapSkip.load(std::memory_order_relaxed) > 0) {
    heapSkip.fetch_sub(1, std::memory_order_relaxed);
  } else if (takeFault(heapFailures)) {
    return nullptr;
  }
  return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes);
}

void heapFree(void* p) noexcept {
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

namespace faults {
void failLockCreations(int count) noexcept { lockFailures.store(count); }
void failHeapAllocations(int skip, int count) noexcept {
  heapSkip.store(count > 0 ? skip : 0);
  heapFailures.store(count);
}
}  // namespace faults

}  // namespace orla::platform
