#include "pipewire_eq.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "errors.h"

namespace orla_cli {
namespace {

const char* label(orla::support::CorrectionKind kind) {
  using K = orla::support::CorrectionKind;
  switch (kind) {
    case K::Peaking: return "bq_peaking";
    case K::LowShelf: return "bq_lowshelf";
    case K::HighShelf: return "bq_highshelf";
    case K::LowPass: return "bq_lowpass";
    case K::HighPass: return "bq_highpass";
    case K::Notch: return "bq_notch";
  }
  return "bq_peaking";
}

bool takesGain(orla::support::CorrectionKind kind) {
  using K = orla::support::CorrectionKind;
  return kind == K::Peaking || kind == K::LowShelf || kind == K::HighShelf;
}

// The Q of a shelf: as written, or the one its slope gives at its gain.
double qOf(const orla::support::CorrectionFilter& f) {
  if (f.slope <= 0.0) return f.q;
  const double A = std::pow(10.0, f.gainDb / 40.0);
  return 1.0 / std::sqrt((A + 1.0 / A) * (1.0 / f.slope - 1.0) + 2.0);
}

// PipeWire's low- and high-pass nodes take a resonance in dB, not a Q: r dB is the cookbook section of
// Q = 1 / d with d^2 = (4 - sqrt(16 - 16 / g^2)) / 2 and g = 10^(r / 20), so 0 dB is Q 0.7071 and no
// resonance gives less. The resonance of a Q at or above 0.7071, and 0 dB below.
double resonanceDb(double q) {
  const double d2 = 1.0 / (q * q);
  if (d2 >= 2.0) return 0.0;
  const double u = 1.0 - d2 / 2.0;
  return 10.0 * std::log10(1.0 / (1.0 - u * u));
}

bool isPass(orla::support::CorrectionKind kind) {
  return kind == orla::support::CorrectionKind::LowPass || kind == orla::support::CorrectionKind::HighPass;
}

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string indentOf(const std::string& line) { return line.substr(0, line.find_first_not_of(" \t")); }

std::string trimmed(const std::string& line) {
  const size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return line.substr(b, line.find_last_not_of(" \t\r") - b + 1);
}

// The quoted port names of an `outputs = [ ... ]` line.
std::vector<std::string> quotedNames(const std::string& line) {
  std::vector<std::string> names;
  for (size_t a = line.find('"'); a != std::string::npos; a = line.find('"', a + 1)) {
    const size_t b = line.find('"', a + 1);
    if (b == std::string::npos) break;
    names.push_back(line.substr(a + 1, b - a - 1));
    a = b;
  }
  return names;
}

// A node name for channel k of the chain: eq_<k>_<step>.
std::string nodeName(size_t channel, const std::string& step) { return "eq_" + std::to_string(channel) + "_" + step; }

}  // namespace

std::string withCorrection(const std::string& example, const orla::support::CorrectionSettings& correction,
                           std::vector<std::string>* approximated) {
  constexpr double kSlopeOneQ = 0.7071067811865476;
  constexpr double kClose = 1e-3;  // a Q written as 0.7071 or 0.707 is the one of slope 1
  std::vector<const orla::support::CorrectionFilter*> filters;
  for (const auto& f : correction.filters) {
    if (!f.on) continue;
    filters.push_back(&f);
    if (!approximated) continue;
    const bool shelf = f.kind == orla::support::CorrectionKind::LowShelf ||
                       f.kind == orla::support::CorrectionKind::HighShelf;
    if (shelf && std::fabs(qOf(f) - kSlopeOneQ) > kClose)
      approximated->push_back(f.text + " (line " + std::to_string(f.line) +
                              "): PipeWire's shelves have a slope of 1 (Q 0.7071); it runs at that slope");
    if (isPass(f.kind) && f.q < kSlopeOneQ - kClose)
      approximated->push_back(f.text + " (line " + std::to_string(f.line) +
                              "): PipeWire's low- and high-pass take no Q below 0.7071; it runs at 0.7071");
  }
  const bool preamp = correction.preampDb != 0.0;

  // First the outputs of each graph, in order: the chains need their count where the nodes are listed.
  std::vector<std::vector<std::string>> graphOutputs;
  {
    std::istringstream in(example);
    for (std::string line; std::getline(in, line);)
      if (trimmed(line).rfind("outputs", 0) == 0) graphOutputs.push_back(quotedNames(line));
  }

  std::string out;
  std::istringstream in(example);
  size_t graph = 0;
  std::string nodesIndent;
  bool inNodes = false;
  for (std::string line; std::getline(in, line);) {
    const std::string t = trimmed(line);
    if (t.rfind("nodes", 0) == 0 && t.find('[') != std::string::npos) {
      inNodes = true;
      nodesIndent = indentOf(line);
    } else if (inNodes && t == "]" && indentOf(line) == nodesIndent) {
      inNodes = false;
      if (graph >= graphOutputs.size()) throw Failure("the device's filter graph has no outputs line");
      const std::string pad = nodesIndent + "    ";
      std::string source = correction.source;  // a comment line: no control character may end it early
      for (char& ch : source)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
      out += pad + "# the headphone correction " + source + ", one chain per output channel\n";
      for (size_t k = 0; k < graphOutputs[graph].size(); ++k) {
        if (preamp)
          out += pad + "{ type = builtin name = " + nodeName(k, "preamp") +
                 " label = bq_highshelf control = { \"Freq\" = 0 \"Gain\" = " + number(correction.preampDb) + " } }\n";
        for (size_t i = 0; i < filters.size(); ++i) {
          const auto& f = *filters[i];
          out += pad + "{ type = builtin name = " + nodeName(k, std::to_string(i + 1)) + " label = " + label(f.kind) +
                 " control = { \"Freq\" = " + number(f.frequency) +
                 " \"Q\" = " + number(isPass(f.kind) ? resonanceDb(f.q) : qOf(f)) +
                 (takesGain(f.kind) ? " \"Gain\" = " + number(f.gainDb) : std::string()) + " } }    # line " +
                 std::to_string(f.line) + "\n";
        }
      }
    } else if (t.rfind("outputs", 0) == 0 && graph < graphOutputs.size()) {
      const std::vector<std::string>& ports = graphOutputs[graph++];
      const std::string pad = indentOf(line);
      std::vector<std::string> ends;
      out += pad + "links = [\n";
      for (size_t k = 0; k < ports.size(); ++k) {
        std::vector<std::pair<std::string, std::string>> steps;  // (input port, output port) in order
        if (preamp) steps.emplace_back(nodeName(k, "preamp") + ":In", nodeName(k, "preamp") + ":Out");
        for (size_t i = 0; i < filters.size(); ++i)
          steps.emplace_back(nodeName(k, std::to_string(i + 1)) + ":In", nodeName(k, std::to_string(i + 1)) + ":Out");
        std::string from = ports[k];
        for (const auto& [input, output] : steps) {
          out += pad + "    { output = \"" + from + "\" input = \"" + input + "\" }\n";
          from = output;
        }
        ends.push_back(from);
      }
      out += pad + "]\n" + pad + "outputs = [";
      for (const std::string& e : ends) out += " \"" + e + "\"";
      out += " ]\n";
      continue;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace orla_cli
