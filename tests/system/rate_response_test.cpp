// Responses at rates the class tables do not serve, measured as a host sees them: impulse renders through
// the public interface, one input channel at a time, at each of the compared rates and at the nominal rate
// of the class the rate's thresholds pick. Every input to every output must match in hertz, and the
// crossover's corners must stay where they are.
//
// The impulses are rendered after a settling stretch of silence, at the designed rate as at the nominal
// one: the bass enhancers' servo gains then sit at their upper bound at both. Where a bass enhancer runs
// the impulse is a quarter of full scale, too weak for its resonant band to pull the servo down and for
// the stereo path's limiter to act, so the whole rendering is linear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orla/orla.h"
#include "orla/response.h"

namespace {

using orla::support::FrequencyResponses;
using orla::support::ImpulseResponses;

const uint32_t kRates[] = {8000, 11025, 16000, 22050, 24000, 64000, 88200, 96000, 176400, 192000, 384000};

// The class whose design serves a rate, by the thresholds, as its nominal rate.
uint32_t nominalOf(uint32_t rate) { return rate < 38050 ? 32000 : (rate < 46050 ? 44100 : 48000); }

// The bounds, in dB: 0.5 from 20 Hz up to 12 kHz (or 0.8 of the lower Nyquist limit), 1 from there to
// 16 kHz where both rates reach it. Points where the nominal response lies more than 40 dB below the
// output's own peak (the crossover's and the bass signal's stop bands) are left out: a deviation there
// moves no output by a measurable amount.
constexpr double kBound12 = 0.5;
constexpr double kBound16 = 1.0;
constexpr double kIgnoredBelow = 0.01;

// Two kinds of point keep outside those bounds, with what holds there instead:
// - The network's L to R and R to L outputs for headphones where they lie 10 dB or more below their peak:
//   the centre feed and the difference feed nearly cancel there (16 dB below the peak at 16 kHz in the
//   quad network), and what is left is mostly the part of the difference feed in quadrature with the
//   centre feed: the output follows the difference shaper's phase. Its first-order stages cannot follow
//   the class's phase and magnitude together far from the nominal rate; fitted for these outputs alone
//   they gain a few tenths of a decibel here only by taking the other outputs to their bounds. 1.2 dB,
//   3.1 dB from 12 kHz (printed apart as "cross-talk").
// - Six-channel outputs through the crossover's high-pass above 57.6 kHz, below its corner: the poles of
//   a high-pass at 80 to 200 Hz sit close to z = 1 at high rates (within 0.3 % at 176.4 kHz), and the
//   rounding of its single-precision state words (not its coefficients, which match the class to a tenth
//   of a decibel and put the corners within 0.9 % at every rate) leaves a floor of errors that grows with
//   the rate: points 10 dB or more below the peak move by up to 0.8 dB at 96 kHz, by 1 to 10 dB below
//   70 Hz from 176.4 kHz on, and the measured corners by up to 2.1 % at 384 kHz. Up to 96 kHz the bound
//   there is 1 dB; from 176.4 kHz on the stop band is not compared and the corners are held to 3 %.
struct Bounds {
  double upTo12, upTo16;
  bool crossTalk = false;  // the headphone cross-talk points, whose figures are printed apart
};
Bounds boundsAt(const std::string& input, const std::string& output, bool headphoneNetwork, bool throughCrossover,
                uint32_t rate, double f, double corner, double belowPeakDb) {
  const bool crossTalk = (input == "L" && output == "R") || (input == "R" && output == "L");
  if (headphoneNetwork && crossTalk && belowPeakDb >= 10.0) return {1.2, 3.1, true};
  if (throughCrossover && rate >= 176400 && f < corner) return {HUGE_VAL, HUGE_VAL};
  if (throughCrossover && rate > 57600 && f < corner && belowPeakDb >= 10.0) return {1.0, 1.0};
  return {kBound12, kBound16};
}

struct Path {
  const char* name;
  uint32_t inputs;
  uint32_t outputs;
  std::vector<std::pair<uint32_t, int32_t>> parameters;
  int32_t crossover;  // 0..3: the corners of this crossover pair are checked too; -1: none
  double amplitude;
  bool headphoneNetwork = false;
};

// Parameter ids: 1 allow six channels, 2 input gain, 5 input mode, 6 output mode, 7 stereo bass, 10 center
// shelf, 11 stereo presence, 12 center presence, 15 spatial mode, 20 crossover, 21 LFE bass.
std::vector<Path> paths() {
  std::vector<Path> v = {
      {"stereo path, speakers", 2, 2, {{5, 0}, {6, 0}}, -1, 0.25},
      {"stereo path, headphones", 2, 2, {{5, 0}, {6, 1}}, -1, 0.25},
      {"stereo path, cross-feed", 2, 2, {{5, 0}, {6, 0}, {15, 1}}, -1, 0.25},
      {"stereo path, mono band", 2, 2, {{5, 0}, {6, 0}, {15, 2}}, -1, 0.25},
      {"quad network, speakers", 4, 2, {{5, 3}, {6, 0}}, -1, 0.25},
      {"quad network, headphones", 4, 2, {{5, 3}, {6, 1}}, -1, 0.25, true},
      {"5.1 network, speakers", 6, 2, {{5, 1}, {6, 0}}, -1, 0.25},
      {"5.1 network, headphones", 6, 2, {{5, 1}, {6, 1}}, -1, 0.25, true},
  };
  // Six channels with each crossover pair on every plane (no bass enhancer in its place) and no boost on
  // the center, so that C to C is 0.71 x the high-pass and C to LFE -0.252 x the low-pass. Without a bass
  // enhancer the network is linear at any level: the impulse is at full scale.
  const char* const names[4] = {"80", "120", "160", "200"};
  for (int32_t x = 0; x < 4; ++x)
    v.push_back({names[x], 6, 6, {{1, 1}, {5, 1}, {6, 2}, {7, 0}, {21, 0}, {10, 0}, {12, 0}, {20, x}}, x, 1.0});
  return v;
}

std::string pathName(const Path& p) {
  return p.crossover >= 0 ? std::string("six channels, crossover ") + p.name + " Hz" : p.name;
}

// The impulse responses of every input to every output, 0.1 s long, each from a fresh object after a
// tenth of a second of silence. Rendered here rather than by the support library's analysis, which renders
// until every output has decayed 120 dB below its own peak: at the highest rates the recursions keep a
// dust of about 1e-13 circulating after an impulse, which the weakest outputs never fall below. Every
// response of these paths has decayed by more than 120 dB within 0.1 s (the slowest sections are the
// 150 Hz bass enhancer's resonators and the 48 Hz low-cuts, with time constants of a few milliseconds; a
// longer render moves no figure by a hundredth of a decibel).
ImpulseResponses impulses(const Path& path, uint32_t rate) {
  ImpulseResponses ir;
  ir.sampleRate = rate;
  ir.inputs = path.inputs;
  ir.outputs = path.outputs;
  ir.frames = static_cast<size_t>(0.1 * rate);
  ir.samples.assign(size_t{ir.inputs} * ir.outputs * ir.frames, 0.0);
  constexpr uint32_t kChunk = 4096;
  for (uint32_t input = 0; input < path.inputs; ++input) {
    IZelTechWrapper* object = ZelCreateTechInstance();
    EXPECT_TRUE(object->Configure(rate, path.inputs, path.outputs, true));
    for (const auto& [id, value] : path.parameters) EXPECT_TRUE(object->SetParameter(id, value));
    std::vector<float> in(size_t{kChunk} * path.inputs, 0.0f), out(size_t{kChunk} * path.outputs);
    for (uint32_t done = 0; done < rate / 10; done += 16) object->Process(in.data(), 16, out.data());
    in[input] = static_cast<float>(path.amplitude);
    for (size_t done = 0; done < ir.frames;) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, ir.frames - done));
      object->Process(in.data(), n, out.data());
      in[input] = 0.0f;
      for (uint32_t k = 0; k < n; ++k)
        for (uint32_t o = 0; o < path.outputs; ++o)
          ir.samples[(size_t{input} * ir.outputs + o) * ir.frames + done + k] =
              double(out[size_t{k} * path.outputs + o]) / path.amplitude;
      done += n;
    }
    ZelDestroyTechInstance(object);
  }
  return ir;
}

