#include "renderer.h"

#include <orla/orla.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "errors.h"
#include "parameters.h"
#include "progress.h"

namespace orla_cli {
namespace {

constexpr int64_t kChunkFrames = 4096;  // a multiple of the library's 16-frame block

// One technology object, given back to the library on every way out.
class Technology {
 public:
  Technology() : object_(ZelCreateTechInstance()) {
    if (!object_) throw Failure("the library could not create a technology object");
  }
  ~Technology() { ZelDestroyTechInstance(object_); }
  Technology(const Technology&) = delete;
  Technology& operator=(const Technology&) = delete;
  IZelTechWrapper* operator->() const { return object_; }

 private:
  IZelTechWrapper* object_;
};

int32_t defaultOutputMode(uint32_t inputChannels) { return inputChannels == 2 ? 0 : 1; }

int32_t autoInputMode(uint32_t inputChannels) {
  if (inputChannels == 2) return 0;
  if (inputChannels == 4) return 3;
  return 1;
}

std::string refusal(uint32_t id, int32_t value) {
  const ParameterInfo* info = findParameter(id);
  if (!info) return "the library has no parameter " + std::to_string(id) + " (ids 0..23, see 'orla params')";
  if (id == ORLA_PARAM_OUTPUT_MODE && value == 2)
    return "the library refused six-channel output: parameter 1 (--allow-6ch) is off";
  return "the library refused parameter " + std::to_string(id) + " (--" + info->option +
         ") = " + std::to_string(value);
}

// A summary label as messages name it: a path quoted, "standard input" as it is.
std::string quotedLabel(const std::string& label) {
  return label == "standard input" || label == "standard output" ? label : "'" + label + "'";
}

std::string formatSeconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

}  // namespace

ParsedParameters parseParameters(const ParameterRequest& request) {
  ParsedParameters parsed;
  if (!request.inputMode.empty() && request.inputMode != "auto") {
    try {
      parsed.inputMode = parseParameterValue(*findParameter(ORLA_PARAM_INPUT_MODE), request.inputMode);
    } catch (const UsageError&) {
      throw UsageError("--input: '" + request.inputMode + "' is not one of auto|" +
                       unitText(*findParameter(ORLA_PARAM_INPUT_MODE)));
    }
  }
  if (!request.outputMode.empty())
    parsed.outputMode = parseParameterValue(*findParameter(ORLA_PARAM_OUTPUT_MODE), request.outputMode);
  for (const auto& [id, text] : request.named) parsed.named[id] = parseParameterValue(*findParameter(id), text);
  for (const std::string& text : request.raw) {
    uint32_t id = 0;
    int32_t value = 0;
    parseRawParameter(text, id, value);
    parsed.raw[id] = value;
  }
  parsed.bypass = request.bypass;
  return parsed;
}

ParameterPlan planParameters(const ParsedParameters& parsed, uint32_t inputChannels) {
  ParameterPlan plan;
  auto& v = plan.values;
  v[ORLA_PARAM_INPUT_MODE] = parsed.inputMode >= 0 ? parsed.inputMode : autoInputMode(inputChannels);
  v[ORLA_PARAM_OUTPUT_MODE] = parsed.outputMode >= 0 ? parsed.outputMode : defaultOutputMode(inputChannels);
  for (const auto& [id, value] : parsed.named) v[id] = value;
  if (parsed.bypass) v[ORLA_PARAM_PROCESSING_ENABLE] = 0;
  for (const auto& [id, value] : parsed.raw) v[id] = value;
  const bool sixChannels = v[ORLA_PARAM_OUTPUT_MODE] == 2;
  // Asking for six channels grants the permission unless the command line says otherwise.
  if (sixChannels && !v.count(ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT)) v[ORLA_PARAM_ALLOW_SIX_CHANNEL_OUTPUT] = 1;
  plan.outputChannels = sixChannels ? 6 : 2;
  return plan;
}

RenderReport render(Source& source, OutputTarget& target, const RenderOptions& options) {
  const uint32_t inChannels = source.channels();
  const uint32_t rate = source.sampleRate();
  const ParameterPlan plan = planParameters(options.parameters, inChannels);
  const uint32_t outChannels = plan.outputChannels;
  RenderReport report;
  report.input = source.name();
  report.output = outputLabel(target.given());
  report.sampleRate = rate;
  report.format = chooseOutputFormat(target, options.format, options.subtype, outChannels, source.frames());
  const OutputFormat& format = report.format;
  if (!format.note.empty() && !options.quiet) std::fprintf(stderr, "orla: %s\n", format.note.c_str());

  // Every block on first, then what the command line asks for, so the user's settings win.
  Technology tech;
  if (!tech->Configure(rate, inChannels, outChannels, true))
    throw Failure("the library refused " + std::to_string(inChannels) + " input and " +
                  std::to_string(outChannels) + " output channels at " + std::to_string(rate) + " Hz");
  for (const auto& [id, value] : plan.values)
    if (!tech->SetParameter(id, value)) throw UsageError(refusal(id, value));

  OutputFile out(target, format, outChannels, rate);
  std::vector<float> in(static_cast<size_t>(kChunkFrames) * inChannels);
  std::vector<float> result(static_cast<size_t>(kChunkFrames) * outChannels);
  Progress progress(!options.quiet && isatty(STDERR_FILENO), source.frames(), rate);
  // Integer samples cannot hold a NaN (it would become full scale) and encoders break on one.
  const bool zeroNonFinite = format.integer || format.lossy;
  SampleMeter meter;

  int64_t done = 0;
  for (;;) {
    const int64_t n = source.read(in.data(), kChunkFrames);
    if (n <= 0) break;
    if (!tech->Process(in.data(), static_cast<uint32_t>(n), result.data()))
      throw Failure("the library failed to process the frames from " + std::to_string(done) + " of " +
                    source.name());
    meter.scan(result.data(), static_cast<size_t>(n), outChannels, done, zeroNonFinite);
    if (meter.counts().nonFinite > 0 && !options.allowNonFinite) {
      const int64_t at = meter.counts().firstNonFinite;
      throw Failure("the render of " + source.name() + " holds non-finite samples (NaN or infinity) from frame " +
                    std::to_string(at) + " (" + formatSeconds(static_cast<double>(at) / rate) + ") on; " +
                    (target.stream() ? "the output stream stops before them"
                                     : "nothing was written to " + target.name()) +
                    " (--allow-nonfinite keeps them, as 0 in integer and lossy formats)");
    }
    out.write(result.data(), n);
    done += n;
    progress.update(done);
  }
  out.commit();
  progress.finish();
  report.frames = done;
  report.declaredFrames = source.declaredBeyond(done);
  report.elapsedSeconds = progress.elapsedSeconds();
  report.counts = meter.counts();
  return report;
}

std::string summaryLine(const RenderReport& r) {
  const double duration = static_cast<double>(r.frames) / r.sampleRate;
  const SampleCounts& c = r.counts;
  char peakText[32];
  if (c.peak > 0.0f)
    std::snprintf(peakText, sizeof peakText, "%.1f dBFS", 20.0 * std::log10(static_cast<double>(c.peak)));
  else
    std::snprintf(peakText, sizeof peakText, "-inf dBFS");
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.1fx real time", r.elapsedSeconds > 0 ? duration / r.elapsedSeconds : 0.0);
  std::string clipped = r.format.integer ? std::to_string(c.overs) + " clipped samples"
                                         : "0 clipped samples (float output" +
                                               (c.overs ? ", " + std::to_string(c.overs) + " above full scale kept)"
                                                        : std::string(")"));
  std::string line = r.input + " -> " + r.output + ": " + std::to_string(r.frames) + " frames, " +
                     formatSeconds(duration) + " at " + std::to_string(r.sampleRate) + " Hz, " + speed + ", peak " +
                     peakText + ", " + clipped;
  if (c.nonFinite > 0)
    line += ", " + std::to_string(c.nonFinite) + " non-finite samples" +
            (r.format.integer || r.format.lossy ? " (written as 0)" : " (kept)");
  return line;
}

std::vector<std::string> warnings(const RenderReport& r) {
  std::vector<std::string> out;
  if (r.declaredFrames > r.frames)
    out.push_back("input " + quotedLabel(r.input) + " is truncated: its header declares " + std::to_string(r.declaredFrames) +
                  " frames, " + std::to_string(r.frames) + " were found and rendered");
  return out;
}

void printParameters(std::FILE* out) {
  Technology tech;
  std::fprintf(out, "%-3s %-24s %-46s %s\n", "id", "option", "unit", "default");
  for (const ParameterInfo& p : parameterTable()) {
    int32_t value = 0;
    std::string shown = "?";
    if (tech->GetParameter(p.id, &value)) {
      shown = valueText(p, value);
      if (shown != std::to_string(value)) shown += " (" + std::to_string(value) + ")";
    }
    std::string unit = unitText(p);
    if (p.id == ORLA_PARAM_INPUT_MODE) unit = "auto|" + unit;
    std::fprintf(out, "%-3u --%-22s %-46s %s\n", p.id, p.option, unit.c_str(), shown.c_str());
  }
  std::fprintf(out,
               "\n--input auto and --output pick from the channel count: 2 channels take the stereo input and\n"
               "speakers, 4 channels quad and headphones, 6 channels 5.1 and headphones. --bypass sets\n"
               "parameter 0 to 0; --param ID=VALUE sets any parameter to a raw host value.\n");
}

}  // namespace orla_cli
