// A bound engine (settings, state, planes and work area) for driving the virtualizer and the stereo path
// directly, plus a small noise source.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "engine/control_block.h"
#include "engine/io_stage.h"
#include "engine/rate_binding.h"

namespace orla {
namespace test {

struct VirtRig {
  ControlBlock cb;
  StateBlock sb;
  float planes[kInputPlaneCount][kBlockFrames];
  float* p[kInputPlaneCount];
  float work[kWorkFloats];

  VirtRig(const VirtRig&) = delete;
  VirtRig& operator=(const VirtRig&) = delete;

  static std::unique_ptr<VirtRig> make(RateClass rc = RateClass::k48000) {
    std::unique_ptr<VirtRig> rig(new VirtRig());
    initialize(rig->cb);
    loadDefaults(rig->cb);
    bindRateClass(rig->cb, rig->sb, rc);
    for (int k = 0; k < kInputPlaneCount; ++k) {
      rig->p[k] = rig->planes[k];
      for (float& s : rig->planes[k]) s = 0.0f;
    }
    for (float& w : rig->work) w = 0.0f;
    return rig;
  }

  void clearPlanes() {
    for (auto& plane : planes)
      for (float& s : plane) s = 0.0f;
  }

  // Every boost level 0, so that the boosts add nothing while their filters still run.
  void silenceBoosts() {
    cb.centerShelf.level = 0.0f;
    cb.centerPresence.level = 0.0f;
    cb.stereoPath.leftPresence.level = 0.0f;
    cb.stereoPath.rightPresence.level = 0.0f;
    cb.stereoPath.leftShelf.level = 0.0f;
    cb.stereoPath.rightShelf.level = 0.0f;
  }

  float* run(int k, int32_t n) { return work + k * n; }

 private:
  VirtRig() = default;
};

class Noise {
 public:
  explicit Noise(uint32_t seed, float amplitude = 1.0f) : gen_(seed), dist_(-amplitude, amplitude) {}
  float operator()() { return dist_(gen_); }

 private:
  std::mt19937 gen_;
  std::uniform_real_distribution<float> dist_;
};

}  // namespace test
}  // namespace orla
