#include "report.h"

#include <cmath>
#include <cstdio>

namespace orla_cli {

std::string quotedLabel(const std::string& label) {
  return label == "standard input" || label == "standard output" ? label : "'" + label + "'";
}

std::string formatSeconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

namespace {

double durationOf(const RenderReport& r) { return r.sampleRate ? static_cast<double>(r.frames) / r.sampleRate : 0.0; }
double speedOf(const RenderReport& r) { return r.elapsedSeconds > 0 ? durationOf(r) / r.elapsedSeconds : 0.0; }
bool zeroedNonFinite(const RenderReport& r) { return r.format.integer || r.format.lossy; }

std::string printed(const char* format, double value) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

std::string summaryLine(const RenderReport& r) {
  const SampleCounts& c = r.counts;
  const std::string peak =
      c.peak > 0.0f ? printed("%.1f dBFS", 20.0 * std::log10(static_cast<double>(c.peak))) : "-inf dBFS";
  std::string clipped;
  if (r.format.integer)
    clipped = std::to_string(c.overs) + " clipped samples" +
              (c.overs ? std::string(" (--normalize or --limit keeps the render below full scale)") : "");
  else
    clipped = "0 clipped samples (float output" +
              (c.overs ? ", " + std::to_string(c.overs) + " above full scale kept)" : std::string(")"));
  std::string line = r.input + " -> " + r.output + ": " + std::to_string(r.frames) + " frames, " +
                     formatSeconds(durationOf(r)) + " at " + std::to_string(r.sampleRate) + " Hz (" +
                     rateClassText(r.sampleRate) +
                     (r.latencyFrames == 0 ? "" : r.latencyCompensated ? " taken out" : " kept") + "), " +
                     printed("%.1fx real time", speedOf(r)) + ", peak " + peak + ", " + clipped;
  if (!r.correction.empty()) line += ", corrected by " + quotedLabel(r.correction);
  if (r.normalized) line += ", normalized by " + printed("%+.2f dB", r.normalizeGainDb);
  if (r.limitedSamples > 0)
    line += ", limiter lowered " + std::to_string(r.limitedSamples) + " samples by up to " +
            printed("%.1f dB", r.limitDepthDb);
  if (c.nonFinite > 0)
    line += ", " + std::to_string(c.nonFinite) + " non-finite samples" +
            (zeroedNonFinite(r) ? " (written as 0)" : " (kept)");
  return line;
}

std::vector<std::string> warnings(const RenderReport& r) {
  std::vector<std::string> out;
  if (!r.droppedChannels.empty()) out.push_back(r.droppedChannels);
  if (r.declaredFrames > r.frames)
    out.push_back("input " + quotedLabel(r.input) + " is truncated: its header declares " +
                  std::to_string(r.declaredFrames) + " frames, " + std::to_string(r.frames) +
                  " were found and rendered");
  if (r.normalizeSkipped)
    out.push_back("input " + quotedLabel(r.input) + " is a stream, which cannot be read twice for --normalize: " +
                  "rendered once, with the safety limiter at " + printed("%.1f dBFS", r.limitCeilingDbfs) +
                  " instead");
  if (r.correctionSilencedFrames > 0)
    out.push_back("the headphone correction " + quotedLabel(r.correction) + " drove " +
                  std::to_string(r.correctionSilencedFrames) + " frames from frame " +
                  std::to_string(r.correctionSilencedFrom) + " (" +
                  formatSeconds(static_cast<double>(r.correctionSilencedFrom) / r.sampleRate) +
                  ") on beyond what a float holds; they were written as silence (--allow-nonfinite)");
  return out;
}

nlohmann::json jsonReport(const RenderReport& r) {
  const SampleCounts& c = r.counts;
  nlohmann::json j = {
      {"status", "ok"},
      {"input", r.input},
      {"output", r.output},
      {"format", r.format.description},
      {"input_channels", r.inputChannels},
      {"output_channels", r.outputChannels},
      {"sample_rate", r.sampleRate},
      {"latency_frames", r.latencyFrames},
      {"latency_compensated", r.latencyCompensated},
      {"frames", r.frames},
      {"seconds", durationOf(r)},
      {"elapsed_seconds", r.elapsedSeconds},
      {"speed", speedOf(r)},
      {"peak", c.peak},
      {"peak_dbfs", c.peak > 0.0f ? nlohmann::json(20.0 * std::log10(static_cast<double>(c.peak))) : nullptr},
      {"clipped_samples", r.format.integer ? c.overs : 0},
      {"above_full_scale", c.overs},
      {"nonfinite_samples", c.nonFinite},
      {"warnings", warnings(r)},
  };
  if (c.nonFinite > 0) j["nonfinite_written_as_zero"] = zeroedNonFinite(r);
  if (r.normalized) j["normalize_gain_db"] = r.normalizeGainDb;
  if (r.limitCeilingDbfs < 0.0) {
    j["limit_ceiling_dbfs"] = r.limitCeilingDbfs;
    j["limited_samples"] = r.limitedSamples;
    j["limit_depth_db"] = r.limitDepthDb;
  }
  if (r.declaredFrames > r.frames) j["declared_frames"] = r.declaredFrames;
  if (!r.correction.empty())
    j["eq"] = {{"file", r.correction}, {"filters", r.correctionFilters}, {"preamp_db", r.correctionPreampDb},
               {"silenced_frames", r.correctionSilencedFrames}};
  nlohmann::json sent = nlohmann::json::array();
  for (const auto& [id, value] : r.parametersSent) sent.push_back({{"id", id}, {"value", value}});
  j["parameters"] = sent;
  if (r.filmTrack >= 0) {
    j["film_track"] = r.filmTrack;
    if (r.newTrack >= 0)
      j["new_track"] = {{"index", r.newTrack}, {"codec", r.newTrackCodec}, {"streams_copied", r.streamsCopied}};
  }
  return j;
}

nlohmann::json jsonFailure(const std::string& input, const std::string& output, const std::string& error) {
  return {{"status", "failed"}, {"input", input}, {"output", output}, {"error", error}};
}

}  // namespace orla_cli
