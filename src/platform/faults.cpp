// Fault injection shared by every platform layer: the tests make lock creations and heap allocations fail
// on demand to show that construction and queueing fail cleanly.
#include <atomic>

#include "platform/platform.h"

namespace orla::platform::faults {
namespace {
std::atomic<int> lockFailures{0};
std::atomic<int> heapSkip{0};
std::atomic<int> heapFailures{0};

bool take(std::atomic<int>& counter) noexcept {
  int n = counter.load(std::memory_order_relaxed);
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}
}  // namespace

void failLockCreations(int count) noexcept { lockFailures.store(count); }

void failHeapAllocations(int skip, int count) noexcept {
  heapSkip.store(count > 0 ? skip : 0);
  heapFailures.store(count);
}

bool lockCreationFails() noexcept { return take(lockFailures); }

bool heapAllocationFails() noexcept {
  if (take(heapSkip)) return false;
  return take(heapFailures);
}

}  // namespace orla::platform::faults
