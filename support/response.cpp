#include "orla/response.h"

#include <orla/orla.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orla::support {
namespace {

constexpr uint32_t kChunkFrames = 4096;  // a multiple of the library's 16-frame block
constexpr double kPi = 3.14159265358979323846;
constexpr double kDustFloor = 1e-12;  // -240 dB below the loudest output of the same input, per frame

struct ObjectDeleter {
  void operator()(IZelTechWrapper* object) const { ZelDestroyTechInstance(object); }
};
using Object = std::unique_ptr<IZelTechWrapper, ObjectDeleter>;

Object configuredObject(const ResponseSetup& setup) {
  Object object(ZelCreateTechInstance());
  if (!object) throw ResponseError("the library could not create a technology object");
  if (!object->Configure(setup.sampleRate, setup.inputChannels, setup.outputChannels, setup.enableAllBlocks))
    throw ResponseError("the library refused " + std::to_string(setup.inputChannels) + " input and " +
                        std::to_string(setup.outputChannels) + " output channels at " +
                        std::to_string(setup.sampleRate) + " Hz");
  for (const auto& [id, value] : setup.parameters)
    if (!object->SetParameter(id, value))
      throw ResponseError("the library refused parameter " + std::to_string(id) + " = " + std::to_string(value));
  return object;
}

// One input channel's response: every output channel's samples from the impulse on, rendered until all of
// them stayed below the decay floor for a whole window.
std::vector<std::vector<double>> measureOne(const ResponseSetup& setup, uint32_t input, uint32_t settle,
                                            uint32_t maxFrames, uint32_t window) {
  Object object = configuredObject(setup);
  const uint32_t ins = setup.inputChannels, outs = setup.outputChannels;
  std::vector<float> in(static_cast<size_t>(kChunkFrames) * ins, 0.0f);
  std::vector<float> out(static_cast<size_t>(kChunkFrames) * outs, 0.0f);
  for (uint32_t done = 0; done < settle;) {
    const uint32_t n = std::min(kChunkFrames, settle - done);
    if (!object->Process(in.data(), n, out.data())) throw ResponseError("the library refused to process");
    done += n;
  }

  // Rendered until, on every output, the magnitudes of the last window together stay below the floor of
  // that output's own peak, so that whatever follows cannot move a spectrum by more than the floor either.
  // Single-precision recursions keep circulating words near 1e-14 (below what the flush rings clear), so
  // an output whose window averages under kDustFloor of the loudest output's peak counts as decayed too.
  // The last window is then dropped.
  std::vector<std::vector<double>> responses(outs);
  std::vector<double> peaks(outs, 0.0);
  double loudest = 0.0;
  size_t rendered = 0;
  in[input] = static_cast<float>(setup.amplitude);
  for (;;) {
    if (rendered >= maxFrames)
      throw ResponseError("the response of input channel " + std::to_string(input + 1) +
                          " did not decay 120 dB below its peak within " + std::to_string(maxFrames) + " frames");
    if (!object->Process(in.data(), kChunkFrames, out.data())) throw ResponseError("the library refused to process");
    in[input] = 0.0f;
    for (uint32_t i = 0; i < kChunkFrames; ++i) {
      for (uint32_t k = 0; k < outs; ++k) {
        const double y = static_cast<double>(out[static_cast<size_t>(i) * outs + k]) / setup.amplitude;
        if (!std::isfinite(y))
          throw ResponseError("the response of input channel " + std::to_string(input + 1) + " is not finite");
        responses[k].push_back(y);
        peaks[k] = std::max(peaks[k], std::fabs(y));
        loudest = std::max(loudest, std::fabs(y));
      }
    }
    rendered += kChunkFrames;
    if (rendered < window) continue;
    bool decayed = true;
    for (uint32_t k = 0; k < outs && decayed; ++k) {
      double tail = 0.0;
      for (size_t n = rendered - window; n < rendered; ++n) tail += std::fabs(responses[k][n]);
      decayed = tail <= std::max(peaks[k] * kDecayFloor, loudest * kDustFloor * window);
    }
    if (decayed) break;
  }
  size_t length = rendered - window;
  auto silentAt = [&](size_t n) {
    for (const auto& r : responses)
      if (r[n] != 0.0) return false;
    return true;
  };
  while (length > 1 && silentAt(length - 1)) --length;
  for (auto& r : responses) r.resize(std::max<size_t>(length, 1));
  return responses;
}

}  // namespace