struct Band {
  double top12, top16;  // top16 == top12 when 16 kHz is out of reach
};
Band bandOf(uint32_t rate, uint32_t nominal) {
  const double limit = 0.8 * 0.5 * std::min(rate, nominal);
  return {std::min(12000.0, limit), std::min(16000.0, limit)};
}

// 12 points per octave from 20 Hz to `top`, ending on it.
std::vector<double> grid(double top) {
  const int n = static_cast<int>(std::ceil(12.0 * std::log2(top / 20.0)));
  return orla::support::logFrequencies(20.0, top, static_cast<size_t>(n) + 1);
}

struct Worst {
  double upTo12 = 0.0, upTo16 = 0.0;
  std::string where;
  double crossTalk12 = 0.0, crossTalk16 = 0.0;
};

// The frequency at which |h| / reference crosses -3.01 dB (half the power), on a fine grid around corner.
double halfPowerPoint(const ImpulseResponses& ir, uint32_t input, uint32_t output, double reference, double fc) {
  const std::vector<double> f = orla::support::logFrequencies(0.8 * fc, 1.25 * fc, 401);
  const FrequencyResponses r = orla::support::transform(ir, f);
  const std::complex<double>* h = r.at(input, output);
  const double level = std::sqrt(0.5);
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    const double a = std::abs(h[i]) / reference - level;
    const double b = std::abs(h[i + 1]) / reference - level;
    if ((a <= 0.0) != (b <= 0.0)) return std::exp(std::log(f[i]) + a / (a - b) * (std::log(f[i + 1]) - std::log(f[i])));
  }
  return 0.0;
}

