// The wrapper base: every public operation of slots 2 to 9 holds the object's recursive lock, the
// deferred queue keeps the latest change per id in order, and lock creation failure surfaces as an
// out-of-memory exception from the factory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "wrapper/object_fixture.h"
#include "wrapper/tech_wrapper.h"

namespace orla::test {
namespace {

using namespace std::chrono_literals;

struct Applied {
  uint32_t id;
  int32_t kind;
  int32_t value;  // value change: the value; blob change: the byte count
  bool operator==(const Applied& o) const { return id == o.id && kind == o.kind && value == o.value; }
};

// Records what reaches its hooks and, when asked, checks from a second thread that the lock is held
// while a hook runs.
class Probe final : public ZelTechWrapper {
 public:
  static constexpr uintptr_t kProbeCall = 0x5EED;

  OrlaTechnologyId ORLA_THISCALL GetTechnologyId() override { return nullptr; }

  // Arms the check for the next hook call.
  void armProbe() { armed_ = true; }
  // After the operation: true when the probing thread could not get in while the hook ran.
  bool lockWasHeld() {
    if (prober_.joinable()) prober_.join();
    return probed_ && heldDuringHook_;
  }

  std::vector<Applied> applied;
  std::vector<std::vector<unsigned char>> blobBytes;
  std::function<void()> whileProcessing;  // runs inside ProcessImpl, once

 protected:
  bool ConfigureImpl(uint32_t, uint32_t, uint32_t, bool) override {
    probe();
    return true;
  }
  bool SetParameterBlobImpl(uint32_t id, const void* data, uint32_t count) override {
    probe();
    applied.push_back({id, 1, static_cast<int32_t>(count)});
    const auto* b = static_cast<const unsigned char*>(data);
    blobBytes.emplace_back(b, b + count);
    return false;
  }
  bool SetParameterImpl(uint32_t id, int32_t v) override {
    probe();
    applied.push_back({id, 0, v});
    return id < ORLA_PARAM_COUNT;
  }
  bool GetParameterBlobImpl(uintptr_t a, uintptr_t, uintptr_t) override {
    if (a != kProbeCall) probe();
    return false;
  }
  bool GetParameterImpl(uint32_t, int32_t* out) override {
    probe();
    *out = 1;
    return true;
  }
  bool ProcessImpl(const float*, uint32_t, float*) override {
    probe();
    if (whileProcessing) std::exchange(whileProcessing, nullptr)();
    return true;
  }

 private:
  void probe() {
    if (!armed_) return;
    armed_ = false;
    std::atomic<bool> entered{false};
    prober_ = std::thread([this, &entered] {
      entered = true;
      GetParameterBlob(kProbeCall, 0, 0);  // takes the lock
      got_ = true;
    });
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    probed_ = true;
    heldDuringHook_ = !got_;
  }

