/*
 * Runs the host's calls under one lock and passes them to the derived class's hooks. In deferred
 * mode set calls only fill a linked list with at most one record per id, and ApplyDeferred replays
 * that list through the same hooks. Configure keeps the accepted channel counts in atomics, which
 * IsConfigured reads without waiting for a long Process call.
 */
#include "wrapper/tech_wrapper.h"

#include <atomic>
#include <cstring>
#include <new>

namespace orla {

using platform::ScopedLock;

// ---- pending list -------------------------------------------------------------------------------------

void PendingList::release(PendingChange* node) noexcept {
  // The byte copy goes first, because its pointer is lost with the node.
  platform::heapFree(node->bytes);
  platform::heapFree(node);
}

// A null neighbour means the node sits at that end, so head_ or tail_ is moved instead. The node
// keeps its stale links and still belongs to the caller.
void PendingList::unlink(PendingChange* node) noexcept {
  (node->prev ? node->prev->next : head_) = node->next;
  (node->next ? node->next->prev : tail_) = node->prev;
  --size_;
}

PendingChange* PendingList::find(uint32_t id) const noexcept {
  for (PendingChange* p = head_; p != nullptr; p = p->next) {
    if (p->id == id) return p;
  }
  return nullptr;
}

// Called before anything is allocated, so the throw leaks nothing. With a maximum of 2 and ids 5
// and 7 queued, another 7 passes and a 9 throws.
void PendingList::checkRoomFor(uint32_t id) const {
  // A record for an id already queued replaces that record and does not lengthen the list.
  if (size_ >= maxLength_ && find(id) == nullptr) throw std::length_error("list<T> too long");
}

// Takes ownership of the node. Queuing ids 5, 7, 5 leaves 7, 5: the replaced id moves to the end,
// so replay follows the latest calls.
void PendingList::append(PendingChange* node) noexcept {
  // A new record replaces the one with the same id; it is linked only once fully built, so a failed
  // allocation leaves the list untouched.
  if (PendingChange* old = find(node->id)) {
    unlink(old);
    release(old);
  }
  node->prev = tail_;
  node->next = nullptr;
  (tail_ ? tail_->next : head_) = node;
  tail_ = node;
  ++size_;
}

// Value and blob changes share one id space, so a value also replaces a queued blob with the same
// id.
bool PendingList::queueValue(uint32_t id, int32_t value) {
  checkRoomFor(id);
  auto* node = static_cast<PendingChange*>(platform::heapAlloc(sizeof(PendingChange)));
  if (node == nullptr) return false;
  new (node) PendingChange{id, 0, value, nullptr, 0, nullptr, nullptr};
  append(node);
  return true;
}

bool PendingList::queueBlob(uint32_t id, const void* data, uint32_t byteCount) {
  checkRoomFor(id);
  auto* node = static_cast<PendingChange*>(platform::heapAlloc(sizeof(PendingChange)));
  if (node == nullptr) return false;
  new (node) PendingChange{id, 1, 0, nullptr, 0, nullptr, nullptr};
  // Null data or a zero count still queues a record, which is replayed as nullptr with length 0.
  if (data != nullptr && byteCount != 0) {
    node->bytes = static_cast<unsigned char*>(platform::heapAlloc(byteCount));
    if (node->bytes == nullptr) {
      // The node is not linked yet, so freeing it is the whole rollback and an older record with
      // this id survives.
      platform::heapFree(node);
      return false;
    }
    std::memcpy(node->bytes, data, byteCount);
    node->byteCount = byteCount;
  }
  append(node);
  return true;
}

void PendingList::discard() noexcept {
  PendingChange* p = head_;
  while (p != nullptr) {
    // Read before release, which frees the node holding the link.
    PendingChange* next = p->next;
    release(p);
    p = next;
  }
  head_ = tail_ = nullptr;
  size_ = 0;
}

// ---- wrapper base -------------------------------------------------------------------------------------

ZelTechWrapper::ZelTechWrapper() = default;

ZelTechWrapper::~ZelTechWrapper() = default;  // members discard the queue unapplied, then delete the lock

#if ORLA_MSVC_DELETING_DESTRUCTOR
void* ORLA_THISCALL ZelTechWrapper::ScalarDeletingDestructor(unsigned int flags) {
  // Both branches go through the virtual destructor, so the derived part is destroyed first. With
  // the bit clear the storage stays with the caller.
  if (flags & 1u) {
    delete this;
  } else {
    this->~ZelTechWrapper();
  }
  return this;
}
#endif

int32_t ORLA_THISCALL ZelTechWrapper::IsConfigured() {
  const bool in = configuredInputChannels_.load(std::memory_order_relaxed) != 0;
  const bool out = configuredOutputChannels_.load(std::memory_order_relaxed) != 0;
  return (in && out) ? 1 : 0;
}

void ORLA_THISCALL ZelTechWrapper::SetDeferredMode(bool deferred) {
  ScopedLock guard(lock_);
  deferredMode_ = deferred;
  // A switch in either direction drops the queue, so ApplyDeferred must come before leaving
  // deferred mode if the changes are to count.
  pendingChanges_.discard();
}

void ORLA_THISCALL ZelTechWrapper::ApplyDeferred() {
  ScopedLock guard(lock_);
  // Results are ignored: a refused change does not stop the later ones, and it leaves the queue
  // with them. The mode itself stays deferred.
  for (const PendingChange* p = pendingChanges_.first(); p != nullptr; p = p->next) {
    if (p->kind == 0) {
      (void)SetParameterImpl(p->id, p->value);
    } else {
      (void)SetParameterBlobImpl(p->id, p->bytes, p->byteCount);
    }
  }
  pendingChanges_.discard();
}

bool ORLA_THISCALL ZelTechWrapper::Configure(uint32_t sampleRate, uint32_t inputChannels,
                                             uint32_t outputChannels, bool enableAllBlocks) {
  ScopedLock guard(lock_);
  // Cleared before the hook runs, so a refused configuration leaves the object unconfigured even
  // if an earlier one was accepted.
  configuredInputChannels_.store(0, std::memory_order_relaxed);
  configuredOutputChannels_.store(0, std::memory_order_relaxed);
  const bool accepted = ConfigureImpl(sampleRate, inputChannels, outputChannels, enableAllBlocks);
  if (accepted) {
    configuredInputChannels_.store(inputChannels, std::memory_order_relaxed);
    configuredOutputChannels_.store(outputChannels, std::memory_order_relaxed);
  }
  return accepted;
}

bool ORLA_THISCALL ZelTechWrapper::SetParameterBlob(uint32_t id, const void* data, uint32_t byteCount) {
  ScopedLock guard(lock_);
  if (deferredMode_) return pendingChanges_.queueBlob(id, data, byteCount);
  return SetParameterBlobImpl(id, data, byteCount);
}

bool ORLA_THISCALL ZelTechWrapper::SetParameter(uint32_t id, int32_t value) {
  ScopedLock guard(lock_);
  // In deferred mode true means only that the change was queued; the hook judges id and value
  // later, in ApplyDeferred.
  if (deferredMode_) return pendingChanges_.queueValue(id, value);
  return SetParameterImpl(id, value);
}

bool ORLA_THISCALL ZelTechWrapper::GetParameterBlob(uintptr_t a, uintptr_t b, uintptr_t c) {
  ScopedLock guard(lock_);
  return GetParameterBlobImpl(a, b, c);
}

bool ORLA_THISCALL ZelTechWrapper::GetParameter(uint32_t id, int32_t* value) {
  ScopedLock guard(lock_);
  // Reads through the hook alone, so a change still in the queue does not show.
  return GetParameterImpl(id, value);
}

bool ORLA_THISCALL ZelTechWrapper::Process(const float* input, uint32_t frames, float* output) {
  ScopedLock guard(lock_);
  return ProcessImpl(input, frames, output);
}

void ORLA_THISCALL ZelTechWrapper::Reserved1() {}
void ORLA_THISCALL ZelTechWrapper::Reserved2() {}

bool ZelTechWrapper::SetParameterBlobImpl(uint32_t, const void*, uint32_t) { return false; }
bool ZelTechWrapper::GetParameterBlobImpl(uintptr_t, uintptr_t, uintptr_t) { return false; }

}  // namespace orla
