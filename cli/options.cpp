#include "options.h"

#include <orla/orla.h>
#include <orla/presets.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "descriptor_io.h"
#include "errors.h"
#include "parameters.h"

namespace orla_cli {
namespace {

// Settings that are flags, written to a settings file as true or false.
bool isFlagSetting(const std::string& name) {
  if (name == "bypass" || name == "limit") return true;
  for (const ParameterInfo& p : orla::kParameters)
    if (p.kind == ParameterKind::Flag && name == optionName(p)) return true;
  return false;
}

bool isInteger(const std::string& s) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool truthy(const std::string& name, const std::string& text) {
  for (const char* yes : {"on", "true", "yes", "1"})
    if (text == yes) return true;
  for (const char* no : {"off", "false", "no", "0"})
    if (text == no) return false;
  throw UsageError("--" + name + ": '" + text + "' is not one of on|off|yes|no|true|false");
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string presetNames() {
  std::string s;
  for (uint32_t i = 0; i < orla::presetCount(); ++i) s += (i ? ", " : "") + std::string(orla::presetTable()[i].name);
  return s;
}

const std::vector<std::string>& settingNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"preset", "input", "output"};
    for (const ParameterInfo& p : orla::kParameters)
      if (p.id != ORLA_PARAM_INPUT_MODE && p.id != ORLA_PARAM_OUTPUT_MODE) n.push_back(optionName(p));
    for (const char* s : {"bypass", "normalize", "limit", "eq", "format", "subtype", "param"}) n.push_back(s);
    return n;
  }();
  return names;
}

namespace {

// The most a settings file may hold: a few hundred bytes in practice.
constexpr size_t kMostSettingsBytes = 1 << 20;

double parseNormalize(const std::string& text) {
  char* end = nullptr;
  const double db = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(db >= -60.0 && db <= 0.0))
    throw UsageError("--normalize: '" + text + "' is not a peak level in dBFS from -60 to 0");
  return db;
}

// The text of a settings file, read from a regular file only: a folder, a device or a FIFO is refused
// before anything is read from it.
std::string settingsFileText(const std::string& path, const std::string& where) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw UsageError("cannot read " + where + ": " + std::strerror(errno));
  struct stat st {};
  std::string text;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && static_cast<uint64_t>(st.st_size) <= kMostSettingsBytes) {
    text.resize(static_cast<size_t>(st.st_size) + 1);
    const ssize_t got = readFully(fd, text.data(), text.size());
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    if (got < 0) {
      const int e = errno;
      close(fd);
      throw UsageError("cannot read " + where + ": " + std::strerror(e));
    }
  }
  close(fd);
  if (!regular)
    throw UsageError("cannot read " + where + ": it is " +
                     (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file (a device, FIFO or socket)") +
                     "; name a TOML file");
  if (text.size() > kMostSettingsBytes)
    throw UsageError("cannot read " + where + ": it is larger than a settings file can be (" +
                     std::to_string(kMostSettingsBytes >> 10) + " KiB)");
  return text;
}

// Checks one setting's value as the command line would, so that a value out of range is reported with
// the file and line it is on. Throws UsageError.
void checkSetting(const std::string& name, const std::string& text) {
  ParameterRequest request;
  if (name == "input") request.inputMode = text;
  else if (name == "output") request.outputMode = text;
  else if (name == "param") request.raw.push_back(text);
  else if (name == "bypass" || name == "limit") truthy(name, text);
  else if (name == "normalize") parseNormalize(text);
  else if (name == "preset") {
    if (!orla::findPreset(text)) throw UsageError("--preset: '" + text + "' is not one of " + presetNames());
  } else if (name == "eq" && !text.empty()) {
    try {
      orla::support::readCorrectionFile(text);
    } catch (const orla::support::CorrectionError& e) {
      throw UsageError(std::string("eq: ") + e.what());
    }
  }
  for (const ParameterInfo& p : orla::kParameters)
    if (name == optionName(p)) request.named.emplace_back(p.id, text);
  parseParameters(request);
}

}  // namespace

