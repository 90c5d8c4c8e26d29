// The Windows platform layer under Wine: the per-object lock is a recursive critical section that keeps a
// second thread out, a failed lock creation surfaces as the out-of-memory exception of construction, and
// the pending list draws from the process heap, with the fault hooks working as on POSIX.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <new>

#include "platform/platform.h"
#include "orla/orla.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what);
  }
}

struct Contender {
  orla::platform::RecursiveLock* lock;
  volatile LONG entered;
};

DWORD WINAPI contend(void* arg) {
  auto* c = static_cast<Contender*>(arg);
  c->lock->lock();
  InterlockedExchange(&c->entered, 1);
  c->lock->unlock();
  return 0;
}

void checkLock() {
  orla::platform::RecursiveLock lock;
  Contender c{&lock, 0};
  lock.lock();
  lock.lock();  // taken again by the same thread
  HANDLE thread = CreateThread(nullptr, 0, contend, &c, 0, nullptr);
  check(thread != nullptr, "second thread started");
  Sleep(50);
  check(c.entered == 0, "a second thread waits while the lock is held twice");
  lock.unlock();
  Sleep(50);
  check(c.entered == 0, "a second thread waits while the lock is still held once");
  lock.unlock();
  check(thread != nullptr && WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0, "second thread finished");
  check(c.entered == 1, "the second thread entered once the lock was free");
  if (thread != nullptr) CloseHandle(thread);
}

void checkLockCreationFailure() {
  using orla::platform::AtlException;
  orla::platform::faults::failLockCreations(1);
  bool raised = false;
  try {
    IZelTechWrapper* object = ZelCreateTechInstance();
    ZelDestroyTechInstance(object);
  } catch (const AtlException& e) {
    raised = e.hr == static_cast<int32_t>(0x8007000Eu);
  }
  check(raised, "a failed lock creation raises the exception with E_OUTOFMEMORY out of ZelCreateTechInstance");
  IZelTechWrapper* object = ZelCreateTechInstance();  // the next creation succeeds
  check(object != nullptr && object->IsConfigured() == 0, "creation works again after the fault");
  ZelDestroyTechInstance(object);
}

void checkHeap() {
  namespace platform = orla::platform;
  void* p = platform::heapAlloc(40);
  check(p != nullptr && HeapSize(GetProcessHeap(), 0, p) >= 40, "heapAlloc takes memory from the process heap");
  platform::heapFree(p);
  platform::heapFree(nullptr);
  void* empty = platform::heapAlloc(0);
  check(empty != nullptr, "a zero-byte allocation returns a block");
  platform::heapFree(empty);

  platform::faults::failHeapAllocations(1, 1);
  void* first = platform::heapAlloc(8);
  void* second = platform::heapAlloc(8);
  void* third = platform::heapAlloc(8);
  check(first != nullptr && second == nullptr && third != nullptr, "the heap fault skips one allocation, fails one");
  platform::heapFree(first);
  platform::heapFree(third);

  // Through the deferred queue: a set whose record cannot be allocated is refused, the queue stays usable.
  IZelTechWrapper* object = ZelCreateTechInstance();
  object->SetDeferredMode(true);
  platform::faults::failHeapAllocations(0, 1);
  check(!object->SetParameter(10, 80), "a queued set without heap memory is refused");
  check(object->SetParameter(10, 70), "the next queued set succeeds");
  object->ApplyDeferred();
  int32_t v = 0;
  check(object->GetParameter(10, &v) && v == 70, "the queued change applies");
  ZelDestroyTechInstance(object);
}

}  // namespace

int main() {
  checkLock();
  checkLockCreationFailure();
  checkHeap();
  if (failures != 0) {
    std::printf("%d check(s) failed\n", failures);
    return 1;
  }
  std::printf("all platform checks passed\n");
  return 0;
}