  bool armed_ = false;
  bool probed_ = false;
  bool heldDuringHook_ = false;
  std::atomic<bool> got_{false};
  std::thread prober_;
};

const std::vector<std::pair<const char*, std::function<void(Probe&)>>>& publicOperations() {
  static const unsigned char bytes[3] = {1, 2, 3};
  static float audio[4] = {};
  static const std::vector<std::pair<const char*, std::function<void(Probe&)>>> ops = {
      {"SetDeferredMode", [](Probe& p) { p.SetDeferredMode(false); }},
      {"ApplyDeferred", [](Probe& p) { p.ApplyDeferred(); }},
      {"Configure", [](Probe& p) { p.Configure(44100, 2, 2, false); }},
      {"SetParameterBlob", [](Probe& p) { p.SetParameterBlob(3, bytes, 3); }},
      {"SetParameter", [](Probe& p) { p.SetParameter(3, 4); }},
      {"GetParameterBlob", [](Probe& p) { p.GetParameterBlob(1, 2, 3); }},
      {"GetParameter", [](Probe& p) {
         int32_t v;
         p.GetParameter(3, &v);
       }},
      {"Process", [](Probe& p) { p.Process(audio, 2, audio); }},
  };
  return ops;
}

// While one call holds the lock, every public operation of slots 2 to 9 from another thread waits.
TEST(WrapperLock, EveryPublicOperationWaitsForTheLock) {
  for (bool deferred : {false, true}) {
    for (const auto& [name, op] : publicOperations()) {
      SCOPED_TRACE(testing::Message() << name << (deferred ? " (deferred)" : ""));
      Probe p;
      p.SetDeferredMode(deferred);
      std::atomic<bool> done{false};
      std::thread other;
      bool waited = false;
      p.whileProcessing = [&] {
        other = std::thread([&, op = op] {
          op(p);
          done = true;
        });
        std::this_thread::sleep_for(20ms);
        waited = !done;
      };
      float audio[2] = {};
      ASSERT_TRUE(p.Process(audio, 1, audio));
      other.join();
      EXPECT_TRUE(waited);
      EXPECT_TRUE(done);
    }
  }
}

// Every hook runs with the lock held, including the hooks that ApplyDeferred feeds.
TEST(WrapperLock, HooksRunUnderTheLock) {
  for (const auto& [name, op] : publicOperations()) {
    if (std::strcmp(name, "SetDeferredMode") == 0 || std::strcmp(name, "ApplyDeferred") == 0) continue;
    SCOPED_TRACE(name);
    Probe p;
    p.armProbe();
    op(p);
    EXPECT_TRUE(p.lockWasHeld());
  }
  for (bool blob : {false, true}) {
    SCOPED_TRACE(blob ? "ApplyDeferred, blob" : "ApplyDeferred, value");
    Probe p;
    p.SetDeferredMode(true);
    ASSERT_TRUE(blob ? p.SetParameterBlob(1, nullptr, 0) : p.SetParameter(1, 1));
    p.armProbe();
    p.ApplyDeferred();
    EXPECT_TRUE(p.lockWasHeld());
    EXPECT_EQ(p.applied.size(), 1u);
  }
}

// A hook that re-enters a public operation on its own thread does not deadlock.
TEST(WrapperLock, LockIsRecursive) {
  Probe p;
  int32_t v = 0;
  bool inner = false;
  p.whileProcessing = [&] {
    inner = p.GetParameter(5, &v);
    p.SetParameter(5, 6);
    p.Process(nullptr, 0, nullptr);
  };
  EXPECT_TRUE(p.Process(nullptr, 0, nullptr));
  EXPECT_TRUE(inner);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(p.applied, (std::vector<Applied>{{5, 0, 6}}));
}

TEST(WrapperLock, LockCreationFailureThrowsOutOfMemoryFromTheFactory) {
  platform::faults::failLockCreations(1);
  try {
    IZelTechWrapper* object = ZelCreateTechInstance();
    ZelDestroyTechInstance(object);
    ADD_FAILURE() << "no exception";
  } catch (const platform::AtlException& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.hr), 0x8007000Eu);
  }
  IZelTechWrapper* object = ZelCreateTechInstance();  // the fault was used up
  ASSERT_NE(object, nullptr);
  ZelDestroyTechInstance(object);
}

TEST(WrapperBase, BlobOperationsAreRefusedOutsideDeferredMode) {
  Object t;
  const unsigned char bytes[4] = {1, 2, 3, 4};
  EXPECT_FALSE(t->SetParameterBlob(0, nullptr, 0));
  EXPECT_FALSE(t->SetParameterBlob(7, bytes, 4));
  EXPECT_FALSE(t->GetParameterBlob(0, 0, 0));
  EXPECT_FALSE(t->GetParameterBlob(7, reinterpret_cast<uintptr_t>(bytes), 4));
  t->Reserved1();
  t->Reserved2();
  EXPECT_EQ(t.get(ORLA_PARAM_STEREO_BASS_ENABLE), 1);
}

// Configure records the channel counts of an accepted configuration and clears them for a refused one;
// IsConfigured reports them, and Process refuses to run without them.
TEST(WrapperBase, ConfigureRecordsTheCountsOfAnAcceptedConfigurationOnly) {
  Object t;
  std::vector<float> in(16 * 6, 0.1f), out(16 * 6);
  EXPECT_EQ(t->IsConfigured(), 0);
  EXPECT_FALSE(t->Process(in.data(), 16, out.data()));
  ASSERT_TRUE(t->Configure(48000, 6, 6, false));
  EXPECT_EQ(t->IsConfigured(), 1);
  EXPECT_TRUE(t->Process(in.data(), 16, out.data()));
  for (uint32_t inputs : {3u, 0u}) {
    EXPECT_FALSE(t->Configure(32000, inputs, 2, true));
    EXPECT_EQ(t->IsConfigured(), 0);
    EXPECT_FALSE(t->Process(in.data(), 16, out.data()));
  }
  EXPECT_FALSE(t->Configure(32000, 2, 1, true));
  EXPECT_EQ(t->IsConfigured(), 0);
  ASSERT_TRUE(t->Configure(48000, 2, 8, false));
  EXPECT_EQ(t->IsConfigured(), 1);
  EXPECT_TRUE(t->Process(in.data(), 12, out.data()));  // 12 frames of 2 in, 8 out
}