NamedOptions readSettings(const std::string& path) {
  const std::string where = "settings file " + quoted(path);
  toml::table table;
  try {
    table = toml::parse(settingsFileText(path, where), path);
  } catch (const toml::parse_error& e) {
    std::ostringstream why;
    why << e.description();
    const auto& at = e.source().begin;
    if (at.line) why << " (line " << at.line << ", column " << at.column << ")";
    throw UsageError("cannot read " + where + ": " + why.str());
  }
  auto at = [&](const toml::node& node) {
    const auto line = node.source().begin.line;
    return line ? where + ", line " + std::to_string(line) : where;
  };
  auto checked = [&](const toml::node& node, const std::string& name, const std::string& text) {
    try {
      checkSetting(name, text);
    } catch (const UsageError& e) {
      throw UsageError(at(node) + ": " + e.what());
    }
  };
  const auto& names = settingNames();
  NamedOptions out;
  for (const auto& [key, node] : table) {
    std::string name(key.str());
    for (const ParameterInfo& p : orla::kParameters)  // an option's earlier name still works
      if (const char* former = formerOptionName(p); former && name == former) name = optionName(p);
    if (std::find(names.begin(), names.end(), name) == names.end())
      throw UsageError(at(node) + ": unknown setting '" + name + "' (settings are the long option names without "
                       "their dashes, as 'orla render --help' lists them)");
    if (name == "param") {
      const toml::array* list = node.as_array();
      if (!list) throw UsageError(at(node) + ": param must be a list of \"ID=VALUE\" texts");
      for (const toml::node& item : *list) {
        const auto text = item.value<std::string>();
        if (!text) throw UsageError(at(item) + ": param must be a list of \"ID=VALUE\" texts");
        checked(item, name, *text);
        out.raw.push_back(*text);
      }
      continue;
    }
    std::string text;
    if (const auto s = node.value_exact<std::string>())
      text = *s;
    else if (const auto b = node.value_exact<bool>())
      text = *b ? "on" : "off";
    else if (const auto i = node.value_exact<int64_t>())
      text = std::to_string(*i);
    else if (const auto d = node.value_exact<double>()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", *d);
      text = buf;
    } else
      throw UsageError(at(node) + ": " + name + " must be a text, a number or true/false");
    // A correction file named relative to the settings file is read from beside it, wherever the command runs.
    if (name == "eq" && !text.empty() && std::filesystem::path(text).is_relative())
      text = (std::filesystem::path(path).parent_path() / text).lexically_normal().string();
    checked(node, name, text);
    out.values[name] = text;
  }
  return out;
}

namespace {

// Whether text is well-formed UTF-8, which is all a TOML string can hold.
bool isUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string settingsText(const NamedOptions& options) {
  toml::table table;
  for (const std::string& name : settingNames()) {
    if (name == "param") {
      if (options.raw.empty()) continue;
      toml::array list;
      for (const std::string& r : options.raw) list.push_back(r);
      table.insert(name, std::move(list));
      continue;
    }
    const auto it = options.values.find(name);
    if (it == options.values.end()) continue;
    const std::string& text = it->second;
    if (isFlagSetting(name))
      table.insert(name, truthy(name, text));
    else if (isInteger(text))
      table.insert(name, static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10)));
    else if (name == "normalize")
      table.insert(name, std::strtod(text.c_str(), nullptr));
    else if (name == "eq") {  // read from wherever the settings file is used later
      const std::string path = std::filesystem::absolute(text).lexically_normal().string();
      if (!isUtf8(path))
        throw UsageError("--save-settings: the --eq path '" + text + "' is not UTF-8 text, which a settings file "
                         "cannot hold (rename the file or its folder)");
      table.insert(name, path);
    }
    else
      table.insert(name, text);
  }
  std::ostringstream file;
  file << "# orla settings: long option names without their dashes (orla render --settings FILE)\n"
       << table << "\n";
  return file.str();
}

