// The generic wrapper base: every public operation of slots 2 to 9 takes the object's recursive lock and
// forwards to an implementation hook; in deferred mode the set operations queue their changes instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "orla/orla.h"
#include "platform/platform.h"

namespace orla {

/// One queued parameter change.
struct PendingChange {
  uint32_t id;
  int32_t kind;  // 0 value change, 1 blob change
  int32_t value;
  unsigned char* bytes;  // private copy of a blob change's bytes (process heap), or nullptr
  uint32_t byteCount;
  PendingChange* prev;
  PendingChange* next;
};

/// Queued changes in the order of the latest change per id; nodes and byte copies come from the process heap.
class PendingList {
 public:
  /// The most records the list can count.
  static constexpr uint32_t kMaxLength = UINT32_MAX;

  explicit PendingList(uint32_t maxLength = kMaxLength) noexcept : maxLength_(maxLength) {}
  ~PendingList() { discard(); }
  PendingList(const PendingList&) = delete;
  PendingList& operator=(const PendingList&) = delete;

  /// Replaces any record with the same id by a new record at the end. On allocation failure returns false
  /// and leaves the list as it was. A record that would make the list longer than its maximum length
  /// throws std::length_error("list<T> too long") and leaves the list as it was.
  bool queueValue(uint32_t id, int32_t value);
  bool queueBlob(uint32_t id, const void* data, uint32_t byteCount);
  void discard() noexcept;
  const PendingChange* first() const noexcept { return head_; }
  uint32_t size() const noexcept { return size_; }

 private:
  PendingChange* find(uint32_t id) const noexcept;
  void checkRoomFor(uint32_t id) const;
  void append(PendingChange* node) noexcept;
  void unlink(PendingChange* node) noexcept;
  static void release(PendingChange* node) noexcept;

  PendingChange* head_ = nullptr;
  PendingChange* tail_ = nullptr;
  uint32_t size_ = 0;
  uint32_t maxLength_;
};

class ZelTechWrapper : public IZelTechWrapperEx {
 public:
  ZelTechWrapper();
  ZelTechWrapper(const ZelTechWrapper&) = delete;
  ZelTechWrapper& operator=(const ZelTechWrapper&) = delete;

#if ORLA_MSVC_DELETING_DESTRUCTOR
  void* ORLA_THISCALL ScalarDeletingDestructor(unsigned int flags) override;
#else
  ~ZelTechWrapper() override;
#endif

  int32_t ORLA_THISCALL IsConfigured() override;
  void ORLA_THISCALL SetDeferredMode(bool deferred) override;
  void ORLA_THISCALL ApplyDeferred() override;
  bool ORLA_THISCALL Configure(uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
                               bool enableAllBlocks) override;
  bool ORLA_THISCALL SetParameterBlob(uint32_t id, const void* data, uint32_t byteCount) override;
  bool ORLA_THISCALL SetParameter(uint32_t id, int32_t value) override;
  bool ORLA_THISCALL GetParameterBlob(uintptr_t a, uintptr_t b, uintptr_t c) override;
  bool ORLA_THISCALL GetParameter(uint32_t id, int32_t* value) override;
  bool ORLA_THISCALL Process(const float* input, uint32_t frames, float* output) override;
  void ORLA_THISCALL Reserved1() override;
  void ORLA_THISCALL Reserved2() override;

  /// Queued changes (for inspection by tests).
  const PendingList& pendingChanges() const noexcept { return pendingChanges_; }
  bool deferredMode() const noexcept { return deferredMode_; }

 protected:
  // Implementation hooks: called with the lock held; they never take it.
  virtual bool ConfigureImpl(uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
                             bool enableAllBlocks) = 0;
  virtual bool SetParameterBlobImpl(uint32_t id, const void* data, uint32_t byteCount);
  virtual bool SetParameterImpl(uint32_t id, int32_t value) = 0;
  virtual bool GetParameterBlobImpl(uintptr_t a, uintptr_t b, uintptr_t c);
  virtual bool GetParameterImpl(uint32_t id, int32_t* value) = 0;
  virtual bool ProcessImpl(const float* input, uint32_t frames, float* output) = 0;
#if ORLA_MSVC_DELETING_DESTRUCTOR

 public:
  // GCC's destructor pair is declared after the hooks so that it lands behind slot 18; hosts reach it
  // only through slot 0.
  virtual ~ZelTechWrapper();

 protected:
#endif

  // Written by Configure under the lock; IsConfigured reads them without it, so they are atomic words.
  // The hooks run under the lock and read them with relaxed loads.
  std::atomic<uint32_t> configuredInputChannels_{0};
  std::atomic<uint32_t> configuredOutputChannels_{0};

 private:
  platform::RecursiveLock lock_;
  bool deferredMode_ = false;
  PendingList pendingChanges_;
};

}  // namespace orla
