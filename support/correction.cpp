// Headphone correction: the parametric text format, the cookbook designs and a double-precision runner.
#include "orla/correction.h"

#include "portable_math.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

namespace orla::support {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kNotchQ = 30.0;
constexpr double kSlopePerDb = 1.0 / 12.0;  // a shelf slope of 12 dB per octave is the cookbook's S = 1
constexpr double kGainLimitDb = 60.0;
constexpr double kSlopeLimit = 2.0;
constexpr size_t kFileLimit = 1u << 20;
constexpr double kFlushBelow = 1e-200;  // decayed state words set to zero before they turn subnormal

struct KindName {
  const char* name;
  CorrectionKind kind;
  bool fixedQ;  // LP and HP: a Q is not written
};

constexpr KindName kKinds[] = {
    {"PK", CorrectionKind::Peaking, false},   {"PEQ", CorrectionKind::Peaking, false},
    {"LS", CorrectionKind::LowShelf, false},  {"LSC", CorrectionKind::LowShelf, false},
    {"HS", CorrectionKind::HighShelf, false}, {"HSC", CorrectionKind::HighShelf, false},
    {"LP", CorrectionKind::LowPass, true},    {"LPQ", CorrectionKind::LowPass, false},
    {"HP", CorrectionKind::HighPass, true},   {"HPQ", CorrectionKind::HighPass, false},
    {"NO", CorrectionKind::Notch, false},
};

const char* kindName(CorrectionKind kind) {
  switch (kind) {
    case CorrectionKind::Peaking: return "peaking";
    case CorrectionKind::LowShelf: return "low shelf";
    case CorrectionKind::HighShelf: return "high shelf";
    case CorrectionKind::LowPass: return "low-pass";
    case CorrectionKind::HighPass: return "high-pass";
    case CorrectionKind::Notch: return "notch";
  }
  return "filter";
}

bool isShelf(CorrectionKind k) { return k == CorrectionKind::LowShelf || k == CorrectionKind::HighShelf; }
bool hasGain(CorrectionKind k) { return k == CorrectionKind::Peaking || isShelf(k); }

// The cookbook's (A + 1/A)(1/S - 1) + 2 of a shelf given by its slope S: the square of its 1/Q, which
// must be positive. It holds at any rate, so a slope too steep for its gain is refused as the file is read.
double shelfRadicand(double gainDb, double slope) {
  const double A = portable::powerOfTen(gainDb / 40.0);
  return (A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the decimal number at the start of word, 0 when there is none.
size_t decimalPrefix(const std::string& word) {
  size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
  size_t digits = 0;
  while (i < word.size() && isDigit(word[i])) ++i, ++digits;
  if (i < word.size() && word[i] == '.') {
    ++i;
    while (i < word.size() && isDigit(word[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    size_t j = i + 1;
    if (j < word.size() && (word[j] == '+' || word[j] == '-')) ++j;
    if (j < word.size() && isDigit(word[j])) {
      while (j < word.size() && isDigit(word[j])) ++j;
      i = j;
    }
  }
  return i;
}

class LineReader {
 public:
  LineReader(const std::string& source, unsigned line, const std::string& rest) : source_(source), line_(line) {
    std::istringstream in(rest);
    tokens_.assign(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw CorrectionError(source_ + ":" + std::to_string(line_) + ": " + what);
  }
  bool done() const { return next_ >= tokens_.size(); }
  const std::string& peek() const { return tokens_[next_]; }
  std::string take(const char* expected) {
    if (done()) fail(std::string("expected ") + expected + " at the end of the line");
    return tokens_[next_++];
  }

  // A number, with the unit after it (attached, as in "12dB", or as the next word) when units is given;
  // the unit's factor multiplies the value.
  double number(const char* what, std::initializer_list<std::pair<const char*, double>> units = {}) {
    const std::string word = take(what);
    // The number is the word's longest decimal prefix ([+-] digits [. digits] [e [+-] digits]), found here
    // and not by the stream: some C++ libraries' streams take hex digits into a number too, and would
    // read "6dB" whole and fail. It is read in the classic locale, not by strtod: the format's decimal
    // point is a point whatever the numeric locale of the program reading it (a host or a Python session
    // set to one with a decimal comma).
    const size_t length = decimalPrefix(word);
    std::istringstream in(word.substr(0, length));
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    if (length == 0 || in.fail() || !std::isfinite(value)) {
      fail(std::string("expected ") + what + " as a number, found \"" + word + "\"");
    }
    const char* end = word.c_str() + length;
    if (units.size() == 0) {
      if (*end != '\0') fail(std::string("expected ") + what + " as a number, found \"" + word + "\"");
      return value;
    }
    std::string unit = upper(end);
    if (unit.empty()) unit = upper(take((std::string("the unit of ") + what).c_str()));
    for (const auto& u : units) {
      if (unit == upper(u.first)) return value * u.second;
    }
    std::string names;
    for (const auto& u : units) names += std::string(names.empty() ? "" : " or ") + u.first;
    fail(std::string("expected ") + names + " after " + what + ", found \"" + unit + "\"");
  }

 private:
  const std::string& source_;
  unsigned line_;
  std::vector<std::string> tokens_;
  size_t next_ = 0;
};

CorrectionFilter parseFilter(LineReader& r, unsigned line, const std::string& text) {
  CorrectionFilter f;
  f.line = line;
  f.text = text;
  const std::string state = upper(r.take("ON or OFF"));
  if (state == "ON") {
    f.on = true;
  } else if (state == "OFF") {
    f.on = false;
  } else {
    r.fail("expected ON or OFF, found \"" + state + "\"");
  }
  const std::string kind = upper(r.take("a filter kind"));
  const KindName* k = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const KindName& n) { return kind == n.name; });
  if (k == std::end(kKinds)) {
    r.fail("expected a filter kind (PK, PEQ, LS, LSC, HS, HSC, LP, LPQ, HP, HPQ or NO), found \"" + kind + "\"");
  }
  f.kind = k->kind;
  f.q = k->kind == CorrectionKind::Notch ? kNotchQ : kButterworthQ;
  // A shelf's slope stands right after its kind: "LSC 6dB", "HS 12 dB".
  if (isShelf(f.kind) && !r.done() && (std::isdigit(static_cast<unsigned char>(r.peek()[0])) || r.peek()[0] == '.')) {
    f.slope = r.number("the shelf's slope", {{"dB", kSlopePerDb}});
  }
  bool haveFc = false, haveGain = false, haveQ = false;
  while (!r.done()) {
    const std::string key = upper(r.take("a field"));
    if (key == "FC") {
      if (haveFc) r.fail("Fc is given twice");
      f.frequency = r.number("Fc", {{"Hz", 1.0}, {"kHz", 1000.0}});
      haveFc = true;
    } else if (key == "GAIN") {
      if (!hasGain(f.kind)) r.fail(std::string("a ") + kindName(f.kind) + " filter takes no Gain");
      if (haveGain) r.fail("Gain is given twice");
      f.gainDb = r.number("Gain", {{"dB", 1.0}});
      haveGain = true;
    } else if (key == "Q") {
      if (k->fixedQ) r.fail(std::string(k->name) + " takes no Q (write " + k->name + "Q for one)");
      if (haveQ) r.fail("Q is given twice");
      if (f.slope > 0.0) r.fail("a shelf takes a slope or a Q, not both");
      f.q = r.number("Q");
      haveQ = true;
    } else {
      r.fail("expected Fc, Gain or Q, found \"" + key + "\"");
    }
  }
  if (!haveFc) r.fail("expected Fc (\"Fc 1000 Hz\")");
  if (hasGain(f.kind) && !haveGain) r.fail(std::string("a ") + kindName(f.kind) + " filter needs Gain (\"Gain -3 dB\")");
  if (f.kind == CorrectionKind::Peaking && !haveQ) r.fail("a peaking filter needs Q (\"Q 0.7\")");
  if (!k->fixedQ && f.kind != CorrectionKind::Peaking && f.kind != CorrectionKind::Notch && !isShelf(f.kind) &&
      !haveQ) {
    r.fail(std::string(k->name) + " needs Q (\"Q 0.7\")");
  }
  if (isShelf(f.kind) && !haveQ && f.slope == 0.0) f.slope = 1.0;
  if (!(f.frequency > 0.0)) r.fail("expected Fc above 0 Hz");
  if (!(f.q > 0.0)) r.fail("expected Q above 0");
  if (!(std::fabs(f.gainDb) <= kGainLimitDb)) r.fail("expected Gain within -60 to 60 dB");
  if (isShelf(f.kind) && !haveQ && !(f.slope > 0.0 && f.slope <= kSlopeLimit)) {
    r.fail("expected a shelf slope above 0 and at most 24 dB");
  }
  if (isShelf(f.kind) && !haveQ && !(shelfRadicand(f.gainDb, f.slope) > 0.0)) {
    r.fail("the shelf's slope is too steep for its gain (a gentler slope or a smaller gain)");
  }
  return f;
}

std::string hertz(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g Hz", value);
  return text;
}

}  // namespace

CorrectionSettings parseCorrection(std::string_view text, const std::string& source) {
  CorrectionSettings settings;
  settings.source = source;
  unsigned line = 0;
  size_t pos = 0;
  bool anyLine = false;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    if (line == 1 && raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    const std::string l = trim(raw);
    if (l.empty() || l[0] == '#') continue;
    const size_t colon = l.find(':');
    const std::string command = upper(trim(std::string_view(l).substr(0, colon == std::string::npos ? 0 : colon)));
    const std::string rest = colon == std::string::npos ? std::string() : l.substr(colon + 1);
    LineReader r(source, line, rest);
    anyLine = true;
    if (command == "PREAMP") {
      settings.preampDb += r.number("the preamp", {{"dB", 1.0}});
      if (!r.done()) r.fail("expected nothing after the preamp's dB, found \"" + r.peek() + "\"");
      if (!(std::fabs(settings.preampDb) <= kGainLimitDb)) r.fail("expected a preamp within -60 to 60 dB");
      continue;
    }
    bool isFilter = command.compare(0, 6, "FILTER") == 0;
    if (isFilter) {
      const std::string number = trim(std::string_view(command).substr(6));
      isFilter = std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    }
    if (!isFilter) {
      r.fail("expected \"Preamp: -6 dB\" or \"Filter N: ON PK Fc 100 Hz Gain -3 dB Q 0.7\", found \"" + l + "\"");
    }
    settings.filters.push_back(parseFilter(r, line, l));
  }
  // An empty download or a file of comments would "correct" nothing while the summary says it did.
  if (!anyLine) throw CorrectionError(source + ": holds no Preamp or Filter line (it is empty, or only comments)");
  return settings;
}

CorrectionSettings readCorrectionFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CorrectionError(path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw CorrectionError(path + ": not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > kFileLimit) throw CorrectionError(path + ": larger than 1 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CorrectionError(path + ": cannot be opened");
  std::string text;
  text.resize(kFileLimit + 1);
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw CorrectionError(path + ": cannot be read");
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kFileLimit) throw CorrectionError(path + ": larger than 1 MiB");
  if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0)  // as Windows editors save "Unicode"
    throw CorrectionError(path + ": UTF-16 text, which is not read; save it as UTF-8 or plain text");
  if (text.find('\0') != std::string::npos) throw CorrectionError(path + ": not a text file");
  return parseCorrection(text, path);
}

CorrectionCoefficients designCorrection(const CorrectionSettings& settings, double sampleRate) {
  if (!(sampleRate > 0.0 && std::isfinite(sampleRate))) {
    throw CorrectionError(settings.source + ": no design at a sample rate of " + hertz(sampleRate));
  }
  CorrectionCoefficients c;
  c.sampleRate = sampleRate;
  c.preamp = portable::powerOfTen(settings.preampDb / 20.0);
  for (const CorrectionFilter& f : settings.filters) {
    if (!f.on) continue;
    const std::string where = settings.source + ":" + std::to_string(f.line);
    const double A = portable::powerOfTen(f.gainDb / 40.0);
    if (f.frequency >= 0.5 * sampleRate) {
      if (f.kind == CorrectionKind::HighPass) {
        throw CorrectionError(where + ": a high-pass at " + hertz(f.frequency) + " removes everything a rate of " +
                              hertz(sampleRate) + " carries");
      }
      const std::string written = f.text + " (line " + std::to_string(f.line) + ")";
      if (f.kind == CorrectionKind::LowShelf) {
        c.preamp *= A * A;
        char gain[32];
        std::snprintf(gain, sizeof gain, "%+.2f dB", f.gainDb);
        c.leftOut.push_back(written + " lies at or above half the sample rate, where it is a plain gain of " +
                            gain + ", and runs as one");
      } else {
        c.leftOut.push_back(written + " lies at or above half the sample rate and is left out");
      }
      continue;
    }
    const double w0 = 2.0 * kPi * f.frequency / sampleRate;
    // The design's own sine and cosine: the same coefficients from every C library (see portable_math.h).
    double sw, cw;
    portable::sineCosine(w0, sw, cw);
    double alpha = sw / (2.0 * f.q);
    if (isShelf(f.kind) && f.slope > 0.0) {
      const double radicand = shelfRadicand(f.gainDb, f.slope);
      if (!(radicand > 0.0)) throw CorrectionError(where + ": the shelf's slope is too steep for its gain");
      alpha = sw / 2.0 * std::sqrt(radicand);
    }
    const double rootA2alpha = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (f.kind) {
      case CorrectionKind::Peaking:
        b0 = 1.0 + alpha * A; b1 = -2.0 * cw; b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A; a1 = -2.0 * cw; a2 = 1.0 - alpha / A;
        break;
      case CorrectionKind::LowShelf:
        b0 = A * ((A + 1.0) - (A - 1.0) * cw + rootA2alpha);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
        b2 = A * ((A + 1.0) - (A - 1.0) * cw - rootA2alpha);
        a0 = (A + 1.0) + (A - 1.0) * cw + rootA2alpha;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
        a2 = (A + 1.0) + (A - 1.0) * cw - rootA2alpha;
        break;
      case CorrectionKind::HighShelf:
        b0 = A * ((A + 1.0) + (A - 1.0) * cw + rootA2alpha);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        b2 = A * ((A + 1.0) + (A - 1.0) * cw - rootA2alpha);
        a0 = (A + 1.0) - (A - 1.0) * cw + rootA2alpha;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        a2 = (A + 1.0) - (A - 1.0) * cw - rootA2alpha;
        break;
      case CorrectionKind::LowPass:
        b0 = (1.0 - cw) / 2.0; b1 = 1.0 - cw; b2 = (1.0 - cw) / 2.0;
        a0 = 1.0 + alpha; a1 = -2.0 * cw; a2 = 1.0 - alpha;
        break;
      case CorrectionKind::HighPass:
        b0 = (1.0 + cw) / 2.0; b1 = -(1.0 + cw); b2 = (1.0 + cw) / 2.0;
        a0 = 1.0 + alpha; a1 = -2.0 * cw; a2 = 1.0 - alpha;
        break;
      case CorrectionKind::Notch:
      default:
        b0 = 1.0; b1 = -2.0 * cw; b2 = 1.0;
        a0 = 1.0 + alpha; a1 = -2.0 * cw; a2 = 1.0 - alpha;
        break;
    }
    const CorrectionSection section{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    for (double k : {section.b0, section.b1, section.b2, section.a1, section.a2})
      if (!std::isfinite(k)) throw CorrectionError(where + ": no section can be designed from it (a Q too small)");
    c.sections.push_back(section);
  }
  return c;
}

std::complex<double> correctionResponse(const CorrectionCoefficients& coefficients, double frequency) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * frequency / coefficients.sampleRate);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = coefficients.preamp;
  for (const CorrectionSection& s : coefficients.sections) {
    h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
  }
  return h;
}

void resetCorrection(const CorrectionCoefficients& coefficients, uint32_t channels, CorrectionState& state) {
  state.channels = channels;
  state.words.assign(coefficients.sections.size() * channels * 2, 0.0);
}

bool runCorrection(const CorrectionCoefficients& coefficients, CorrectionState& state, float* frames,
                   size_t frameCount) noexcept {
  const uint32_t channels = state.channels;
  const size_t sections = coefficients.sections.size();
  const CorrectionSection* sec = coefficients.sections.data();
  double* words = state.words.data();
  bool finite = true;
  for (size_t i = 0; i < frameCount; ++i) {
    float* frame = frames + i * channels;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      double x = static_cast<double>(frame[ch]) * coefficients.preamp;
      for (size_t s = 0; s < sections; ++s) {
        double* w = words + (s * channels + ch) * 2;
        const double y = sec[s].b0 * x + w[0];
        w[0] = sec[s].b1 * x - sec[s].a1 * y + w[1];
        w[1] = sec[s].b2 * x - sec[s].a2 * y;
        x = y;
      }
      const float out = static_cast<float>(x);
      finite &= std::isfinite(out);
      frame[ch] = out;
    }
  }
  const size_t count = state.words.size();
  if (!finite) {
    std::fill(frames, frames + frameCount * channels, 0.0f);
    std::fill(words, words + count, 0.0);
    return false;
  }
  for (size_t k = 0; k < count; ++k) {
    if (std::fabs(words[k]) < kFlushBelow) words[k] = 0.0;
  }
  return true;
}

}  // namespace orla::support
