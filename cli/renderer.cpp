#include "renderer.h"

#include <orla/orla.h>
#include <orla/response.h>
#include <orla/safety_limiter.h>
#include <orla/sample_rates.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"
#include "parameters.h"
#include "progress.h"
#include "report.h"

namespace orla_cli {
namespace {

constexpr int64_t kChunkFrames = 4096;  // through the library and the checks after it at a time; a multiple of
                                        // the library's 16-frame block
// A source that can be read again (a file, a stream buffered whole, the demo) is read and its render
// written this many chunks at a time: fewer and larger reads and writes cost the kernel far less (each
// write to a file also updates its times). A live stream goes a chunk at a time, not to wait for more.
constexpr int64_t kChunksPerTransfer = 16;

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

// The option and value of a parameter as sent: "--surround-level 80".
std::string parameterLabel(uint32_t id, int32_t value) {
  const ParameterInfo* info = orla::findParameter(id);
  if (!info) return "parameter " + std::to_string(id);
  return "--" + optionName(*info) + " " + orla::formatHostValue(*info, value);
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

namespace {

// The host channels an input layout reads (the library silences the rest): 2 for the stereo layouts (0, 2
// and any value but 1 and 3), 4 for quad (3), 6 for 5.1 (1); every layout also carries the LFE.
uint32_t layoutChannels(int32_t inputMode) { return inputMode == 1 ? 6 : inputMode == 3 ? 4 : 2; }

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The names of `of` that `in` holds (or lacks), in the six-channel order, joined: "C, Ls and Rs".
std::string channelList(const std::vector<std::string>& of, const std::vector<std::string>& in, bool holding) {
  std::vector<std::string> names;
  for (const std::string& name : orla::support::channelNames(6))
    if (has(of, name) && has(in, name) == holding) names.push_back(name);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

}  // namespace

std::string checkInputLayout(const ParameterPlan& plan, uint32_t inputChannels, uint32_t fileChannels,
                             const std::string& label) {
  const int32_t mode = plan.values.at(ORLA_PARAM_INPUT_MODE);
  const std::string option = "--input " + orla::formatHostValue(*orla::findParameter(ORLA_PARAM_INPUT_MODE), mode);
  const std::vector<std::string> present = orla::support::channelNames(inputChannels);
  const std::vector<std::string> needed = orla::support::channelNames(layoutChannels(mode));
  std::vector<std::string> carried = needed;
  if (!has(carried, "LFE")) carried.push_back("LFE");
  const std::string input = "the " + (fileChannels == 8 ? std::string("7.1 input (folded to 5.1) ")
                                                        : std::to_string(inputChannels) + "-channel input ") +
                            label;
  const std::string missing = channelList(needed, present, false);
  if (!missing.empty())
    throw UsageError(option + " needs " + missing + ", which " + input + " does not have: they would render as "
                     "silence (--input auto renders it as " +
                     (inputChannels == 2 ? "stereo; --input stereo-network takes stereo through the surround network)"
                                         : "quad)"));
  const std::string dropped = channelList(present, carried, false);
  if (dropped.empty()) return "";
  return option + " renders only " + channelList(present, carried, true) + " of " + input + ": " + dropped +
         (dropped.find(' ') != std::string::npos ? " are" : " is") + " dropped" +
         (fileChannels == 8 && !has(carried, "Ls") ? ", with the back and side channels folded into the surrounds"
                                                   : "") +
         " (--input auto renders every channel)";
}

std::string rateClassText(uint32_t sampleRate) {
  const orla::RateHandling h = orla::rateHandling(sampleRate);
  const std::string tables =
      h.classRate == 32000 ? "32 kHz tables" : (h.classRate == 44100 ? "44.1 kHz tables" : "48 kHz tables");
  std::string text = h.classTables ? tables : "designed coefficients, from the " + tables;
  if (h.factor > 1)
    text += ", run at " + std::to_string(h.engineRate) + " Hz inside, " + std::to_string(h.latencyFrames) +
            " frames of latency";
  return text;
}

namespace {

// Configures a fresh object for the plan; sent (may be null) collects every parameter set, in order.
void configure(Technology& tech, const ParameterPlan& plan, uint32_t rate, uint32_t inChannels,
               std::vector<std::pair<uint32_t, int32_t>>* sent) {
  // Every block on first, then what the command line asks for, so the user's settings win.
  if (!tech->Configure(rate, inChannels, plan.outputChannels, true))
    throw Failure("the library refused " + std::to_string(inChannels) + " input and " +
                  std::to_string(plan.outputChannels) + " output channels at " + std::to_string(rate) + " Hz");
  for (const auto& [id, value] : plan.values) {
    if (!tech->SetParameter(id, value)) throw UsageError(refusal(id, value));
    if (sent) sent->emplace_back(id, value);
  }
}

const char* layoutText(int32_t inputMode) {
  switch (inputMode) {
    case 0: return "stereo input on the stereo path";
    case 1: return "5.1 input";
    case 2: return "stereo input through the surround network";
    case 3: return "quad input";
    default: return "input of an unknown layout";
  }
}

const char* outputText(int32_t outputMode) {
  switch (outputMode) {
    case 0: return "speakers";
    case 1: return "headphones";
    case 2: return "six channels with bass management";
    default: return "an unknown output";
  }
}

// The headphone correction of one pass: its sections designed at the render's rate, a state per pass.
class CorrectionPass {
 public:
  CorrectionPass(const orla::support::CorrectionCoefficients* coefficients, uint32_t channels)
      : coefficients_(coefficients) {
    if (coefficients_) orla::support::resetCorrection(*coefficients_, channels, state_);
  }
  /// Runs frames in place; a chunk whose corrected output would not be finite comes out silent and is
  /// counted, so the render can say so instead of passing it on.
  void run(float* frames, int64_t count, int64_t at) {
    if (!coefficients_ || orla::support::runCorrection(*coefficients_, state_, frames, static_cast<size_t>(count)))
      return;
    if (overflowAt_ < 0) overflowAt_ = at;
    silenced_ += count;
  }
  int64_t overflowAt() const { return overflowAt_; }
  int64_t silenced() const { return silenced_; }  // frames that came out silent for it

 private:
  const orla::support::CorrectionCoefficients* coefficients_;
  orla::support::CorrectionState state_;
  int64_t overflowAt_ = -1;
  int64_t silenced_ = 0;
};

// The library's output lined up with its input. Below 25.6 kHz it lags by the resamplers' latency: the
// first `latency` frames out are dropped and, after the last input, `latency` frames of silence push the
// last input frames out, so the output has the input's length and holds every input frame, as sox and
// ffmpeg do around their resamplers. With the latency kept (--keep-latency) the output is the library's
// as it comes, the flush adding `latency` frames at its end so that no input frame is lost.
class AlignedRender {
 public:
  AlignedRender(Technology& tech, uint32_t latency, bool compensate, uint32_t outChannels)
      : tech_(tech), toDrop_(compensate ? latency : 0), flushFrames_(latency), outChannels_(outChannels) {}
  /// n frames (at most the buffers' length) through the library into out; returns the frames of out that
  /// belong to the output, moved to its start. at: the first frame's place in the input, for messages.
  int64_t process(const float* in, int64_t n, float* out, int64_t at, const Source& source) {
    if (n == 0) return 0;
    if (!tech_->Process(in, static_cast<uint32_t>(n), out))
      throw Failure("the library failed to process the frames from " + std::to_string(at) + " of " +
                    quotedLabel(source.name()));
    const int64_t drop = std::min<int64_t>(toDrop_, n);
    toDrop_ -= drop;
    if (drop > 0) std::memmove(out, out + drop * outChannels_, sizeof(float) * size_t(n - drop) * outChannels_);
    return n - drop;
  }
  /// The n frames of in (any number the buffers hold) through the library kChunkFrames at a time, each
  /// chunk's output frames appended to out and passed to take(frames, count) there; returns the frames
  /// of out filled. at: the first frame's place in the input.
  template <typename Take>
  int64_t processChunks(const float* in, int64_t n, uint32_t inChannels, float* out, int64_t at,
                        const Source& source, Take&& take) {
    int64_t filled = 0;
    for (int64_t from = 0; from < n; from += kChunkFrames) {
      float* chunk = out + filled * outChannels_;
      const int64_t m = process(in + from * inChannels, std::min(kChunkFrames, n - from), chunk, at + from, source);
      take(chunk, m);
      filled += m;
    }
    return filled;
  }
  /// After the last input: the silence that pushes its last frames out, through in (cleared) into out.
  int64_t flush(std::vector<float>& in, float* out, int64_t at, const Source& source) {
    std::fill(in.begin(), in.end(), 0.0f);
    return process(in.data(), flushFrames_, out, at, source);
  }

 private:
  Technology& tech_;
  int64_t toDrop_;
  int64_t flushFrames_;
  uint32_t outChannels_;
};

std::string correctionOverflow(const std::string& file, const Source& source, int64_t at, uint32_t rate) {
  return "the headphone correction " + quotedLabel(file) + " drives the render of " + quotedLabel(source.name()) +
         " beyond what a float holds from frame " + std::to_string(at) + " (" +
         formatSeconds(static_cast<double>(at) / rate) + ") on; nothing was written (lower its preamp, or "
         "--allow-nonfinite keeps the render with those parts silent)";
}

std::string nonFiniteFailure(const SampleCounts& counts, const Source& source, const OutputTarget& target,
                             uint32_t rate, bool writing) {
  const int64_t at = counts.firstNonFinite;
  return "the render of " + quotedLabel(source.name()) + " holds non-finite samples (NaN or infinity) from frame " +
         std::to_string(at) + " (" + formatSeconds(static_cast<double>(at) / rate) + ") on; " +
         (target.stream() && writing ? "the output stream stops before them"
                                     : "nothing was written to " + target.name()) +
         " (--allow-nonfinite keeps them, as 0 in integer and lossy formats)";
}

// The lossy encoders keep samples above full scale only so far: measured, Vorbis and Opus hold +58 dBFS
// within 0.1 dB, +73 dBFS comes back 4 to 8 dB low and Opus makes +83 dBFS silence. A render (a headphone
// correction's boosts can get there) beyond this bound is refused rather than written so.
constexpr float kLossyPeak = 100.0f;

std::string lossyPeakFailure(float peak, const Source& source, const OutputTarget& target,
                             const OutputFormat& format) {
  char level[32], most[32];
  std::snprintf(level, sizeof level, "%.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
  std::snprintf(most, sizeof most, "%+.0f dBFS", 20.0 * std::log10(static_cast<double>(kLossyPeak)));
  return "the render of " + quotedLabel(source.name()) + " reaches " + level + ", beyond the " + most + " a lossy encoder keeps (" +
         format.description + "); " +
         (target.stream() ? std::string("the output stream stops there") : "nothing was written to " + target.name()) +
         " (--normalize or --limit brings it down, or write a lossless format)";
}

// The usual output: a sound file through libsndfile.
class FileSink : public FrameSink {
 public:
  FileSink(OutputTarget& target, const OutputFormat& format, uint32_t channels, uint32_t rate, int64_t frames)
      : file_(target, format, channels, rate, frames) {}
  void write(const float* frames, int64_t count) override { file_.write(frames, count); }
  void commit() override { file_.commit(); }

 private:
  OutputFile file_;
};

// What the render will write when the source's length is known, else -1: the input's frames, with the
// latency kept that many more.
int64_t plannedFrames(const Source& source, const RenderReport& report) {
  return source.frames() < 0 ? -1 : source.frames() + (report.latencyCompensated ? 0 : report.latencyFrames);
}

// The report's account of a render before any audio: names, channels, rate, latency and the format.
RenderReport startReport(Source& source, OutputTarget& target, const RenderOptions& options,
                         const ParameterPlan& plan, const SinkPlan* sink) {
  const uint32_t inChannels = source.channels();
  const uint32_t rate = source.sampleRate();
  const uint32_t outChannels = plan.outputChannels;
  RenderReport report;
  report.input = source.name();
  report.output = outputLabel(target.given());
  report.inputChannels = source.sourceChannels();
  report.outputChannels = outChannels;
  report.layoutNote = source.layoutNote();
  report.droppedChannels = checkInputLayout(plan, inChannels, report.inputChannels, quotedLabel(report.input));
  report.sampleRate = rate;
  report.latencyFrames = orla::latencyFrames(rate);
  report.latencyCompensated = !options.keepLatency;
  report.format = sink ? sink->format
                       : chooseOutputFormat(target, options.format, options.subtype, outChannels,
                                            plannedFrames(source, report));
  return report;
}

// The headphone correction, designed at the render's rate. It is made for a headphone: on a render for
// loudspeakers or six channels it would colour what it was not measured on, so it needs --force there.
std::optional<orla::support::CorrectionCoefficients> designRenderCorrection(const RenderOptions& options,
                                                                             const ParameterPlan& plan,
                                                                             uint32_t rate, RenderReport& report,
                                                                             const NoteSink& say) {
  std::optional<orla::support::CorrectionCoefficients> correction;
  if (!options.correction) return correction;
  const std::string& file = options.correction->source;
  const int32_t mode = plan.values.at(ORLA_PARAM_OUTPUT_MODE);
  if (mode != 1 && !options.force)
    throw UsageError("--eq " + quotedLabel(file) + " corrects headphones, and this render is for " +
                     outputText(mode) + (mode == 0 ? " (add --output headphones" : " (") +
                     (mode == 0 ? "; " : "") + "--force applies the correction anyway)");
  try {
    correction = orla::support::designCorrection(*options.correction, rate);
  } catch (const orla::support::CorrectionError& e) {
    throw UsageError(std::string("--eq: ") + e.what());
  }
  for (const std::string& left : correction->leftOut)
    say("--eq " + quotedLabel(file) + ": " + left + " (at " + std::to_string(rate) + " Hz)");
  report.correction = file;
  report.correctionFilters = correction->sections.size();
  report.correctionPreampDb = 20.0 * std::log10(correction->preamp);
  return correction;
}

// Normalizing a file: a first render measures the peak, then the source is rewound for the second. Returns
// the gain that brings the peak to the target, never a hair above it.
float normalizingGain(Source& source, OutputTarget& target, const RenderOptions& options, const ParameterPlan& plan,
                      const orla::support::CorrectionCoefficients* correcting, RenderReport& report,
                      Progress& progress, std::vector<float>& in, std::vector<float>& result) {
  const uint32_t rate = source.sampleRate();
  const uint32_t outChannels = plan.outputChannels;
  Technology tech;
  configure(tech, plan, rate, source.channels(), nullptr);
  AlignedRender aligned(tech, report.latencyFrames, report.latencyCompensated, outChannels);
  CorrectionPass corrected(correcting, outChannels);
  SampleMeter meter;
  int64_t written = 0;
  auto measure = [&](float* frames, int64_t m) {
    corrected.run(frames, m, written);
    if (corrected.overflowAt() >= 0 && !options.allowNonFinite)
      throw Failure(correctionOverflow(report.correction, source, corrected.overflowAt(), rate));
    meter.scan(frames, static_cast<size_t>(m), outChannels, written, false);
    if (meter.counts().nonFinite > 0 && !options.allowNonFinite)
      throw Failure(nonFiniteFailure(meter.counts(), source, target, rate, false));
    written += m;
  };
  const int64_t transfer = static_cast<int64_t>(in.size() / source.channels());
  int64_t done = 0;
  for (int64_t n; (n = source.read(in.data(), transfer)) > 0; done += n) {
    aligned.processChunks(in.data(), n, source.channels(), result.data(), done, source, measure);
    progress.update(done + n);
  }
  measure(result.data(), aligned.flush(in, result.data(), done, source));
  float gain = 1.0f;
  const float peak = meter.counts().peak;
  const float wanted = static_cast<float>(std::pow(10.0, options.normalizeDbfs / 20.0));
  if (peak > 0.0f) {
    gain = static_cast<float>(static_cast<double>(wanted) / peak);
    while (peak * gain > wanted) gain = std::nextafter(gain, 0.0f);  // never a hair above the target
  }
  report.normalized = true;
  report.normalizeGainDb = 20.0 * std::log10(static_cast<double>(gain));
  source.rewind();
  return gain;
}

// --verbose: what the render is, what the library was sent, and the correction after it.
void sayRendering(const RenderReport& report, const ParameterPlan& plan, uint32_t inChannels, bool correcting,
                  const NoteSink& say) {
  const uint32_t rate = report.sampleRate;
  const uint32_t outChannels = report.outputChannels;
  say(report.input + ": " + (report.layoutNote.empty() ? "" : report.layoutNote + ", ") +
      layoutText(plan.values.at(ORLA_PARAM_INPUT_MODE)) + " (" + std::to_string(inChannels) +
      " channels) rendered for " + outputText(plan.values.at(ORLA_PARAM_OUTPUT_MODE)) + " (" +
      std::to_string(outChannels) + " channels) at " + std::to_string(rate) + " Hz (" + rateClassText(rate) +
      "); writing " + report.format.description + " to " + report.output);
  std::string sent = report.input + ": Configure(" + std::to_string(rate) + ", " + std::to_string(inChannels) +
                     ", " + std::to_string(outChannels) + ", every block on), then SetParameter";
  for (size_t i = 0; i < report.parametersSent.size(); ++i) {
    const auto& [id, value] = report.parametersSent[i];
    sent += (i ? ", " : " ") + std::to_string(id) + "=" + std::to_string(value) + " (" +
            parameterLabel(id, value) + ")";
  }
  say(sent);

  if (correcting) {
    char preamp[32];
    std::snprintf(preamp, sizeof preamp, "%+.2f dB", report.correctionPreampDb);
    say(report.input + ": then the headphone correction " + quotedLabel(report.correction) + ": " +
        std::to_string(report.correctionFilters) + " filters and a preamp of " + preamp + ", designed at " +
        std::to_string(rate) + " Hz");
  }
}

// The n frames at result through the safety limiter, the samples it lowered counted in the report.
void limit(const orla::SafetyLimiterCoefficients& limiter, orla::SafetyLimiterState& state, float* result,
           std::vector<float>& unlimited, int64_t n, uint32_t channels, RenderReport& report) {
  const size_t count = static_cast<size_t>(n) * channels;
  unlimited.assign(result, result + count);
  orla::runSafetyLimiter(limiter, state, result, static_cast<size_t>(n), channels);
  for (size_t i = 0; i < count; ++i) {
    if (result[i] == unlimited[i] || !std::isfinite(unlimited[i])) continue;
    ++report.limitedSamples;
    report.limitDepthDb = std::max(report.limitDepthDb, 20.0 * std::log10(std::fabs(static_cast<double>(
                                                            unlimited[i] / result[i]))));
  }
}

}  // namespace

RenderReport render(Source& source, OutputTarget& target, const RenderOptions& options, bool verbose,
                    const NoteSink& notes, const SinkPlan* sink) {
  const uint32_t inChannels = source.channels();
  const uint32_t rate = source.sampleRate();
  const ParameterPlan plan = planParameters(options.parameters, inChannels);
  const uint32_t outChannels = plan.outputChannels;
  RenderReport report = startReport(source, target, options, plan, sink);
  const OutputFormat& format = report.format;
  auto say = [&](const std::string& note) {
    report.notes.push_back(note);
    if (notes) notes(note);
  };
  if (!format.note.empty()) say(format.note);

  const std::optional<orla::support::CorrectionCoefficients> correction =
      designRenderCorrection(options, plan, rate, report, say);
  const orla::support::CorrectionCoefficients* correcting = correction ? &*correction : nullptr;

  const bool twoPasses = options.normalize && source.rewindable();
  const int64_t total = source.frames();
  Progress progress(options.progress, total < 0 ? -1 : (twoPasses ? 2 * total : total), rate);
  const int64_t transfer = kChunkFrames * (source.rewindable() ? kChunksPerTransfer : 1);
  std::vector<float> in(static_cast<size_t>(transfer) * inChannels);
  std::vector<float> result(static_cast<size_t>(transfer) * outChannels);

  // Normalizing a file: a first render measures the peak; the second, by a fresh object, is scaled.
  float gain = 1.0f;
  if (twoPasses) {
    gain = normalizingGain(source, target, options, plan, correcting, report, progress, in, result);
  } else if (options.normalize) {
    report.normalizeSkipped = true;  // a stream: its peak is not known ahead, the limiter holds it instead
  }

  // The safety limiter after the library (and the normalizing gain): at -0.1 dBFS for --limit, at the
  // --normalize target for a stream that could not be normalized.
  const bool limiting = options.limit || report.normalizeSkipped;
  orla::SafetyLimiterSettings limiterSettings;
  if (report.normalizeSkipped && options.normalizeDbfs < limiterSettings.ceilingDbfs)
    limiterSettings.ceilingDbfs = options.normalizeDbfs;
  orla::SafetyLimiterCoefficients limiter;
  orla::SafetyLimiterState limiterState;
  if (limiting && !orla::designSafetyLimiter(limiterSettings, rate, limiter))
    throw Failure("the safety limiter cannot run at " + std::to_string(rate) + " Hz");
  report.limitCeilingDbfs = limiting ? limiterSettings.ceilingDbfs : 0.0;
  std::vector<float> unlimited;

  Technology tech;
  configure(tech, plan, rate, inChannels, &report.parametersSent);
  if (verbose) sayRendering(report, plan, inChannels, correcting != nullptr, say);

  const std::unique_ptr<FrameSink> out =
      sink ? sink->open(outChannels, rate)
           : std::make_unique<FileSink>(target, format, outChannels, rate, plannedFrames(source, report));
  AlignedRender aligned(tech, report.latencyFrames, report.latencyCompensated, outChannels);
  CorrectionPass corrected(correcting, outChannels);
  // Integer samples cannot hold a NaN (it would become full scale) and encoders break on one.
  const bool zeroNonFinite = format.integer || format.lossy;
  SampleMeter meter;
  const int64_t offset = twoPasses ? total : 0;
  int64_t written = 0;
  // The n frames at frames, which continue the output at frame `written`, made ready for the output.
  auto finish = [&](float* frames, int64_t n) {
    corrected.run(frames, n, written);
    if (corrected.overflowAt() >= 0 && !options.allowNonFinite)
      throw Failure(correctionOverflow(report.correction, source, corrected.overflowAt(), rate));
    const size_t count = static_cast<size_t>(n) * outChannels;
    if (gain != 1.0f)
      for (size_t i = 0; i < count; ++i) frames[i] *= gain;
    if (limiting) limit(limiter, limiterState, frames, unlimited, n, outChannels, report);
    meter.scan(frames, static_cast<size_t>(n), outChannels, written, zeroNonFinite);
    if (meter.counts().nonFinite > 0 && !options.allowNonFinite)
      throw Failure(nonFiniteFailure(meter.counts(), source, target, rate, true));
    if (format.lossy && meter.counts().peak > kLossyPeak)
      throw Failure(lossyPeakFailure(meter.counts().peak, source, target, format));
    written += n;
  };
  // The Vorbis encoder shapes its blocks by what each write brings, so a lossy output is given the chunks
  // one by one (the same bytes whatever the transfer); other outputs take a whole transfer at once.
  const bool writeEachChunk = format.lossy;
  int64_t done = 0;
  for (int64_t n; (n = source.read(in.data(), transfer)) > 0; done += n) {
    // The chunks of a transfer that passed are written even when a later one fails: a stream receives
    // every frame before the failure, as it would chunk by chunk.
    int64_t ready = 0;
    try {
      aligned.processChunks(in.data(), n, inChannels, result.data(), done, source, [&](float* frames, int64_t m) {
        finish(frames, m);
        if (writeEachChunk)
          out->write(frames, m);
        else
          ready += m;
      });
    } catch (...) {
      if (ready > 0) out->write(result.data(), ready);
      throw;
    }
    if (ready > 0) out->write(result.data(), ready);
    progress.update(offset + done + n);
  }
  const int64_t last = aligned.flush(in, result.data(), done, source);
  finish(result.data(), last);
  out->write(result.data(), last);
  out->commit();
  progress.finish();
  report.frames = written;
  report.declaredFrames = source.declaredBeyond(done);
  report.elapsedSeconds = progress.elapsedSeconds();
  report.counts = meter.counts();
  report.correctionSilencedFrom = corrected.overflowAt();
  report.correctionSilencedFrames = corrected.silenced();
  return report;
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
               "headphones, 6 channels 5.1 and headphones, 8 channels (7.1, folded to 5.1) the same.\n"
               "--bypass sets parameter 0 to 0; --param ID=VALUE sets any parameter to a raw host value.\n");
}

}  // namespace orla_cli