ImpulseResponses measureImpulses(const ResponseSetup& setup) {
  if (!(setup.amplitude > 0.0) || !std::isfinite(setup.amplitude))
    throw ResponseError("the impulse amplitude must be a positive number");
  const uint32_t rate = setup.sampleRate > 0 ? setup.sampleRate : 48000;
  // Whole 16-frame blocks, so that the impulse starts a block of the library's own.
  const uint32_t settle = ((setup.settleFrames > 0 ? setup.settleFrames : rate) + 15u) / 16u * 16u;
  const uint32_t maxFrames = setup.maxFrames > 0 ? setup.maxFrames : 60 * rate;
  const uint32_t window = std::max<uint32_t>(1024, rate / 10);  // several periods of the lowest resonance

  ImpulseResponses result;
  result.sampleRate = setup.sampleRate;
  result.inputs = setup.inputChannels;
  result.outputs = setup.outputChannels;
  // Configure refuses a bad channel count before anything is rendered.
  configuredObject(setup);
  std::vector<std::vector<std::vector<double>>> all;
  for (uint32_t input = 0; input < setup.inputChannels; ++input) {
    all.push_back(measureOne(setup, input, settle, maxFrames, window));
    result.frames = std::max(result.frames, all.back()[0].size());
  }
  result.samples.assign(static_cast<size_t>(result.inputs) * result.outputs * result.frames, 0.0);
  for (uint32_t input = 0; input < result.inputs; ++input)
    for (uint32_t output = 0; output < result.outputs; ++output)
      std::copy(all[input][output].begin(), all[input][output].end(),
                result.samples.begin() + static_cast<std::ptrdiff_t>(
                                             (static_cast<size_t>(input) * result.outputs + output) * result.frames));
  return result;
}

std::vector<double> logFrequencies(double low, double high, size_t count) {
  std::vector<double> f;
  if (count == 0) return f;
  if (count == 1) return {low};
  const double step = std::log(high / low) / static_cast<double>(count - 1);
  for (size_t i = 0; i < count; ++i) f.push_back(low * std::exp(step * static_cast<double>(i)));
  f.back() = high;
  return f;
}

std::vector<double> defaultFrequencies(uint32_t sampleRate) {
  const double high = std::min(20000.0, sampleRate / 2.0);
  const size_t count = static_cast<size_t>(std::floor(24.0 * std::log2(high / 10.0))) + 1;
  return logFrequencies(10.0, high, count);
}

FrequencyResponses transform(const ImpulseResponses& impulses, const std::vector<double>& frequencies) {
  FrequencyResponses result;
  result.inputs = impulses.inputs;
  result.outputs = impulses.outputs;
  result.frequencies = frequencies;
  const size_t pairs = static_cast<size_t>(impulses.inputs) * impulses.outputs;
  const size_t count = frequencies.size();
  result.values.assign(pairs * count, {0.0, 0.0});
  const double rate = impulses.sampleRate;
  std::vector<std::complex<double>> phasor(impulses.frames);
  for (size_t j = 0; j < count; ++j) {
    const double f = frequencies[j];
    if (!(f >= 0.0 && f <= rate / 2.0))
      throw ResponseError("frequency " + std::to_string(f) + " Hz lies outside 0 to half the sample rate");
    // e^(-i theta n) by rotation, seeded afresh every 256 frames so that rounding cannot build up.
    const double theta = 2.0 * kPi * f / rate;
    const std::complex<double> step = std::polar(1.0, -theta);
    std::complex<double> z;
    for (size_t n = 0; n < impulses.frames; ++n) {
      z = (n % 256 == 0) ? std::polar(1.0, -theta * static_cast<double>(n)) : z * step;
      phasor[n] = z;
    }
    for (size_t p = 0; p < pairs; ++p) {
      const double* h = impulses.samples.data() + p * impulses.frames;
      double re = 0.0, im = 0.0;
      for (size_t n = 0; n < impulses.frames; ++n) {
        re += h[n] * phasor[n].real();
        im += h[n] * phasor[n].imag();
      }
      result.values[p * count + j] = {re, im};
    }
  }
  return result;
}

double magnitudeDb(std::complex<double> h) {
  const double a = std::abs(h);
  return a > 0.0 ? 20.0 * std::log10(a) : -HUGE_VAL;
}

std::vector<std::string> channelNames(uint32_t channels) {
  static const char* const kTwo[] = {"L", "R"};
  static const char* const kFour[] = {"L", "R", "Ls", "Rs"};
  static const char* const kSix[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
  std::vector<std::string> names;
  for (uint32_t k = 0; k < channels; ++k) {
    if (channels == 2) names.push_back(kTwo[k]);
    else if (channels == 4) names.push_back(kFour[k]);
    else if (channels == 6) names.push_back(kSix[k]);
    else names.push_back(k < 2 ? kTwo[k] : "ch" + std::to_string(k + 1));
  }
  return names;
}

}  // namespace orla::support
