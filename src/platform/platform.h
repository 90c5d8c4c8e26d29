// The small layer over what the operating system provides: a recursive lock, the process heap and the
// out-of-memory exception. POSIX builds use pthreads and the C heap; Windows builds use critical
// sections and the process heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orla::platform {

/// HRESULT E_OUTOFMEMORY, carried by the exception that a failed lock creation raises.
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);

/// The exception the wrapper raises during construction when the operating system cannot create its
/// lock; like ATL's CAtlException on Windows, it carries an HRESULT.
struct AtlException {
  int32_t hr;
};

/// A lock that one thread can take again while it holds it.
class RecursiveLock {
 public:
  RecursiveLock();  // throws AtlException{kOutOfMemory} when the system is out of memory
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;
  void lock() noexcept;
  void unlock() noexcept;

 private:
  alignas(std::max_align_t) unsigned char storage_[64];
};

/// Scoped holder: takes the lock on construction and releases it at most once.
class ScopedLock {
 public:
  explicit ScopedLock(RecursiveLock& l) noexcept : lock_(l), held_(true) { lock_.lock(); }
  ~ScopedLock() { release(); }
  void release() noexcept {
    if (held_) {
      held_ = false;
      lock_.unlock();
    }
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  RecursiveLock& lock_;
  bool held_;
};

/// Allocation from the process heap; nullptr when exhausted. heapFree accepts nullptr.
void* heapAlloc(std::size_t bytes) noexcept;
void heapFree(void* p) noexcept;

/// Fault injection for the tests: the next `count` lock creations fail as out of memory, and the next
/// heap allocations after `skip` successful ones fail `count` times. Both default to never.
namespace faults {
void failLockCreations(int count) noexcept;
void failHeapAllocations(int skip, int count) noexcept;
/// Asked by the platform layers: whether this lock creation or heap allocation is to fail.
bool lockCreationFails() noexcept;
bool heapAllocationFails() noexcept;
}  // namespace faults

}  // namespace orla::platform
