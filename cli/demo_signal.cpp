#include "demo_signal.h"

#include <algorithm>
#include <cmath>

namespace orla_cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Library channel order: 0 L, 1 R, 2 C, 3 LFE, 4 Ls, 5 Rs. The walk visits L, C, R, Rs, Ls, LFE.
constexpr int kWalk[6] = {0, 2, 1, 5, 4, 3};
// Tone bursts for the front channels and the LFE (0: a noise burst instead).
constexpr double kWalkTone[6] = {440.0, 523.25, 659.25, 0.0, 0.0, 45.0};
// The ambience: a slow chord whose voices sit differently in every channel.
constexpr double kChord[4] = {220.0, 277.18, 329.63, 415.30};

double envelope(int64_t i, int64_t length, int64_t ramp) {
  if (i < ramp) return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / ramp);
  if (i > length - ramp) return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(length - i) / ramp);
  return 1.0;
}

}  // namespace

DemoSource::DemoSource(uint32_t sampleRate)
    : rate_(sampleRate),
      burst_(static_cast<int64_t>(sampleRate) * 8 / 10),
      gap_(static_cast<int64_t>(sampleRate) * 2 / 10),
      ambience_(static_cast<int64_t>(sampleRate) * 4),
      total_(6 * (burst_ + gap_) + ambience_) {
  rewind();
}

void DemoSource::rewind() {
  pos_ = 0;
  for (int c = 0; c < 6; ++c) {
    seed_[c] = 0x9E3779B9u * static_cast<uint32_t>(c + 1) + 12345u;
    lowpass_[c] = 0.0f;
  }
}

float DemoSource::noise(int c) {
  uint32_t x = seed_[c];  // xorshift32: independent, repeatable streams per channel
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  seed_[c] = x;
  return static_cast<float>(static_cast<int32_t>(x)) * (1.0f / 2147483648.0f);
}

int64_t DemoSource::read(float* out, int64_t count) {
  const int64_t n = std::min(count, total_ - pos_);
  const double rate = rate_;
  const int64_t step = burst_ + gap_;
  const int64_t ramp = std::max<int64_t>(1, rate_ / 50);
  for (int64_t f = 0; f < n; ++f, ++pos_) {
    float* frame = out + f * 6;
    for (int c = 0; c < 6; ++c) frame[c] = 0.0f;
    const double t = static_cast<double>(pos_) / rate;
    if (pos_ < 6 * step) {
      const int slot = static_cast<int>(pos_ / step);
      const int64_t i = pos_ % step;
      if (i >= burst_) continue;
      const int ch = kWalk[slot];
      const double env = envelope(i, burst_, ramp);
      double s;
      if (kWalkTone[slot] > 0.0) {
        s = 0.5 * std::sin(2.0 * kPi * kWalkTone[slot] * t);
      } else {
        lowpass_[ch] += 0.35f * (noise(ch) - lowpass_[ch]);
        s = 0.9 * lowpass_[ch];
      }
      frame[ch] = static_cast<float>(env * s);
    } else {
      const int64_t i = pos_ - 6 * step;
      const double env = envelope(i, ambience_, static_cast<int64_t>(rate_) / 4);
      for (int c = 0; c < 6; ++c) {
        lowpass_[c] += (c == 3 ? 0.01f : 0.2f) * (noise(c) - lowpass_[c]);
        double s = 0.0;
        if (c == 3) {
          s = 0.35 * std::sin(2.0 * kPi * 40.0 * t) + 0.5 * lowpass_[c];
        } else {
          for (int v = 0; v < 4; ++v)
            s += 0.06 * std::sin(2.0 * kPi * kChord[v] * t + 1.7 * v * (c + 1)) *
                 (0.6 + 0.4 * std::sin(2.0 * kPi * (0.21 + 0.07 * c + 0.05 * v) * t));
          s += 0.12 * lowpass_[c];
        }
        frame[c] = static_cast<float>(env * s);
      }
    }
  }
  return n;
}

}  // namespace orla_cli
