// One render: a source of interleaved frames in the library's channel order, one technology object
// configured for it with the parameters the command line asks for, and the output file.
#ifndef ORLA_CLI_RENDERER_H
#define ORLA_CLI_RENDERER_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

struct RenderOptions {
  ParsedParameters parameters;
  std::string format, subtype;
  bool quiet = false;
  bool allowNonFinite = false;  // keep a render with NaN or infinite samples (as 0 in integer formats)
  bool force = false;           // replace a write-protected output
};

/// What a finished render did, for its summary.
struct RenderReport {
  std::string input, output;  // as messages name them
  int64_t frames = 0;
  int64_t declaredFrames = -1;  // a truncated input: the length its header declares
  uint32_t sampleRate = 0;
  double elapsedSeconds = 0;
  OutputFormat format;
  SampleCounts counts;
};

/// Renders source into target. Throws CliError; a failed render leaves the target as it was (a stream
/// keeps what it was sent).
RenderReport render(Source& source, OutputTarget& target, const RenderOptions& options);

/// The summary line of a render (without the "orla: " prefix), and its warnings, one per line.
std::string summaryLine(const RenderReport& report);
std::vector<std::string> warnings(const RenderReport& report);

/// The table printed by `orla params`: id, option, unit and the default read back from a fresh object.
void printParameters(std::FILE* out);

}  // namespace orla_cli

#endif
