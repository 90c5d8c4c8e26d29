/*
 * Renders rows of the parameter table as command-line text and turns option text back into host
 * values. Option names, units and defaults all come from a ParameterInfo, so the error messages
 * and the footer follow the table when it changes. parseParameterValue leaves the parsing to
 * orla::parseHostValue and builds its error from optionName and unitText. parseRawParameter
 * bypasses the table and reads a plain number pair.
 */
#include "parameters.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "errors.h"

namespace orla_cli {
namespace {

// Options that had other names before they were named after their symbols; both spellings work.
struct FormerName {
  uint32_t id;
  const char* option;
};
// Looked up by id, so the order of rows is free; a parameter without a row has no former name and
// formerOptionName gives nullptr for it.
constexpr FormerName kFormerNames[] = {
    {ORLA_PARAM_CENTER_SHELF_LEVEL, "center-shelf-level"},
    {ORLA_PARAM_STEREO_PRESENCE_LEVEL, "presence-level"},
    {ORLA_PARAM_CENTER_PRESENCE_LEVEL, "center-presence-level"},
    {ORLA_PARAM_SPATIAL_SPACE_LEVEL, "space-level"},
    {ORLA_PARAM_SPATIAL_CENTER_LEVEL, "spatial-center-level"},
    {ORLA_PARAM_STEREO_SHELF_LEVEL, "shelf-level"},
};

// Accepts decimal text whose value lies in low..high, both ends included; out keeps its old value
// on failure. strtoll reports overflow only through errno, which it doesn't reset on success,
// hence the clearing first. The end pointer catches text without digits and trailing characters:
// "12x" stops at x and is refused.
bool parseInteger(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

std::string tokens(const ParameterInfo& info) {
  std::string s;
  for (uint32_t i = 0; i < info.choiceCount; ++i) {
    if (!s.empty()) s += '|';
    s += info.choices[i].token;
  }
  return s;
}

// Words joined by spaces into lines of at most width characters.
std::string wrap(const std::string& text, size_t width) {
  std::string out, line, word;
  // Moves the finished word to the current line, first breaking the line if the word and its
  // joining space would pass width. With width 10, "center" (6) and "shelf" (5) need 12, so they
  // land on two lines. An empty word is ignored, so repeated spaces collapse, and a word longer
  // than width gets a line to itself.
  auto flush = [&]() {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') flush();
    else word += c;
  }
  // The last word has no space after it, so it is still pending when the loop ends.
  flush();
  return out + line + "\n";
}

// The options of the parameters that act in exactly this set of renderings.
std::string optionsActingIn(uint32_t actsIn) {
  std::vector<std::string> names;
  // The match is on equality, not on shared bits: a parameter that acts in further renderings too
  // is left out of this list. Three names join as "--a, --b and --c", two as "--a and --b".
  for (const ParameterInfo& p : orla::kParameters)
    if (p.actsIn == actsIn) names.push_back("--" + optionName(p));
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += i + 1 == names.size() ? " and " : ", ";
    s += names[i];
  }
  return s;
}

}  // namespace

std::string optionName(const ParameterInfo& info) {
  std::string name = info.symbol;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

const char* formerOptionName(const ParameterInfo& info) {
  for (const FormerName& f : kFormerNames)
    if (f.id == info.id) return f.option;
  return nullptr;
}

int32_t parseParameterValue(const ParameterInfo& info, const std::string& text) {
  int32_t value = 0;
  if (orla::parseHostValue(info, text, value)) return value;
  const std::string option = "--" + optionName(info);
  if (info.kind == ParameterKind::Percent || info.kind == ParameterKind::Decibel)
    throw UsageError(option + ": '" + text + "' is not an integer in " + unitText(info));
  throw UsageError(option + ": '" + text + "' is not one of " + unitText(info));
}

std::string unitText(const ParameterInfo& info) {
  const std::string range = std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
  switch (info.kind) {
    case ParameterKind::Percent: return "percent " + range;
    case ParameterKind::Decibel: return "dB " + range;
    case ParameterKind::Flag: return "on|off|yes|no|true|false";
    case ParameterKind::Choice: return tokens(info);
    case ParameterKind::Integer: return tokens(info) + " Hz, or " + range;  // corner frequencies
  }
  return {};
}

const char* typeName(const ParameterInfo& info) {
  switch (info.kind) {
    case ParameterKind::Flag: return "ON|OFF";
    case ParameterKind::Percent: return "PERCENT";
    case ParameterKind::Decibel: return "DB";
    case ParameterKind::Choice: return "NAME";
    case ParameterKind::Integer: return "HZ";
  }
  return "VALUE";
}

std::string defaultText(const ParameterInfo& info) {
  const std::string readBack = std::to_string(info.readBackDefault);
  std::string text;
  switch (info.kind) {
    case ParameterKind::Flag:
    case ParameterKind::Choice:
      text = orla::formatHostValue(info, info.readBackDefault);
      break;
    case ParameterKind::Integer:
      text = orla::findChoice(info, info.readBackDefault)->label;
      break;
    case ParameterKind::Percent:
    case ParameterKind::Decibel:
      // A whole default prints without decimals: 30.0 gives "30", which equals the read-back text
      // and so gets no parentheses. -6.02 differs from its truncation -6, prints as "-6.02", and
      // ends up as "-6.02 (-6)".
      if (info.builtInDefault == std::trunc(info.builtInDefault)) {
        text = std::to_string(static_cast<long long>(info.builtInDefault));
      } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", info.builtInDefault);
        text = buf;
      }
      break;
  }
  return text == readBack ? text : text + " (" + readBack + ")";
}

std::string helpText(const ParameterInfo& info) {
  std::string text = info.description;
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string renderingFooter() {
  return wrap("Parameters take whole numbers in the units shown; 'orla params' lists their defaults. Which ones "
              "act depends on the rendering: stereo input to speakers or headphones runs the stereo path, "
              "where " + optionsActingIn(orla::kStereoPath) + " act; every other input or output runs the "
              "surround network, where " + optionsActingIn(orla::kSurroundNetwork) + " act; --output 6ch "
              "adds " + optionsActingIn(orla::kSurroundToSix) + ". The others act in every rendering.",
              104);
}

void parseRawParameter(const std::string& text, uint32_t& id, int32_t& value) {
  // Splits at the first '=': "3=-5" gives id 3 and value -5, while "3=4=5" fails because "4=5" is
  // not an integer. The ranges passed to parseInteger make the narrowing casts below lossless, and
  // id and value are assigned only after both halves have parsed.
  const auto eq = text.find('=');
  long long i = 0, v = 0;
  if (eq == std::string::npos || !parseInteger(text.substr(0, eq), 0, UINT32_MAX, i) ||
      !parseInteger(text.substr(eq + 1), INT32_MIN, INT32_MAX, v))
    throw UsageError("--param: '" + text + "' is not ID=VALUE with integers (ID 0..23)");
  id = static_cast<uint32_t>(i);
  value = static_cast<int32_t>(v);
}

}  // namespace orla_cli
