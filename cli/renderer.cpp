#include "renderer.h"

#include <orla/orla.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio_files.h"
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
  const ParameterInfo* info = orla::findParameter(id);
  if (!info) return "the library has no parameter " + std::to_string(id) + " (ids 0..23, see 'orla params')";
  if (id == ORLA_PARAM_OUTPUT_MODE && value == 2)
    return "the library refused six-channel output: parameter 1 (--allow-6ch) is off";
  return "the library refused parameter " + std::to_string(id) + " (--" + optionName(*info) +
         ") = " + std::to_string(value);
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
      parsed.inputMode = parseParameterValue(*orla::findParameter(ORLA_PARAM_INPUT_MODE), request.inputMode);
    } catch (const UsageError&) {
      throw UsageError("--input: '" + request.inputMode + "' is not one of auto|" +
                       unitText(*orla::findParameter(ORLA_PARAM_INPUT_MODE)));
    }
  }
  if (!request.outputMode.empty())
    parsed.outputMode = parseParameterValue(*orla::findParameter(ORLA_PARAM_OUTPUT_MODE), request.outputMode);
  for (const auto& [id, text] : request.named)
    parsed.named[id] = parseParameterValue(*orla::findParameter(id), text);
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

void render(Source& source, const std::string& output, const RenderOptions& options) {
  const uint32_t inChannels = source.channels();
  const uint32_t rate = source.sampleRate();
  const ParameterPlan plan = planParameters(options.parameters, inChannels);
  const uint32_t outChannels = plan.outputChannels;
  const OutputFormat format =
      chooseOutputFormat(output, options.format, options.subtype, outChannels, source.frames());
  if (!format.note.empty() && !options.quiet) std::fprintf(stderr, "orla: %s\n", format.note.c_str());

  // Every block on first, then what the command line asks for, so the user's settings win.
  Technology tech;
  if (!tech->Configure(rate, inChannels, outChannels, true))
    throw Failure("the library refused " + std::to_string(inChannels) + " input and " +
                  std::to_string(outChannels) + " output channels at " + std::to_string(rate) + " Hz");
  for (const auto& [id, value] : plan.values)
    if (!tech->SetParameter(id, value)) throw UsageError(refusal(id, value));

  OutputFile out(output, format, outChannels, rate);
  std::vector<float> in(static_cast<size_t>(kChunkFrames) * inChannels);
  std::vector<float> result(static_cast<size_t>(kChunkFrames) * outChannels);
  Progress progress(!options.quiet && isatty(STDERR_FILENO), source.frames(), rate);

  int64_t done = 0, overs = 0;
  float peak = 0.0f;
  for (;;) {
    const int64_t n = source.read(in.data(), kChunkFrames);
    if (n <= 0) break;
    if (!tech->Process(in.data(), static_cast<uint32_t>(n), result.data()))
      throw Failure("the library failed to process the frames from " + std::to_string(done) + " of " +
                    source.name());
    const size_t count = static_cast<size_t>(n) * outChannels;
    for (size_t i = 0; i < count; ++i) {
      const float a = std::fabs(result[i]);
      if (a > peak) peak = a;
      if (a > 1.0f) ++overs;
    }
    out.write(result.data(), n);
    done += n;
    progress.update(done);
  }
  out.commit();
  progress.finish();

  if (options.quiet) return;
  const double elapsed = progress.elapsedSeconds();
  const double duration = static_cast<double>(done) / rate;
  char peakText[32];
  if (peak > 0.0f)
    std::snprintf(peakText, sizeof peakText, "%.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
  else
    std::snprintf(peakText, sizeof peakText, "-inf dBFS");
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.1fx real time", elapsed > 0 ? duration / elapsed : 0.0);
  std::string clipped = format.integer ? std::to_string(overs) + " clipped samples"
                                       : "0 clipped samples (float output" +
                                             (overs ? ", " + std::to_string(overs) + " above full scale kept)"
                                                    : std::string(")"));
  std::fprintf(stderr, "orla: %s -> %s: %lld frames, %s at %u Hz, %s, peak %s, %s\n", source.name().c_str(),
               output.c_str(), static_cast<long long>(done), formatSeconds(duration).c_str(), rate, speed,
               peakText, clipped.c_str());
}

void printParameters(std::FILE* out) {
  struct Row {
    std::string id, option, range, where, shown;
  };
  std::vector<Row> rows = {{"id", "option", "range", "acts in", "default"}};
  for (const ParameterInfo& p : orla::kParameters) {
    std::string range = unitText(p);
    if (p.id == ORLA_PARAM_INPUT_MODE) range = "auto|" + range;
    rows.push_back({std::to_string(p.id), "--" + optionName(p), range, orla::renderingText(p.actsIn),
                    defaultText(p)});
  }
  size_t width[4] = {};
  for (const Row& r : rows) {
    width[0] = std::max(width[0], r.id.size());
    width[1] = std::max(width[1], r.option.size());
    width[2] = std::max(width[2], r.range.size());
    width[3] = std::max(width[3], r.where.size());
  }
  for (const Row& r : rows)
    std::fprintf(out, "%-*s  %-*s  %-*s  %-*s  %s\n", int(width[0]), r.id.c_str(), int(width[1]), r.option.c_str(),
                 int(width[2]), r.range.c_str(), int(width[3]), r.where.c_str(), r.shown.c_str());
  std::fprintf(out,
               "\nDefaults are what a fresh library object holds; in parentheses the host value it reads back as\n"
               "where the text differs (the read-back rounds toward zero). --input auto and --output pick from\n"
               "the channel count: 2 channels take the stereo input and speakers, 4 channels quad and\n"
               "headphones, 6 channels 5.1 and headphones. --bypass sets parameter 0 to 0; --param ID=VALUE\n"
               "sets any parameter to a raw host value.\n");
}

}  // namespace orla_cli
