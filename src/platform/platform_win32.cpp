/*
 * Builds the recursive lock in place as a critical section, which its owning thread may re-enter,
 * and takes memory from the process heap, with injected faults tested before either system call.
 */
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>


namespace orla::platform {
namespace {
CRITICAL_SECTION* sectionOf(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small");

RecursiveLock::RecursiveLock() {
  // The creation that can fail reports it; the only documented reason is a lack of memory.
  const bool created =
      !faults::lockCreationFails() && InitializeCriticalSectionAndSpinCount(sectionOf(storage_), 0) != FALSE;
  // An injected failure short-circuits the initialisation, and the throw keeps the destructor from
  // deleting a section that was never set up.
  if (!created) throw AtlException{kOutOfMemory};
}

RecursiveLock::~RecursiveLock() { DeleteCriticalSection(sectionOf(storage_)); }
void RecursiveLock::lock() noexcept { EnterCriticalSection(sectionOf(storage_)); }
void RecursiveLock::unlock() noexcept { LeaveCriticalSection(sectionOf(storage_)); }

void* heapAlloc(std::size_t bytes) noexcept {
  if (faults::heapAllocationFails()) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes);
}

void heapFree(void* p) noexcept {
  // nullptr stops here and never reaches HeapFree.
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace orla::platform
