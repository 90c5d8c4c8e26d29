#include "parameters.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "errors.h"

namespace orla_cli {
namespace {

const std::vector<ChoiceName> kFlag = {{"on", 1},  {"off", 0}, {"1", 1},   {"0", 0},
                                       {"yes", 1}, {"no", 0},  {"true", 1}, {"false", 0}};

// Speaker sizes: the index or the size's corner frequency in hertz.
const std::vector<ChoiceName> kSpeakerSize = {
    {"0", 0},  {"1", 1},  {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},   {"6", 6},   {"7", 7},
    {"40", 0}, {"60", 1}, {"100", 2}, {"150", 3}, {"200", 4}, {"250", 5}, {"300", 6}, {"400", 7}};

// Crossover: the frequency in hertz or the choice number.
const std::vector<ChoiceName> kCrossover = {{"80", 0}, {"120", 1}, {"160", 2}, {"200", 3},
                                            {"0", 0},  {"1", 1},   {"2", 2},   {"3", 3}};

constexpr int32_t kPercentLow = 0, kPercentHigh = 100;
constexpr int32_t kDecibelLow = -96, kDecibelHigh = 24;

ParameterInfo flag(uint32_t id, const char* option, const char* name, const char* help) {
  return {id, option, name, ValueKind::Flag, 0, 1, kFlag, help};
}
ParameterInfo percent(uint32_t id, const char* option, const char* name, const char* help) {
  return {id, option, name, ValueKind::Percent, kPercentLow, kPercentHigh, {}, help};
}
ParameterInfo decibel(uint32_t id, const char* option, const char* name, const char* help) {
  return {id, option, name, ValueKind::Decibel, kDecibelLow, kDecibelHigh, {}, help};
}
ParameterInfo choice(uint32_t id, const char* option, const char* name, std::vector<ChoiceName> names,
                     const char* help) {
  return {id, option, name, ValueKind::Choice, 0, 0, std::move(names), help};
}

std::vector<ParameterInfo> buildTable() {
  return {
      flag(0, "processing", "ProcessingEnable", "virtualizer processing (off: the bypass down-mix)"),
      flag(1, "allow-6ch", "AllowSixChannelOutput", "permit six-channel output (set by --output 6ch)"),
      decibel(2, "input-gain", "InputGain", "gain before processing"),
      decibel(3, "output-gain", "OutputGain", "gain after processing"),
      decibel(4, "bypass-gain", "BypassGain", "gain of the bypass down-mix"),
      choice(5, "input", "InputMode", {{"stereo", 0}, {"stereo-network", 2}, {"quad", 3}, {"5.1", 1}},
             "input layout (auto: from the channel count)"),
      choice(6, "output", "OutputMode", {{"speakers", 0}, {"headphones", 1}, {"6ch", 2}},
             "rendering: stereo speakers, headphones or six discrete channels"),
      flag(7, "bass", "StereoBassEnable", "stereo bass enhancer"),
      choice(8, "bass-size", "StereoBassSpeakerSize", kSpeakerSize, "stereo bass speaker size"),
      percent(9, "bass-level", "StereoBassLevel", "stereo bass enhancement level"),
      percent(10, "center-shelf-level", "CenterShelfLevel", "center channel shelf boost"),
      percent(11, "presence-level", "StereoPresenceLevel", "stereo presence boost"),
      percent(12, "center-presence-level", "CenterPresenceLevel", "center channel presence boost"),
      percent(13, "surround-level", "SurroundLevel", "surround channel level"),
      flag(14, "spatial", "SpatialEnable", "stereo spatial processor"),
      choice(15, "spatial-mode", "SpatialMode", {{"mid-side", 0}, {"crossfeed", 1}, {"mono-band", 2}},
             "spatial processor mode"),
      percent(16, "space-level", "SpatialSpaceLevel", "spatial width"),
      percent(17, "spatial-center-level", "SpatialCenterLevel", "spatial center level"),
      percent(18, "limiter-depth", "LimiterDepth", "output limiter depth"),
      percent(19, "shelf-level", "StereoShelfLevel", "stereo shelf boost"),
      choice(20, "crossover", "CrossoverChoice", kCrossover, "bass-management crossover frequency"),
      flag(21, "lfe-bass", "LfeBassEnable", "LFE bass enhancer"),
      choice(22, "lfe-bass-size", "LfeBassSpeakerSize", kSpeakerSize, "LFE bass speaker size"),
      percent(23, "lfe-bass-level", "LfeBassLevel", "LFE bass enhancement level"),
  };
}

bool parseInteger(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool isSpeakerSize(const ParameterInfo& info) { return info.id == 8 || info.id == 22; }

std::string choiceList(const ParameterInfo& info) {
  std::string s;
  for (const ChoiceName& c : info.choices) {
    if (info.kind == ValueKind::Flag && c.name[0] >= '0' && c.name[0] <= '9') continue;
    if (!s.empty()) s += '|';
    s += c.name;
  }
  return s;
}

}  // namespace

const std::vector<ParameterInfo>& parameterTable() {
  static const std::vector<ParameterInfo> table = buildTable();
  return table;
}

const ParameterInfo* findParameter(uint32_t id) {
  const auto& t = parameterTable();
  return id < t.size() ? &t[id] : nullptr;
}

int32_t parseParameterValue(const ParameterInfo& info, const std::string& text) {
  const std::string option = std::string("--") + info.option;
  if (info.kind == ValueKind::Percent || info.kind == ValueKind::Decibel) {
    long long v = 0;
    if (!parseInteger(text, info.low, info.high, v))
      throw UsageError(option + ": '" + text + "' is not an integer in " + unitText(info));
    return static_cast<int32_t>(v);
  }
  std::string key = lowered(text);
  if ((info.id == 20 || isSpeakerSize(info)) && key.size() > 2 && key.compare(key.size() - 2, 2, "hz") == 0)
    key.resize(key.size() - 2);
  for (const ChoiceName& c : info.choices)
    if (key == c.name) return c.value;
  throw UsageError(option + ": '" + text + "' is not one of " + unitText(info));
}

std::string unitText(const ParameterInfo& info) {
  switch (info.kind) {
    case ValueKind::Percent:
      return "percent " + std::to_string(info.low) + ".." + std::to_string(info.high);
    case ValueKind::Decibel:
      return "dB " + std::to_string(info.low) + ".." + std::to_string(info.high);
    case ValueKind::Flag:
      return choiceList(info);
    case ValueKind::Choice:
      if (isSpeakerSize(info)) return "40|60|100|150|200|250|300|400 Hz, or the size 0..7";
      if (info.id == 20) return "80|120|160|200 Hz";
      return choiceList(info);
  }
  return {};
}

std::string valueText(const ParameterInfo& info, int32_t value) {
  if (info.kind == ValueKind::Flag) return value ? "on" : "off";
  if (info.kind == ValueKind::Choice)
    for (const ChoiceName& c : info.choices)
      if (c.value == value) return c.name;
  return std::to_string(value);
}

void parseRawParameter(const std::string& text, uint32_t& id, int32_t& value) {
  const auto eq = text.find('=');
  long long i = 0, v = 0;
  if (eq == std::string::npos || !parseInteger(text.substr(0, eq), 0, UINT32_MAX, i) ||
      !parseInteger(text.substr(eq + 1), INT32_MIN, INT32_MAX, v))
    throw UsageError("--param: '" + text + "' is not ID=VALUE with integers (ID 0..23)");
  id = static_cast<uint32_t>(i);
  value = static_cast<int32_t>(v);
}

}  // namespace orla_cli
