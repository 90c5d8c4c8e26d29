// One render: a source of interleaved frames in the library's channel order, one technology object
// configured for it with the parameters the command line asks for, and the output file.
#ifndef ORLA_CLI_RENDERER_H
#define ORLA_CLI_RENDERER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <orla/correction.h>

#include <optional>

#include "output_file.h"
#include "sample_meter.h"

namespace orla_cli {

/// Frames for the library: L R, L R Ls Rs, or L R C LFE Ls Rs.
struct Source {
  virtual ~Source() = default;
  virtual uint32_t channels() const = 0;
  virtual uint32_t sampleRate() const = 0;
  virtual int64_t frames() const = 0;  // < 0 when unknown
  virtual int64_t read(float* out, int64_t count) = 0;
  /// The source as messages name it.
  virtual std::string name() const = 0;
  /// After the last frame: the length the source declared when that is more than found, else -1.
  virtual int64_t declaredBeyond(int64_t found) const { (void)found; return -1; }
  /// True when the source can start again from its first frame (a file, not a stream).
  virtual bool rewindable() const = 0;
  virtual void rewind() = 0;
  /// How the source's channels reach the library, for -v ("7.1 (...) folded to 5.1"); empty: as they are.
  virtual std::string layoutNote() const { return {}; }
  /// The channels of the source itself (8 for 7.1 folded to the 6 of channels()).
  virtual uint32_t sourceChannels() const { return channels(); }
};

/// The parameter options as typed, before any is checked.
struct ParameterRequest {
  std::string inputMode;   // empty or "auto": from the channel count
  std::string outputMode;  // empty: headphones for 4 and 6 channels, speakers for 2
  std::vector<std::pair<uint32_t, std::string>> named;  // option texts by parameter id
  std::vector<std::string> raw;                         // --param ID=VALUE texts
  bool bypass = false;
};

/// The checked parameter options; still independent of the source.
struct ParsedParameters {
  int32_t inputMode = -1;   // -1: auto
  int32_t outputMode = -1;  // -1: default
  std::map<uint32_t, int32_t> named;
  std::map<uint32_t, int32_t> raw;  // the last value per id wins
  bool bypass = false;
};

/// Every value set on the object, in id order, and the output channel count it implies.
struct ParameterPlan {
  std::map<uint32_t, int32_t> values;
  uint32_t outputChannels = 2;
};

/// Throws UsageError for a value outside an option's range or choice list.
ParsedParameters parseParameters(const ParameterRequest& request);
ParameterPlan planParameters(const ParsedParameters& parsed, uint32_t inputChannels);

/// What the plan's input layout does with the input's channels (inputChannels as the library gets them,
/// fileChannels as the file has them: 8 for 7.1): a warning naming the channels it drops, or "" when it
/// takes them all. Throws UsageError when the layout needs channels the input does not have, which would
/// render as silence. label names the input in the messages.
std::string checkInputLayout(const ParameterPlan& plan, uint32_t inputChannels, uint32_t fileChannels,
                             const std::string& label);

struct RenderOptions {
  ParsedParameters parameters;
  std::string format, subtype;
  bool progress = false;        // a progress bar on standard error (a terminal)
  bool allowNonFinite = false;  // keep a render with NaN or infinite samples (as 0 in integer formats)
  bool force = false;           // replace a write-protected output
  bool normalize = false;       // scale the whole render so that its peak is normalizeDbfs
  double normalizeDbfs = -1.0;
  bool limit = false;           // the safety limiter after the library
  bool keepLatency = false;     // leave the library's latency in the output (below 25.6 kHz), tail appended
  /// A headphone correction run after the library (--eq FILE), before the normalizing gain and the limiter.
  std::optional<orla::support::CorrectionSettings> correction;
};

/// What a render did, for its summary, its JSON record and -v.
struct RenderReport {
  std::string input, output;  // as summaries name them
  uint32_t inputChannels = 0, outputChannels = 0;
  std::string layoutNote;     // how the input's channels reached the library, when not as they are
  uint32_t sampleRate = 0;
  uint32_t latencyFrames = 0;      // by which the library's output lags its input at the rate
  bool latencyCompensated = true;  // dropped from the head, the tail flushed: the output aligned with the input
  std::vector<std::pair<uint32_t, int32_t>> parametersSent;  // in the order they were set
  int64_t frames = 0;            // written: the input's frames, with the latency kept that many more
  int64_t declaredFrames = -1;  // a truncated input: the length its header declares
  double elapsedSeconds = 0;
  OutputFormat format;
  SampleCounts counts;
  bool normalized = false;        // a second pass scaled the render by normalizeGainDb
  double normalizeGainDb = 0.0;
  bool normalizeSkipped = false;  // the input was a stream: no second pass
  double limitCeilingDbfs = 0.0;  // the safety limiter's ceiling when it ran (--limit, or a stream for --normalize)
  uint64_t limitedSamples = 0;    // samples the safety limiter lowered
  double limitDepthDb = 0.0;      // its deepest reduction
  std::string correction;          // the --eq file, when a correction ran
  size_t correctionFilters = 0;    // its filters that ran
  double correctionPreampDb = 0.0;
  // With --allow-nonfinite: the frames the correction drove beyond a float, written as silence, and where
  // they begin (-1: none).
  int64_t correctionSilencedFrames = 0, correctionSilencedFrom = -1;
  std::vector<std::string> notes;  // said before the render (a format change)
  // A film's audio track: its stream index (-1: not a film), and for a film output the new track's
  // stream index and codec and the streams copied beside it.
  int filmTrack = -1, newTrack = -1, streamsCopied = 0;
  std::string newTrackCodec;
  std::string droppedChannels;     // the warning of an --input that leaves some of the input's channels out
};

/// Called with each note a render has to say before its frames (a format that differs from the name,
/// the rendering chosen with -v); may be empty.
using NoteSink = std::function<void(const std::string&)>;

/// Where the rendered frames go when the output is not a sound file written through libsndfile (a film's
/// new audio track). commit() makes the output whole and in place; destroyed before it, the sink leaves
/// the target as it was.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void write(const float* frames, int64_t count) = 0;
  virtual void commit() = 0;
};

/// Such an output: its format as summaries name it, and how it opens once the channels are known.
struct SinkPlan {
  OutputFormat format;
  std::function<std::unique_ptr<FrameSink>(uint32_t channels, uint32_t sampleRate)> open;
};

/// Renders source into target. Throws CliError; a failed render leaves the target as it was (a stream
/// keeps what it was sent). verbose: the rendering and every parameter sent go to notes first. sink: the
/// frames go there instead of a sound file (the format is not chosen from the target's name).
RenderReport render(Source& source, OutputTarget& target, const RenderOptions& options, bool verbose = false,
                    const NoteSink& notes = {}, const SinkPlan* sink = nullptr);

/// What the library serves a sample rate with, for the summary line and -v: "44.1 kHz tables", "designed
/// coefficients, from the 48 kHz tables", and below 25.6 kHz where it runs inside and the latency that adds.
std::string rateClassText(uint32_t sampleRate);

/// The table printed by `orla params`, from the parameter table: id, option, range, the renderings it acts
/// in and the default, in columns as wide as their longest entry.
void printParameters(std::FILE* out);

}  // namespace orla_cli

#endif