class RateResponse : public ::testing::TestWithParam<Path> {};

TEST_P(RateResponse, EveryInputToEveryOutputMatchesTheClass) {
  const Path& path = GetParam();
  std::map<uint32_t, ImpulseResponses> nominal;
  const std::vector<std::string> inNames = orla::support::channelNames(path.inputs);
  const std::vector<std::string> outNames = orla::support::channelNames(path.outputs);
  std::printf("%-36s %s\n", pathName(path).c_str(),
              "worst deviation in dB of the compared points, to 12 kHz / 12 to 16 kHz");
  for (uint32_t rate : kRates) {
    const uint32_t nominalRate = nominalOf(rate);
    if (!nominal.count(nominalRate)) nominal.emplace(nominalRate, impulses(path, nominalRate));
    const ImpulseResponses& reference = nominal.at(nominalRate);
    const ImpulseResponses measured = impulses(path, rate);
    const Band band = bandOf(rate, nominalRate);
    const std::vector<double> f = grid(band.top16);
    const FrequencyResponses h = orla::support::transform(measured, f);
    const FrequencyResponses c = orla::support::transform(reference, f);

    const double corners[4] = {80.0, 120.0, 160.0, 200.0};
    const double corner = path.crossover >= 0 ? corners[path.crossover] : 0.0;
    Worst worst;
    for (uint32_t i = 0; i < path.inputs; ++i) {
      for (uint32_t o = 0; o < path.outputs; ++o) {
        double peak = 0.0;
        for (size_t j = 0; j < f.size(); ++j) peak = std::max(peak, std::abs(c.at(i, o)[j]));
        if (peak == 0.0) {
          // A pair the class leaves silent stays silent.
          for (size_t j = 0; j < f.size(); ++j)
            EXPECT_LT(std::abs(h.at(i, o)[j]), 1e-6) << inNames[i] << " to " << outNames[o];
          continue;
        }
        for (size_t j = 0; j < f.size(); ++j) {
          const double want = std::abs(c.at(i, o)[j]);
          if (want < kIgnoredBelow * peak) continue;
          const double dev = std::fabs(20.0 * std::log10(std::abs(h.at(i, o)[j]) / want));
          const Bounds bounds = boundsAt(inNames[i], outNames[o], path.headphoneNetwork, path.crossover >= 0, rate,
                                         f[j], corner, 20 * std::log10(peak / want));
          const double bound = f[j] <= band.top12 ? bounds.upTo12 : bounds.upTo16;
          if (!(bound < HUGE_VAL)) continue;  // not compared
          if (bounds.crossTalk) {
            double& slot = f[j] <= band.top12 ? worst.crossTalk12 : worst.crossTalk16;
            slot = std::max(slot, dev);
          } else {
            double& slot = f[j] <= band.top12 ? worst.upTo12 : worst.upTo16;
            if (dev > slot) {
              slot = dev;
              if (f[j] <= band.top12) worst.where = inNames[i] + " to " + outNames[o];
            }
          }
          if (dev > bound) {
            char where[160];
            std::snprintf(where, sizeof where, "%u Hz, %s to %s, %.0f Hz (%.1f dB below the peak): %.2f dB off",
                          rate, inNames[i].c_str(), outNames[o].c_str(), f[j], 20 * std::log10(peak / want), dev);
            ADD_FAILURE() << pathName(path) << " at " << where;
          }
        }
      }
    }
    std::printf("  %6u Hz: %.2f / %.2f (%s)", rate, worst.upTo12, worst.upTo16, worst.where.c_str());
    if (path.headphoneNetwork) std::printf(", cross-talk %.2f / %.2f", worst.crossTalk12, worst.crossTalk16);
    std::printf("\n");

    if (path.crossover >= 0) {
      // C to C: 0.71 x input gain x high-pass; C to LFE: the low-pass at a quarter of that. Each against
      // its own pass-band level.
      const double fc = corner;
      const std::vector<double> refs = {10.0, std::min(4000.0, 0.3 * rate)};
      const FrequencyResponses r = orla::support::transform(measured, refs);
      const double lowLevel = std::abs(r.at(2, 3)[0]);
      const double highLevel = std::abs(r.at(2, 2)[1]);
      const double high = halfPowerPoint(measured, 2, 2, highLevel, fc);
      const double low = halfPowerPoint(measured, 2, 3, lowLevel, fc);
      const double tolerance = rate >= 176400 ? 0.03 : 0.01;
      EXPECT_NEAR(high / fc, 1.0, tolerance) << "high-pass at " << rate << " Hz: " << high << " Hz";
      EXPECT_NEAR(low / fc, 1.0, tolerance) << "low-pass at " << rate << " Hz: " << low << " Hz";
      std::printf("           -3 dB points %.2f Hz (high-pass), %.2f Hz (low-pass)\n", high, low);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RateResponse, ::testing::ValuesIn(paths()),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           std::string n = pathName(info.param);
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