void CommonOptions::addTo(CLI::App* app, const std::string& outputDefault, const std::string& inputDefault) {
  named["output"] = app->add_option("--output", outputMode,
                                    "rendering: speakers (stereo for loudspeakers), headphones (stereo for "
                                    "headphones) or 6ch (six channels L R C LFE Ls Rs with bass management); "
                                    "default: " + outputDefault)
                        ->type_name("MODE");
  named["input"] = app->add_option("--input", inputMode,
                                   "input layout: auto, stereo (the stereo path), stereo-network (stereo through "
                                   "the surround network), quad or 5.1 (7.1 files are folded to 5.1 first); a "
                                   "layout that leaves channels of the file out says which, one that needs "
                                   "channels the file lacks is refused; default: " + inputDefault)
                       ->type_name("LAYOUT");
  named["format"] = app->add_option("--format", format,
                                    "output container: wav, wavex, w64, rf64, flac, aiff, caf, au, ogg, opus "
                                    "(default: from the OUTPUT extension; WAV for -)")
                        ->type_name("FORMAT");
  named["subtype"] = app->add_option("--subtype", subtype,
                                     "output samples: float, double, pcm16, pcm24, pcm32, pcm8, vorbis, opus, "
                                     "alaw, ulaw (default: float, or pcm24 for FLAC)")
                         ->type_name("SUBTYPE");
  normalizeOption = app->add_option("--normalize", normalizeText,
                                    "render twice and scale the whole output so that its peak is DBFS, given after "
                                    "'=' (--normalize=-3; default -1, at most 0); a stream is rendered once, "
                                    "without it")
                        ->type_name("[=DBFS]")
                        ->expected(0, 1);
  named["normalize"] = normalizeOption;
  named["limit"] = app->add_flag("--limit", limit,
                                 "the safety limiter after the library: no sample above -0.1 dBFS, gain cut at once "
                                 "and released at about 1 dB per 20 ms; below the ceiling the render is untouched");
  named["eq"] = app->add_option("--eq", eq,
                                "a headphone correction after the library: a parametric equaliser text file "
                                "(\"Preamp: -6 dB\", \"Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.7\", as headphone "
                                "measurement databases publish them); headphone renders only, unless --force")
                    ->type_name("FILE");
  named["preset"] = app->add_option("--preset", preset,
                                    "start from a named preset (" + presetNames() + "; 'orla presets' says what "
                                    "each does); a settings file and options given here win over it")
                        ->type_name("NAME");
  named["bypass"] = app->add_flag("--bypass", bypass, "switch processing off (parameter 0 = 0)");
  app->add_option("--param", raw, "set a parameter to a raw host value, ID=VALUE (repeatable)")
      ->type_name("ID=VALUE")
      ->type_size(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app->add_option("--settings", settingsFile,
                  "read named options from a TOML settings file; options given here win over it")
      ->type_name("FILE");
  app->add_option("--save-settings", saveSettingsFile,
                  "write the named options (this command line over --settings) to a TOML settings file")
      ->type_name("FILE");
  app->add_flag("-q,--quiet", quiet, "no progress bar and no summary line");
  app->add_flag("-v,--verbose", verbose,
                "say how each file is rendered: layout, output, sample rate and its coefficients, every parameter "
                "sent");
  app->add_flag("--json", json,
                "the summary as one JSON object per file, on standard output (standard error when the audio "
                "goes there)");
  app->add_flag("--allow-nonfinite", allowNonFinite,
                "keep a render whose output holds NaN or infinite samples (written as 0 in integer and lossy "
                "formats); without it such a render fails and replaces nothing");
  app->add_flag("--keep-latency", keepLatency,
                "below 25.6 kHz, where the library resamples, leave its latency in the output (delayed by it and "
                "that much longer) instead of lining the output up with the input");
  app->add_flag("-f,--force", force, "replace an existing output even when it is write-protected");
  for (const ParameterInfo& p : orla::kParameters) {
    if (p.id == ORLA_PARAM_INPUT_MODE || p.id == ORLA_PARAM_OUTPUT_MODE) continue;  // --input and --output
    std::string names = "--" + optionName(p);
    if (const char* former = formerOptionName(p)) names += std::string(",--") + former;
    options[p.id] = app->add_option(names, texts[p.id], helpText(p) + " [" + unitText(p) + "]");
    options[p.id]->group("Parameters")->type_name(typeName(p));
    named[optionName(p)] = options[p.id];
  }
}

NamedOptions CommonOptions::explicitOptions() const {
  NamedOptions out;
  auto given = [&](const char* name) { return named.at(name)->count() > 0; };
  if (given("output")) out.values["output"] = outputMode;
  if (given("input")) out.values["input"] = inputMode;
  if (given("format")) out.values["format"] = format;
  if (given("subtype")) out.values["subtype"] = subtype;
  if (given("bypass")) out.values["bypass"] = "on";
  if (given("limit")) out.values["limit"] = "on";
  if (given("eq")) out.values["eq"] = eq;
  if (given("preset")) out.values["preset"] = preset;
  if (normalizeOption->count() > 0) out.values["normalize"] = normalizeText.empty() ? "-1" : normalizeText;
  for (const ParameterInfo& p : orla::kParameters)
    if (options[p.id] && options[p.id]->count() > 0) out.values[optionName(p)] = texts[p.id];
  out.raw = raw;
  return out;
}

NamedOptions CommonOptions::combined() const {
  NamedOptions out = settingsFile.empty() ? NamedOptions{} : readSettings(settingsFile);
  const NamedOptions mine = explicitOptions();
  // A named option on the command line beats a raw value of the same parameter from the file.
  for (const auto& [name, text] : mine.values) {
    out.values[name] = text;
    for (const ParameterInfo& p : orla::kParameters) {
      if (name != optionName(p)) continue;
      std::vector<std::string> kept;
      for (const std::string& r : out.raw) {
        uint32_t id = 0;
        int32_t value = 0;
        parseRawParameter(r, id, value);
        if (id != p.id) kept.push_back(r);
      }
      out.raw = kept;
    }
  }
  out.raw.insert(out.raw.end(), mine.raw.begin(), mine.raw.end());
  return out;
}

RenderOptions CommonOptions::resolve() const {
  NamedOptions all = combined();
  auto value = [&](const char* name) {
    const auto it = all.values.find(name);
    return it == all.values.end() ? std::string() : it->second;
  };
  // A preset goes underneath: it fills only what neither the settings file nor the command line names.
  const std::string presetName = value("preset");
  if (!presetName.empty()) {
    const orla::Preset* p = orla::findPreset(presetName);
    if (!p) throw UsageError("--preset: '" + presetName + "' is not one of " + presetNames());
    for (uint32_t i = 0; i < p->valueCount; ++i) {
      const ParameterInfo& info = *orla::findParameter(p->values[i].parameter);
      const std::string name = info.id == ORLA_PARAM_INPUT_MODE    ? "input"
                               : info.id == ORLA_PARAM_OUTPUT_MODE ? "output"
                                                                   : optionName(info);
      all.values.emplace(name, orla::formatHostValue(info, p->values[i].value));
    }
  }
  ParameterRequest request;
  request.inputMode = value("input");
  request.outputMode = value("output");
  for (const ParameterInfo& p : orla::kParameters) {
    if (p.id == ORLA_PARAM_INPUT_MODE || p.id == ORLA_PARAM_OUTPUT_MODE) continue;
    const auto it = all.values.find(optionName(p));
    if (it != all.values.end()) request.named.emplace_back(p.id, it->second);
  }
  request.raw = all.raw;
  request.bypass = !value("bypass").empty() && truthy("bypass", value("bypass"));
  RenderOptions out;
  out.parameters = parseParameters(request);
  out.format = value("format");
  out.subtype = value("subtype");
  const std::string normalize = value("normalize");
  if (!normalize.empty()) {
    out.normalize = true;
    out.normalizeDbfs = parseNormalize(normalize);
  }
  out.limit = !value("limit").empty() && truthy("limit", value("limit"));
  if (const std::string eqFile = value("eq"); !eqFile.empty()) {
    try {
      out.correction = orla::support::readCorrectionFile(eqFile);
    } catch (const orla::support::CorrectionError& e) {
      throw UsageError(std::string("--eq: ") + e.what());
    }
  }
  out.allowNonFinite = allowNonFinite;
  out.keepLatency = keepLatency;
  out.force = force;
  return out;
}

}  // namespace orla_cli