std::vector<Applied> queued(const ZelTechWrapper& w) {
  std::vector<Applied> v;
  for (const PendingChange* p = w.pendingChanges().first(); p != nullptr; p = p->next)
    v.push_back({p->id, p->kind, p->kind == 0 ? p->value : static_cast<int32_t>(p->byteCount)});
  EXPECT_EQ(v.size(), w.pendingChanges().size());
  return v;
}

TEST(DeferredQueue, ChangesStayInvisibleUntilApplied) {
  Object t;
  t->SetDeferredMode(true);
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_CENTER_SHELF_LEVEL, 80));
  EXPECT_EQ(t.get(ORLA_PARAM_CENTER_SHELF_LEVEL), 50);
  t->ApplyDeferred();
  EXPECT_EQ(t.get(ORLA_PARAM_CENTER_SHELF_LEVEL), 80);
  EXPECT_TRUE(t->deferredMode());
  EXPECT_EQ(t->pendingChanges().size(), 0u);
  t->ApplyDeferred();  // nothing left to apply
  EXPECT_EQ(t.get(ORLA_PARAM_CENTER_SHELF_LEVEL), 80);
}

TEST(DeferredQueue, KeepsTheLatestChangePerIdInOrder) {
  Probe p;
  p.SetDeferredMode(true);
  EXPECT_TRUE(p.SetParameter(10, 80));
  EXPECT_TRUE(p.SetParameter(13, 20));
  EXPECT_TRUE(p.SetParameter(10, 90));
  EXPECT_EQ(queued(p), (std::vector<Applied>{{13, 0, 20}, {10, 0, 90}}));
  EXPECT_TRUE(p.applied.empty());
  p.ApplyDeferred();
  EXPECT_EQ(p.applied, (std::vector<Applied>{{13, 0, 20}, {10, 0, 90}}));
  EXPECT_TRUE(queued(p).empty());
}

TEST(DeferredQueue, BlobChangesCarryTheirOwnCopy) {
  Probe p;
  p.SetDeferredMode(true);
  unsigned char bytes[6] = {9, 8, 7, 6, 5, 4};
  EXPECT_TRUE(p.SetParameterBlob(7, bytes, 4));
  EXPECT_TRUE(p.SetParameterBlob(8, nullptr, 5));  // no bytes to copy
  EXPECT_TRUE(p.SetParameterBlob(9, bytes, 0));
  bytes[0] = 0;  // the host's buffer changes after queueing
  EXPECT_EQ(queued(p), (std::vector<Applied>{{7, 1, 4}, {8, 1, 0}, {9, 1, 0}}));
  const PendingChange* first = p.pendingChanges().first();
  EXPECT_NE(first->bytes, bytes);
  EXPECT_EQ(p.pendingChanges().first()->next->bytes, nullptr);
  p.ApplyDeferred();
  EXPECT_EQ(p.applied, (std::vector<Applied>{{7, 1, 4}, {8, 1, 0}, {9, 1, 0}}));
  EXPECT_EQ(p.blobBytes[0], (std::vector<unsigned char>{9, 8, 7, 6}));
  EXPECT_TRUE(p.blobBytes[1].empty());

  // A value change replaces a blob change for the same id, and the other way round.
  EXPECT_TRUE(p.SetParameterBlob(7, bytes, 4));
  EXPECT_TRUE(p.SetParameter(7, 1));
  EXPECT_EQ(queued(p), (std::vector<Applied>{{7, 0, 1}}));
  EXPECT_TRUE(p.SetParameterBlob(7, bytes, 2));
  EXPECT_EQ(queued(p), (std::vector<Applied>{{7, 1, 2}}));
}

TEST(DeferredQueue, SetDeferredModeDiscardsOnEveryCall) {
  for (bool next : {false, true}) {
    Probe p;
    p.SetDeferredMode(true);
    ASSERT_TRUE(p.SetParameter(1, 1));
    ASSERT_TRUE(p.SetParameterBlob(2, nullptr, 0));
    p.SetDeferredMode(next);
    EXPECT_TRUE(queued(p).empty()) << next;
    EXPECT_EQ(p.deferredMode(), next);
    p.ApplyDeferred();
    EXPECT_TRUE(p.applied.empty()) << next;
  }
}

