// Response analysis of a configured technology object: unit impulses rendered through the public
// interface, one input channel at a time, and their spectra at chosen frequencies. Shared by the `orla
// response` command, the Python package and the web page; part of the front-end support library, not of
// liborla itself.
#ifndef ORLA_RESPONSE_H
#define ORLA_RESPONSE_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orla::support {

/// A measurement's object: Configure(sampleRate, inputChannels, outputChannels, enableAllBlocks), then
/// every parameter in the order given. Channels are in the host orders (2: L R; 4: L R Ls Rs; 6: L R C
/// LFE Ls Rs; six outputs: L R C LFE Ls Rs).
struct ResponseSetup {
  uint32_t sampleRate = 48000;
  uint32_t inputChannels = 6;
  uint32_t outputChannels = 2;
  bool enableAllBlocks = true;
  std::vector<std::pair<uint32_t, int32_t>> parameters;
  /// Height of the impulse; the responses are divided by it. Lower it when the input gain is raised so
  /// far that the stereo path's limiter would act on the impulse.
  double amplitude = 1.0;
  /// Silent frames rendered before the impulse, so that the bass enhancers' gain servos have settled
  /// (they rise from zero after every configuration). 0 takes one second; rounded up to 16 frames.
  uint32_t settleFrames = 0;
  /// Longest response rendered; a response still above the decay floor there is an error. 0 takes 60 s.
  uint32_t maxFrames = 0;
};

/// Decay floor of a response: the magnitudes of a trailing window (a tenth of a second) sum to less than
/// -120 dB of the response's own peak.
constexpr double kDecayFloor = 1e-6;

/// Raised for a setup the library refuses and for a response that does not decay; what() says which.
class ResponseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Impulse responses of every input channel to every output channel, all of one length.
struct ImpulseResponses {
  uint32_t sampleRate = 0;
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  size_t frames = 0;
  std::vector<double> samples;  // [input][output][frame]

  const double* at(uint32_t input, uint32_t output) const {
    return samples.data() + (static_cast<size_t>(input) * outputs + output) * frames;
  }
};

/// Renders a unit impulse (scaled by amplitude) through each input channel of a fresh object in turn, long
/// enough for every output to decay below kDecayFloor. Throws ResponseError.
ImpulseResponses measureImpulses(const ResponseSetup& setup);

/// count frequencies spaced evenly on a logarithmic scale from low to high, both included.
std::vector<double> logFrequencies(double low, double high, size_t count);

/// The default grid: 10 Hz to 20 kHz (or to half the sample rate when that is lower), 24 per octave.
std::vector<double> defaultFrequencies(uint32_t sampleRate);

/// Complex responses per input and output channel at the given frequencies.
struct FrequencyResponses {
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  std::vector<double> frequencies;
  std::vector<std::complex<double>> values;  // [input][output][frequency]

  const std::complex<double>* at(uint32_t input, uint32_t output) const {
    return values.data() + (static_cast<size_t>(input) * outputs + output) * frequencies.size();
  }
};

/// The discrete-time Fourier transform of each impulse response at each frequency (in hertz, 0 to half
/// the sample rate), summed directly in double precision. Throws ResponseError for a frequency outside.
FrequencyResponses transform(const ImpulseResponses& impulses, const std::vector<double>& frequencies);

/// 20 log10 |h|; -infinity for 0.
double magnitudeDb(std::complex<double> h);

/// Channel names in host order for a channel count (2, 4 or 6): "L", "R", "C", "LFE", "Ls", "Rs".
std::vector<std::string> channelNames(uint32_t channels);

}  // namespace orla::support

#endif
