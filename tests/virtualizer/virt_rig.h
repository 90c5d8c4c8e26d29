// A bound virtualizer (settings, coefficients, state and planes) for driving the network and the
// stereo path directly, plus a small noise source. Settings changed on the rig take effect at the next
// run, which derives the coefficients first as the host side does after every change.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "virtualizer/multichannel.h"
#include "virtualizer/plane_layout.h"
#include "virtualizer/rate_tables.h"

namespace orla {
namespace test {

struct VirtRig {
  VirtualizerSettings settings;
  VirtualizerCoeffs coeffs;
  VirtualizerState state;
  const RateTables* tables;
  float planes[kInputPlaneCount][kBlockFrames];
  float* p[kInputPlaneCount];

  VirtRig(const VirtRig&) = delete;
  VirtRig& operator=(const VirtRig&) = delete;

  static std::unique_ptr<VirtRig> make(RateClass rc = RateClass::k48000) {
    std::unique_ptr<VirtRig> rig(new VirtRig());
    rig->settings = VirtualizerSettings{};
    loadVirtualizerDefaults(rig->settings);
    rig->coeffs = VirtualizerCoeffs{};
    crossover::initCoeffs(rig->coeffs.crossover);
    rig->tables = &classTables(rc);
    rig->derive();
    resetVirtualizerState(rig->state);
    for (int k = 0; k < kInputPlaneCount; ++k) {
      rig->p[k] = rig->planes[k];
      for (float& s : rig->planes[k]) s = 0.0f;
    }
    return rig;
  }

  void derive() { deriveVirtualizerCoeffs(settings, *tables, coeffs); }

  /// One block of the virtualizer on the planes.
  void run(int32_t n) {
    derive();
    runVirtualizer(settings, coeffs, state, p, n);
  }
  /// One block of the stereo path alone on l and r.
  void runStereo(float* l, float* r, int32_t n) {
    derive();
    runStereoPath(settings.stereoPath, coeffs.stereoPath, state.stereoPath, l, r, n);
  }

  void clearPlanes() {
    for (auto& plane : planes)
      for (float& s : plane) s = 0.0f;
  }

  // Every boost level 0, so that the boosts add nothing while their filters still run.
  void silenceBoosts() {
    settings.centerShelf.level = 0.0f;
    settings.centerPresence.level = 0.0f;
    settings.stereoPath.leftPresence.level = 0.0f;
    settings.stereoPath.rightPresence.level = 0.0f;
    settings.stereoPath.leftShelf.level = 0.0f;
    settings.stereoPath.rightShelf.level = 0.0f;
  }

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