TEST(DeferredQueue, DestructionDiscardsUnapplied) {
  {
    Probe p;
    p.SetDeferredMode(true);
    const unsigned char bytes[64] = {};
    ASSERT_TRUE(p.SetParameter(1, 1));
    ASSERT_TRUE(p.SetParameterBlob(2, bytes, sizeof bytes));
    EXPECT_TRUE(p.applied.empty());
  }  // the leak checker of the sanitizer build sees the records freed
  IZelTechWrapper* object = ZelCreateTechInstance();
  object->SetDeferredMode(true);
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_SURROUND_LEVEL, 10));
  ZelDestroyTechInstance(object);
}

// A record that would lengthen a full list is refused with the container's length error and the list
// stays as it was; a record replacing one with the same id still fits.
TEST(DeferredQueue, FullListRaisesTheLengthError) {
  PendingList list(2);
  ASSERT_TRUE(list.queueValue(1, 10));
  ASSERT_TRUE(list.queueBlob(2, nullptr, 0));
  for (bool blob : {false, true}) {
    try {
      blob ? list.queueBlob(3, "ab", 2) : list.queueValue(3, 30);
      ADD_FAILURE() << "no exception";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "list<T> too long");
    }
  }
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.first()->id, 1u);
  EXPECT_EQ(list.first()->next->id, 2u);
  EXPECT_TRUE(list.queueValue(1, 11));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.first()->id, 2u);
  EXPECT_EQ(list.first()->next->value, 11);
}

// Queued changes are not examined; refusals while applying are dropped silently.
TEST(DeferredQueue, RefusalsAreQueuedAndDroppedWhenApplied) {
  Object t;
  t->SetDeferredMode(true);
  EXPECT_TRUE(t->SetParameter(99, 1));
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));  // parameter 1 is off
  EXPECT_TRUE(t->SetParameter(ORLA_PARAM_SURROUND_LEVEL, 15));
  t->ApplyDeferred();
  EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), 0);
  EXPECT_EQ(t.cb().outputMode, OutputMode::kSpeakers);
  EXPECT_EQ(t.get(ORLA_PARAM_SURROUND_LEVEL), 15);
}

// The processing loop's own withdrawal of the six-channel mode goes straight to the hook.
TEST(DeferredQueue, ProcessingLoopResetBypassesTheQueue) {
  Object t;
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_OUTPUT_MODE, 2));
  ASSERT_TRUE(t->Configure(48000, 6, 2, true));
  t->SetDeferredMode(true);
  ASSERT_TRUE(t->SetParameter(ORLA_PARAM_SURROUND_LEVEL, 15));
  ASSERT_TRUE(t->Process(nullptr, 0, nullptr));
  EXPECT_EQ(t.get(ORLA_PARAM_OUTPUT_MODE), 0);
  EXPECT_EQ(t->pendingChanges().size(), 1u);
}

// An allocation that fails while queueing refuses the change and leaves the queue as it was.
TEST(DeferredQueue, AllocationFailureLeavesTheQueueIntact) {
  Probe p;
  p.SetDeferredMode(true);
  ASSERT_TRUE(p.SetParameter(10, 80));
  ASSERT_TRUE(p.SetParameter(13, 20));
  const std::vector<Applied> before = {{10, 0, 80}, {13, 0, 20}};
  const unsigned char bytes[4] = {1, 2, 3, 4};

  platform::faults::failHeapAllocations(0, 1);  // the record
  EXPECT_FALSE(p.SetParameter(10, 90));
  EXPECT_EQ(queued(p), before);
  platform::faults::failHeapAllocations(0, 1);
  EXPECT_FALSE(p.SetParameterBlob(13, bytes, 4));
  EXPECT_EQ(queued(p), before);
  platform::faults::failHeapAllocations(1, 1);  // the byte copy
  EXPECT_FALSE(p.SetParameterBlob(13, bytes, 4));
  EXPECT_EQ(queued(p), before);
  platform::faults::failHeapAllocations(0, 0);

  EXPECT_TRUE(p.SetParameter(10, 90));
  EXPECT_EQ(queued(p), (std::vector<Applied>{{13, 0, 20}, {10, 0, 90}}));
}

}  // namespace
}  // namespace orla::test
