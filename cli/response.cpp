#include "response.h"

#include <orla/orla.h>
#include <orla/correction.h>
#include <orla/response.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>

#include "errors.h"
#include "report.h"
#include "parameters.h"
#include "renderer.h"

namespace orla_cli {
namespace {

namespace support = orla::support;

// Input channel count of an input layout value (parameter 5).
uint32_t channelsOf(int32_t layout) {
  if (layout == 3) return 4;
  if (layout == 1) return 6;
  return 2;
}

double phaseDegrees(std::complex<double> h) { return std::arg(h) * (180.0 / 3.14159265358979323846); }

std::string number(double v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string csvText(const support::ImpulseResponses& ir, const support::FrequencyResponses& fr, bool impulses) {
  const auto inNames = support::channelNames(ir.inputs), outNames = support::channelNames(ir.outputs);
  std::string s;
  if (impulses) {
    s = "input,output,frame,value\n";
    for (uint32_t i = 0; i < ir.inputs; ++i)
      for (uint32_t o = 0; o < ir.outputs; ++o)
        for (size_t n = 0; n < ir.frames; ++n)
          s += inNames[i] + "," + outNames[o] + "," + std::to_string(n) + "," + number(ir.at(i, o)[n]) + "\n";
    return s;
  }
  s = "input,output,frequency_hz,magnitude_db,phase_deg,real,imag\n";
  for (uint32_t i = 0; i < fr.inputs; ++i)
    for (uint32_t o = 0; o < fr.outputs; ++o)
      for (size_t j = 0; j < fr.frequencies.size(); ++j) {
        const std::complex<double> h = fr.at(i, o)[j];
        s += inNames[i] + "," + outNames[o] + "," + number(fr.frequencies[j]) + "," +
             number(support::magnitudeDb(h)) + "," + number(phaseDegrees(h)) + "," + number(h.real()) + "," +
             number(h.imag()) + "\n";
      }
  return s;
}

// The headphone correction the spectra include, if any.
struct Correction {
  const std::string& file;
  const support::CorrectionCoefficients* coefficients;
};

std::string jsonText(const support::ResponseSetup& setup, const std::string& layout, const std::string& output,
                     const support::ImpulseResponses& ir, const support::FrequencyResponses& fr, bool impulses,
                     const Correction& eq) {
  using json = nlohmann::ordered_json;  // keys in the order written
  const auto inNames = support::channelNames(ir.inputs), outNames = support::channelNames(ir.outputs);
  json doc;
  doc["sample_rate"] = setup.sampleRate;
  doc["layout"] = layout;
  doc["output"] = output;
  doc["inputs"] = inNames;
  doc["outputs"] = outNames;
  json parameters = json::array();
  for (const auto& [id, value] : setup.parameters) parameters.push_back({{"id", id}, {"value", value}});
  doc["parameters"] = parameters;
  doc["impulse_frames"] = ir.frames;
  doc["frequencies"] = fr.frequencies;
  json responses = json::array();
  for (uint32_t i = 0; i < fr.inputs; ++i)
    for (uint32_t o = 0; o < fr.outputs; ++o) {
      std::vector<double> re, im, db, deg;
      for (size_t j = 0; j < fr.frequencies.size(); ++j) {
        const std::complex<double> h = fr.at(i, o)[j];
        re.push_back(h.real());
        im.push_back(h.imag());
        db.push_back(support::magnitudeDb(h));  // -inf (a zero response) is written as null
        deg.push_back(phaseDegrees(h));
      }
      responses.push_back({{"input", inNames[i]}, {"output", outNames[o]}, {"real", re}, {"imag", im},
                           {"magnitude_db", db}, {"phase_deg", deg}});
    }
  doc["responses"] = responses;
  if (eq.coefficients) {  // its own curve beside the combined responses
    std::vector<double> db;
    for (double f : fr.frequencies) db.push_back(support::magnitudeDb(support::correctionResponse(*eq.coefficients, f)));
    doc["eq"] = {{"file", eq.file}, {"filters", eq.coefficients->sections.size()},
                 {"preamp_db", 20.0 * std::log10(eq.coefficients->preamp)}, {"magnitude_db", db}};
  }
  if (impulses) {
    json list = json::array();
    for (uint32_t i = 0; i < ir.inputs; ++i)
      for (uint32_t o = 0; o < ir.outputs; ++o)
        list.push_back({{"input", inNames[i]},
                        {"output", outNames[o]},
                        {"samples", std::vector<double>(ir.at(i, o), ir.at(i, o) + ir.frames)}});
    doc["impulses"] = list;
  }
  return jsonLine(doc) + "\n";
}

// Writes text to path through a temporary file beside it, renamed into place only once it is complete;
// "-" or an empty path is standard output.
void writeText(const std::string& path, const std::string& text) {
  if (path.empty() || path == "-") {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      throw Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
    return;
  }
  const std::string temporary = path + ".orla-partial-" + std::to_string(getpid());
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) throw Failure(path + ": cannot create " + temporary + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int error = errno;
  if (std::fclose(f) != 0 || !written) {
    std::remove(temporary.c_str());
    throw Failure(path + ": cannot write: " + std::strerror(written ? errno : error));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    std::remove(temporary.c_str());
    throw Failure(path + ": cannot rename the finished file into place: " + std::strerror(renameError));
  }
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ResponseCommand::ResponseCommand(CLI::App& app) {
  command_ = app.add_subcommand(
      "response", "measure a rendering's impulse and frequency responses (an impulse through each input "
                  "channel in turn) and print them as CSV or JSON");
  command_->add_option("FILE", file_, "where to write (default: standard output); a .json name selects JSON");
  command_->add_option("--rate", rate_, "sample rate in Hz (default: 48000)")->type_name("HZ")
      ->check(CLI::Range(1000u, 384000u));
  command_->add_option("--input", layout_, "input layout: stereo, stereo-network, quad or 5.1 (default: 5.1)")
      ->type_name("LAYOUT");
  command_->add_option("--output", output_, "rendering: speakers, headphones or 6ch (default: headphones)")
      ->type_name("MODE");
  command_->add_option("--format", format_, "csv or json (default: from FILE, else csv)")->type_name("FORMAT");
  command_->add_option("--from", from_, "lowest frequency of the grid in Hz (default: 10)")->type_name("HZ");
  command_->add_option("--to", to_, "highest frequency in Hz (default: 20000, or half the sample rate)")
      ->type_name("HZ");
  command_->add_option("--points", points_, "frequencies on the grid (default: 24 per octave)")
      ->type_name("N")->check(CLI::Range(1, 100000));
  command_->add_option("--frequency", frequencies_, "exact frequencies in Hz instead of the grid (repeatable, "
                                                    "or comma-separated)")
      ->type_name("HZ")->delimiter(',')->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command_->add_flag("--impulses", impulses_, "also give the impulse responses (CSV: instead of the spectra)");
  command_->add_option("--amplitude", amplitude_, "height of the impulse (default: 1)")->type_name("A");
  command_->add_flag("--bypass", bypass_, "switch processing off (parameter 0 = 0)");
  command_->add_option("--eq", eq_,
                       "a headphone correction file (as orla render --eq takes): the spectra are those of the "
                       "library followed by the correction")
      ->type_name("FILE");
  command_->add_option("--param", raw_, "set a parameter to a raw host value, ID=VALUE (repeatable)")
      ->type_name("ID=VALUE")->type_size(1)->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  for (const ParameterInfo& p : orla::kParameters) {
    if (p.id == ORLA_PARAM_INPUT_MODE || p.id == ORLA_PARAM_OUTPUT_MODE) continue;  // --input and --output
    std::string names = "--" + optionName(p);
    if (const char* former = formerOptionName(p)) names += std::string(",--") + former;
    options_[p.id] = command_->add_option(names, texts_[p.id], helpText(p) + " [" + unitText(p) + "]");
    options_[p.id]->group("Parameters")->type_name(typeName(p));
  }
  command_->footer(
      "Each input channel gets a unit impulse after one second of silence (so the bass enhancers have\n"
      "settled); its responses run until every output has decayed 120 dB below its peak. The spectra are\n"
      "the direct Fourier sums of those responses. The object is configured as 'orla render' configures\n"
      "it for the same options.\n");
}

void ResponseCommand::run() const {
  ParameterRequest request;
  request.inputMode = layout_;
  request.outputMode = output_;
  if (layout_ == "auto") throw UsageError("--input: give a layout (stereo, stereo-network, quad or 5.1)");
  for (size_t id = 0; id < options_.size(); ++id)
    if (options_[id] && options_[id]->count() > 0) request.named.emplace_back(static_cast<uint32_t>(id), texts_[id]);
  request.raw = raw_;
  request.bypass = bypass_;
  const ParsedParameters parsed = parseParameters(request);
  const uint32_t inputs = channelsOf(parsed.inputMode);
  const ParameterPlan plan = planParameters(parsed, inputs);

  std::string format = format_;
  if (format.empty()) format = endsWith(file_, ".json") ? "json" : "csv";
  if (format != "csv" && format != "json") throw UsageError("--format: '" + format + "' is not csv or json");
  if (!(amplitude_ > 0.0) || !std::isfinite(amplitude_))
    throw UsageError("--amplitude: give a positive number");
  std::optional<support::CorrectionCoefficients> correction;
  if (!eq_.empty()) {
    if (impulses_)
      throw UsageError("--impulses: the impulse responses are the library's own; with --eq give the spectra only");
    try {
      correction = support::designCorrection(support::readCorrectionFile(eq_), rate_);
    } catch (const support::CorrectionError& e) {
      throw UsageError(std::string("--eq: ") + e.what());
    }
  }

  std::vector<double> grid = frequencies_;
  const double nyquist = rate_ / 2.0;
  for (double f : grid)
    if (!(f >= 0.0 && f <= nyquist))
      throw UsageError("--frequency: " + number(f) + " Hz lies outside 0.." + number(nyquist) + " Hz");
  if (grid.empty()) {
    const double to = to_ > 0.0 ? to_ : std::min(20000.0, nyquist);
    if (!(from_ > 0.0 && from_ < to && to <= nyquist))
      throw UsageError("--from/--to: give 0 < FROM < TO <= " + number(nyquist) + " Hz");
    const size_t points =
        points_ > 0 ? points_ : static_cast<size_t>(std::floor(24.0 * std::log2(to / from_))) + 1;
    grid = support::logFrequencies(from_, to, points);
  }

  // A value the library refuses is the user's to change, as with render.
  {
    IZelTechWrapper* probe = ZelCreateTechInstance();
    bool configured = probe && probe->Configure(rate_, inputs, plan.outputChannels, true);
    std::string refused;
    for (const auto& [id, value] : plan.values) {
      if (!configured || probe->SetParameter(id, value)) continue;
      const ParameterInfo* info = orla::findParameter(id);
      refused = id == ORLA_PARAM_OUTPUT_MODE && value == 2
                    ? std::string("the library refused six-channel output: parameter 1 (--allow-6ch) is off")
                : info ? "the library refused parameter " + std::to_string(id) + " (--" + optionName(*info) +
                             ") = " + std::to_string(value)
                       : "the library has no parameter " + std::to_string(id) + " (ids 0..23, see 'orla params')";
      break;
    }
    ZelDestroyTechInstance(probe);
    if (!refused.empty()) throw UsageError(refused);
  }

  support::ResponseSetup setup;
  setup.sampleRate = rate_;
  setup.inputChannels = inputs;
  setup.outputChannels = plan.outputChannels;
  setup.amplitude = amplitude_;
  setup.parameters.assign(plan.values.begin(), plan.values.end());
  try {
    const support::ImpulseResponses ir = support::measureImpulses(setup);
    support::FrequencyResponses fr = support::transform(ir, grid);
    if (correction) {  // the correction runs on every output alike
      for (size_t k = 0; k < fr.values.size(); ++k)
        fr.values[k] *= support::correctionResponse(*correction, fr.frequencies[k % fr.frequencies.size()]);
    }
    const std::string layoutName = orla::formatHostValue(*orla::findParameter(ORLA_PARAM_INPUT_MODE), parsed.inputMode);
    const std::string outputName =
        orla::formatHostValue(*orla::findParameter(ORLA_PARAM_OUTPUT_MODE), plan.values.at(ORLA_PARAM_OUTPUT_MODE));
    const Correction eq{eq_, correction ? &*correction : nullptr};
    writeText(file_, format == "json" ? jsonText(setup, layoutName, outputName, ir, fr, impulses_, eq)
                                      : csvText(ir, fr, impulses_));
  } catch (const support::ResponseError& e) {
    throw Failure(e.what());
  }
}

}  // namespace orla_cli
