// Conversions between a user's text or real value and the integer host value of a parameter.
#include "orla/parameters.h"

#include <cmath>
#include <utility>

namespace orla {
namespace {

// Changes ASCII letters only, so matching does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A whole number with an optional sign and nothing else; false when it is not one or lies outside
// [low, high].
bool parseWhole(std::string_view text, int64_t low, int64_t high, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Rejects empty text and a lone sign.
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > (int64_t(1) << 40)) return false;  // far outside every range; keeps the sum from overflowing
  }
  if (negative) v = -v;
  if (v < low || v > high) return false;
  out = v;
  return true;
}

// The text without a trailing "hz" or " hz", in any case.
std::string_view withoutHertz(std::string_view text) {
  // A bare "hz" is left as it is. Only one space is removed, so "60 Hz" becomes "60" but two
  // spaces leave "60 ", which is not a number.
  if (text.size() > 2 && sameWord(text.substr(text.size() - 2), "hz")) {
    text.remove_suffix(2);
    if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  return text;
}

// The finite test is needed because an infinity equals its own truncation.
bool isWhole(double v) { return std::isfinite(v) && v == std::trunc(v); }

}  // namespace

// Matches case exactly, unlike the value words below.
const ParameterInfo* findParameterBySymbol(std::string_view symbol) noexcept {
  for (const ParameterInfo& p : kParameters)
    if (symbol == p.symbol) return &p;
  return nullptr;
}

// Does not look at the parameter's range, so it can return a label that parseHostValue would
// refuse.
const ChoiceLabel* findChoice(const ParameterInfo& p, int32_t value) noexcept {
  for (uint32_t i = 0; i < p.choiceCount; ++i)
    if (p.choices[i].value == value) return &p.choices[i];
  return nullptr;
}

// Writes value only when it returns true, so a caller's earlier value survives bad text.
bool parseHostValue(const ParameterInfo& p, std::string_view text, int32_t& value) {
  int64_t v = 0;
  switch (p.kind) {
    case ParameterKind::Flag:
      for (std::string_view on : {"on", "yes", "true", "1"})
        if (sameWord(text, on)) return value = 1, true;
      for (std::string_view off : {"off", "no", "false", "0"})
        if (sameWord(text, off)) return value = 0, true;
      return false;
    case ParameterKind::Percent:
    case ParameterKind::Decibel:
      if (!parseWhole(text, p.minimum, p.maximum, v)) return false;
      value = static_cast<int32_t>(v);
      return true;
    case ParameterKind::Choice:
      for (uint32_t i = 0; i < p.choiceCount; ++i) {
        const ChoiceLabel& c = p.choices[i];
        // Labels outside the parameter's range are skipped, so text cannot select them.
        if (c.value >= p.minimum && c.value <= p.maximum && sameWord(text, c.token)) return value = c.value, true;
      }
      return false;
    case ParameterKind::Integer: {
      const std::string_view bare = withoutHertz(text);
      // Labels go before plain numbers, so a token made of digits wins over an index. If "60"
      // labels value 1, both "60" and "60 Hz" give 1, while "1" is read as the index unless it is
      // itself a token.
      for (uint32_t i = 0; i < p.choiceCount; ++i) {
        const ChoiceLabel& c = p.choices[i];
        if (c.value >= p.minimum && c.value <= p.maximum && sameWord(bare, c.token)) return value = c.value, true;
      }
      // The index itself, as a plain number: "3", not "+3" or "3 Hz".
      if (bare.size() != text.size() || text.empty() || text[0] < '0' || text[0] > '9') return false;
      if (!parseWhole(text, p.minimum, p.maximum, v)) return false;
      value = static_cast<int32_t>(v);
      return true;
    }
  }
  return false;
}

// Any non-zero flag reads "on". Other kinds use their label's token, or the decimal number if the
// value has none.
std::string formatHostValue(const ParameterInfo& p, int32_t value) {
  if (p.kind == ParameterKind::Flag) return value != 0 ? "on" : "off";
  if (const ChoiceLabel* c = findChoice(p, value)) return c->token;
  return std::to_string(value);
}

int32_t nearestHostValue(double real, int32_t minimum, int32_t maximum, int32_t fallback) noexcept {
  // Must come first: every comparison with NaN is false, so it would pass both limits and reach
  // lround.
  if (std::isnan(real)) return fallback;
  if (real <= minimum) return minimum;
  if (real >= maximum) return maximum;
  // The limits were applied first, so the result fits, and infinities have already become a limit.
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(std::lround(real));
}

// NaN gives the parameter's read-back default.
int32_t nearestHostValue(const ParameterInfo& p, double real) noexcept {
  return nearestHostValue(real, p.minimum, p.maximum, p.readBackDefault);
}

int32_t readBackOf(const ParameterInfo& p, double real) noexcept {
  switch (p.kind) {
    case ParameterKind::Flag:
      return real != 0.0 ? 1 : 0;
    case ParameterKind::Percent: {
      // The library stores single(v x 0.01) and reads back truncate(level x 100 + 0.01).
      const float level = static_cast<float>(real * 0.01);
      // The added 0.01 absorbs the rounding to single. For 29 the level is about 0.28999999, and
      // times 100 it would truncate to 28; with the addition it gives 29.
      return static_cast<int32_t>(static_cast<double>(level) * 100.0 + 0.01);
    }
    case ParameterKind::Decibel: {
      // The library stores single(10^(v x 0.05)) and reads back truncate(20 log10(gain)).
      const float gain = static_cast<float>(std::pow(10.0, real * 0.05));
      // There is no such addition here, so truncation toward zero can lose a step. For 6 the
      // single lies just below 10^0.3, the logarithm gives about 5.9999998 and the result is 5.
      return static_cast<int32_t>(20.0 * std::log10(static_cast<double>(gain)));
    }
    case ParameterKind::Choice:
    case ParameterKind::Integer:
      // Truncates rather than rounds: 2.7 gives 2.
      return static_cast<int32_t>(real);
  }
  return 0;
}

// A default such as -6.02 has no exact integer host value, so the answer for it is false.
bool defaultIsHostValue(const ParameterInfo& p) noexcept {
  // The output mode's fresh mask reads back as speakers, but choosing speakers renders differently.
  return isWhole(p.builtInDefault) && p.id != ORLA_PARAM_OUTPUT_MODE;
}

const char* kindName(ParameterKind kind) noexcept {
  switch (kind) {
    case ParameterKind::Flag: return "flag";
    case ParameterKind::Percent: return "percent";
    case ParameterKind::Decibel: return "decibel";
    case ParameterKind::Choice: return "choice";
    // Leaves the switch for the shared return, which also serves a value outside the enumeration.
    case ParameterKind::Integer: break;
  }
  return "integer";
}

std::string renderingText(uint32_t actsIn) {
  // Unknown bits are dropped first, since they would defeat the equality tests below.
  actsIn &= kEveryRendering;
  if (actsIn == kEveryRendering) return "everywhere";
  if (actsIn == kSurroundNetwork) return "surround network";
  std::string text;
  for (const auto& [bit, name] : {std::pair<uint32_t, const char*>{kStereoPath, "stereo path"},
                                  {kSurroundToStereo, "surround network to stereo"},
                                  {kSurroundToSix, "six-channel output"}}) {
    if ((actsIn & bit) == 0) continue;
    // Joins the names in table order: the stereo path and six-channel bits give "stereo path and
    // six-channel output".
    if (!text.empty()) text += " and ";
    text += name;
  }
  return text.empty() ? "nowhere" : text;
}

}  // namespace orla
