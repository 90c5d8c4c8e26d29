// Every input layout with every output mode at every rate class, at designed rates and at rates the engine
// runs at a multiple of renders sound, finite, and without a single allocation inside Process; Configure
// allocates nothing either, whatever it has to design.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "orla/orla.h"

// GCC pairs inlined replacements across call sites and takes the free() in operator delete for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Global allocation counter: the replaced operators count while `counting` is set.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* countedAlloc(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* countedAlignedAlloc(std::size_t size, std::align_val_t align) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  void* p = nullptr;
  if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size ? size : 1) != 0) return nullptr;
  return p;
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = countedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = countedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return countedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return countedAlignedAlloc(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Layout {
  int32_t inputMode;  // parameter 5
  uint32_t hostChannels;
  const char* name;
};
const Layout kLayouts[] = {{0, 2, "stereo"}, {3, 4, "quad"}, {1, 6, "5.1"}, {2, 2, "stereo through the network"}};

struct Mode {
  int32_t outputMode;  // parameter 6; -1 keeps the construction default (multichannel, stereo writing)
  const char* name;
  bool sixChannels;    // six-channel writing
};
const Mode kModes[] = {{0, "speakers", false}, {1, "headphones", false}, {-1, "default", false}, {2, "six", true}};

// The three classes, a designed rate, and two rates that run at a multiple inside (from the class tables
// at 16 kHz, from designed tables at 22.05 kHz).
const uint32_t kRates[] = {32000, 44100, 48000, 96000, 16000, 22050};

struct Object {
  IZelTechWrapper* p = ZelCreateTechInstance();
  ~Object() { ZelDestroyTechInstance(p); }
  IZelTechWrapper* operator->() const { return p; }
};

// One configured object for a combination; six host output channels so that the six-channel mode stays.
void setUp(Object& object, const Layout& layout, const Mode& mode, uint32_t rate) {
  ASSERT_TRUE(object->Configure(rate, layout.hostChannels, 6, true));
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT, 1));
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_INPUT_MODE, layout.inputMode));
  if (mode.outputMode >= 0) {
    ASSERT_TRUE(object->SetParameter(ORLA_PARAM_OUTPUT_MODE, mode.outputMode));
  }
}

// Output channels the mode produces, in host order (six-channel writing only in the six-channel mode).
std::vector<int> producedChannels(const Mode& mode) {
  if (mode.sixChannels) return {0, 1, 2, 3, 4, 5};
  return {0, 1};
}

// Eight variants per combination: together they render every spatial mode, every speaker size of both
// bass enhancers, every crossover choice, and each enhancer and the spatial processor both on and off.
void applyVariant(Object& object, int v) {
  object->SetParameter(ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, v);
  object->SetParameter(ORLA_PARAM_LFE_BASS_SPEAKER_SIZE, 7 - v);
  object->SetParameter(ORLA_PARAM_CROSSOVER_CHOICE, v % 4);
  object->SetParameter(ORLA_PARAM_SPATIAL_MODE, v % 3);
  object->SetParameter(ORLA_PARAM_STEREO_BASS_ENABLE, v < 6);
  object->SetParameter(ORLA_PARAM_LFE_BASS_ENABLE, v % 2);
  object->SetParameter(ORLA_PARAM_SPATIAL_ENABLE, v != 3);
}

TEST(Render, ProcessNeverAllocatesAndOutputIsFinite) {
  constexpr uint32_t kFrames = 300;  // 18 full blocks and a short one
  std::mt19937 gen(51);
  std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
  // The counter itself sees an allocation.
  allocations = 0;
  counting = true;
  ::operator delete(::operator new(16));
  counting = false;
  ASSERT_EQ(allocations.load(), 1);

  for (const Layout& layout : kLayouts) {
    for (const Mode& mode : kModes) {
      for (uint32_t rate : kRates) {
        SCOPED_TRACE(testing::Message() << layout.name << ", " << mode.name << ", " << rate << " Hz");
        Object object;
        setUp(object, layout, mode, rate);
        std::vector<float> in(kFrames * layout.hostChannels), out(kFrames * 6);
        for (int v = 0; v < 8; ++v) {
          applyVariant(object, v);
          for (float& s : in) s = dist(gen);
          allocations = 0;
          counting = true;
          const bool ok = object->Process(in.data(), kFrames, out.data());
          counting = false;
          EXPECT_TRUE(ok);
          EXPECT_EQ(allocations.load(), 0) << "variant " << v;
          bool finite = true;
          for (float s : out) finite = finite && std::isfinite(s);
          EXPECT_TRUE(finite) << "variant " << v;
        }
      }
    }
  }
}

TEST(Render, ConfigureNeverAllocates) {
  for (uint32_t rate : {48000u, 8000u, 11025u, 22050u, 25599u, 57601u, 96000u, 384000u, 1u, 4294967295u}) {
    Object object;
    allocations = 0;
    counting = true;
    const bool ok = object->Configure(rate, 6, 6, true);
    counting = false;
    EXPECT_TRUE(ok) << rate;
    EXPECT_EQ(allocations.load(), 0) << rate << " Hz";
  }
}

TEST(Render, EveryLayoutMaskAndRateProducesSoundOnEveryProducedChannel) {
  constexpr uint32_t kFrames = 4800;
  std::mt19937 gen(52);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  for (const Layout& layout : kLayouts) {
    for (const Mode& mode : kModes) {
      for (uint32_t rate : kRates) {
        SCOPED_TRACE(testing::Message() << layout.name << ", " << mode.name << ", " << rate << " Hz");
        Object object;
        setUp(object, layout, mode, rate);
        std::vector<float> in(kFrames * layout.hostChannels), out(kFrames * 6, 1.0f);
        for (float& s : in) s = dist(gen);
        ASSERT_TRUE(object->Process(in.data(), kFrames, out.data()));
        const std::vector<int> produced = producedChannels(mode);
        for (int ch = 0; ch < 6; ++ch) {
          double energy = 0.0;
          bool finite = true;
          for (uint32_t i = 0; i < kFrames; ++i) {
            const float s = out[i * 6 + ch];
            finite = finite && std::isfinite(s);
            energy += static_cast<double>(s) * s;
          }
          EXPECT_TRUE(finite) << "channel " << ch;
          const bool isProduced = ch < static_cast<int>(produced.size());
          if (isProduced) {
            EXPECT_GT(energy / kFrames, 1e-12) << "channel " << ch;
          } else {
            EXPECT_EQ(energy, 0.0) << "channel " << ch;
          }
        }
      }
    }
  }
}

}  // namespace
