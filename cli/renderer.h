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

namespace orla_cli {

/// Frames for the library: L R, L R Ls Rs, or L R C LFE Ls Rs.
struct Source {
  virtual ~Source() = default;
  virtual uint32_t channels() const = 0;
  virtual uint32_t sampleRate() const = 0;
  virtual int64_t frames() const = 0;  // < 0 when unknown
  virtual int64_t read(float* out, int64_t count) = 0;
  virtual std::string name() const = 0;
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
};

/// Renders source into output (checked already with checkOutputPath). Throws CliError.
void render(Source& source, const std::string& output, const RenderOptions& options);

/// The table printed by `orla params`, from the parameter table: id, option, range, the renderings it acts
/// in and the default, in columns as wide as their longest entry.
void printParameters(std::FILE* out);

}  // namespace orla_cli

#endif
