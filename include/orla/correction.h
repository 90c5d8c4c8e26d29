// Headphone correction: a parametric equaliser read from the text format that headphone measurement
// databases publish and equaliser front ends import, run after the library on its headphone output.
//
//   # comments and blank lines are ignored
//   Preamp: -6.2 dB
//   Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70
//   Filter 2: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70
//   Filter 3: OFF HSC 12dB Fc 10000 Hz Gain -2 dB
//   Filter: ON LP Fc 18000 Hz
//
// Kinds: PK (also PEQ), peaking, needs Fc, Gain and Q; LS/LSC and HS/HSC, low and high shelves, need Fc and
// Gain, with a Q, or a slope written after the kind ("LSC 6dB"; 12 dB is a slope of 1), or neither (slope
// 1); LP/HP, second-order low- and high-pass at Q 0.7071; LPQ/HPQ, the same with a Q; NO, a notch at Fc
// (a Q optional, 30 unless given). Every filter is designed at the render's own rate by the standard
// audio-EQ cookbook forms, with Fc as the cookbook's f0 (the shelves' mid-gain point). Preamp lines add up.
// Filters marked OFF are read and checked but not run.
//
// Three records, as in the rest of the project: settings (what the file says), coefficients (designed for
// a sample rate) and state (written only by the audio path, in double precision).
#ifndef ORLA_CORRECTION_H
#define ORLA_CORRECTION_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orla::support {

enum class CorrectionKind { Peaking, LowShelf, HighShelf, LowPass, HighPass, Notch };

struct CorrectionFilter {
  CorrectionKind kind = CorrectionKind::Peaking;
  bool on = true;
  double frequency = 1000.0;  // Hz
  double gainDb = 0.0;        // peaking and shelves
  double q = 0.7071067811865476;
  double slope = 0.0;  // shelves given a slope instead of a Q: the cookbook's S (12 dB per octave is 1)
  unsigned line = 0;   // where the filter was written, for messages
  std::string text;    // the line as written, for messages and reports
};

struct CorrectionSettings {
  std::string source;  // the file's name as given, for messages
  double preampDb = 0.0;
  std::vector<CorrectionFilter> filters;
};

/// A line that is not in the format, or a file that cannot be read: what() reads "FILE:LINE: what was
/// expected" (or "FILE: why it cannot be read").
class CorrectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads the format from text; source names it in messages. Throws CorrectionError, also for a text
/// without a Preamp or Filter line.
CorrectionSettings parseCorrection(std::string_view text, const std::string& source);

/// Reads a regular file of at most 1 MiB. Throws CorrectionError.
CorrectionSettings readCorrectionFile(const std::string& path);

/// One second-order section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, normalised to a0 = 1.
struct CorrectionSection {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

struct CorrectionCoefficients {
  double sampleRate = 0.0;
  double preamp = 1.0;  // linear
  std::vector<CorrectionSection> sections;
  /// Filters left out because they lie at or above half the sample rate, where they shape nothing the
  /// rate carries (a low shelf there is a plain gain and is kept as one): "Filter ... (line N) lies ..."
  /// texts that say which.
  std::vector<std::string> leftOut;
};

/// Designs every filter that is on at a sample rate. Throws CorrectionError for a rate that is not
/// positive and finite, a high-pass at or above half the rate (it would remove everything), and a
/// setting out of range (Fc not above 0, Q not above 0, a gain beyond +-60 dB, a slope beyond 0 to 2).
CorrectionCoefficients designCorrection(const CorrectionSettings& settings, double sampleRate);

/// The combined complex response (preamp included) at a frequency in hertz.
std::complex<double> correctionResponse(const CorrectionCoefficients& coefficients, double frequency);

/// Two double-precision words per section and channel; sized by resetCorrection.
struct CorrectionState {
  uint32_t channels = 0;
  std::vector<double> words;  // [section][channel][2]
};

/// Sizes the state for a channel count and starts every section from rest. Allocates: not on the audio
/// thread.
void resetCorrection(const CorrectionCoefficients& coefficients, uint32_t channels, CorrectionState& state);

/// Runs the preamp and every section over frameCount interleaved frames in place, each channel through
/// its own state (transposed direct form II, double precision, one rounding to float per sample). If a
/// sample comes out non-finite (a non-finite input, or a level no float holds), the state starts again
/// from rest and the whole call's output is silent; returns false then, true otherwise. Allocation-free
/// and never throws; the state must have been sized for channels.
bool runCorrection(const CorrectionCoefficients& coefficients, CorrectionState& state, float* frames,
                   size_t frameCount) noexcept;

}  // namespace orla::support

#endif  // ORLA_CORRECTION_H
