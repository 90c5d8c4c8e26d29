// Writes the bundle's Turtle data from the plugin tables: manifest.ttl, one <plugin>.ttl per plugin,
// presets.ttl with the support library's presets for every plugin they suit, and project.ttl.
//   orla_lv2_ttl BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orla/presets.h"
#include "orla/sample_rates.h"
#include "plugin_table.h"

namespace {

using namespace orla_lv2;

// Shared by the plugin, preset and project documents; manifest_ttl writes its own shorter list. A
// prefix used in one of those three documents has to be declared here, or a Turtle parser rejects
// the document.
const char* kPrefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The project's license (the LICENSE file), that of the LV2 stack itself. Maintainer and license belong to
// the project (project.ttl), which every plugin names; the plugins state the license as well.
const char* kLicense = "<http://opensource.org/licenses/isc>";
// A bare URI, unlike kLicense, which carries its angle brackets: each use has to add them.
const char* kProject = "urn:orla:project";

// The subject here has to be the same URI that plugin_ttl writes after lv2:project, since that is
// the only link between a plugin and its maintainer.
std::string project_ttl() {
  std::string t = kPrefixes;
  t += "<" + std::string(kProject) + ">\n    a doap:Project ;\n";
  t += "    doap:name \"ORLA\" ;\n";
  t += "    doap:shortdesc \"Surround-sound virtualizer: 5.1 and 7.1 to stereo for headphones or loudspeakers\" ;\n";
  t += std::string("    doap:license ") + kLicense + " ;\n";
  t += "    doap:maintainer [\n        a foaf:Organization ;\n        foaf:name \"ORLA developers\" ;\n"
       "        foaf:mbox <mailto:dev@orla.invalid>\n    ] .\n";
  return t;
}

// One version serves all plugins of a run; main fills it from the command line.
struct Version {
  int minor = 0;
  int micro = 0;
};

// A number as Turtle reads it back to the same float: "-6.02059984", "60".
std::string number(double v) {
  char text[32];
  // Nine significant digits are enough to restore any float exactly, so the value is narrowed to
  // float first: 0.1 becomes "0.100000001". %g also drops trailing zeros and the point, so 60
  // comes out as "60"; decimal() puts the point back where it is needed.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(v)));
  return text;
}

// A Turtle string literal.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    // A quote or backslash gets a backslash before it, so that it cannot end the literal or start
    // an escape. Other characters are copied as they are, so text has to be non-null and free of
    // line breaks, which this short form of literal does not allow.
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

// Any count other than 8 or 6 is described as stereo. A new layout needs a case here and in
// groupName, or class and label disagree.
const char* groupClass(uint32_t channels) {
  return channels == 8 ? "pg:SevenPointOneGroup" : channels == 6 ? "pg:FivePointOneGroup" : "pg:StereoGroup";
}

const char* groupName(uint32_t channels) { return channels == 8 ? "7.1" : channels == 6 ? "5.1" : "Stereo"; }

// The input and output port groups of p.
std::string port_groups_ttl(const PluginInfo& p) {
  const std::string uri = p.uri;
  std::string t = "<" + uri + "#in>\n    a " + groupClass(p.inputs) + " , pg:InputGroup ;\n";
  t += "    lv2:symbol \"in\" ;\n    lv2:name " + quoted((std::string(groupName(p.inputs)) + " input").c_str()) +
       " .\n\n";
  t += "<" + uri + "#out>\n    a " + groupClass(p.outputs) + " , pg:OutputGroup ;\n";
  t += "    lv2:symbol \"out\" ;\n    lv2:name " +
       quoted((std::string(groupName(p.outputs)) + " output").c_str()) + " ;\n";
  t += "    pg:source <" + uri + "#in> .\n\n";
  return t;
}

// The plugin's own statements, up to its ports.
std::string plugin_head_ttl(const PluginInfo& p, const Version& version) {
  const std::string uri = p.uri;
  std::string t = "<" + uri + ">\n    a lv2:Plugin , lv2:SpatialPlugin ;\n";
  t += "    doap:name " + quoted(p.name) + " ;\n";
  t += "    rdfs:comment " + quoted(p.comment) + " ;\n";
  t += std::string("    doap:license ") + kLicense + " ;\n";
  t += "    lv2:project <" + std::string(kProject) + "> ;\n";
  t += "    lv2:minorVersion " + std::to_string(version.minor) + " ;\n";
  t += "    lv2:microVersion " + std::to_string(version.micro) + " ;\n";
  t += "    lv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n";
  t += "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
  t += "    pg:mainInput <" + uri + "#in> ;\n    pg:mainOutput <" + uri + "#out> ;\n";
  return t;
}

// Each port below is the inside of its "[ ... ]", from its first statement to its closing bracket.

// The audio ports, inputs then outputs, from index 0.
void add_audio_ports(const PluginInfo& p, std::vector<std::string>& ports) {
  const std::string uri = p.uri;
  for (int direction = 0; direction < 2; ++direction) {
    const uint32_t count = direction == 0 ? p.inputs : p.outputs;
    const AudioPort* channels = channelsFor(count);
    for (uint32_t ch = 0; ch < count; ++ch) {
      std::string t = direction == 0 ? "        a lv2:InputPort , lv2:AudioPort ;\n"
                                     : "        a lv2:OutputPort , lv2:AudioPort ;\n";
      t += "        lv2:index " + std::to_string(ports.size()) + " ;\n";
      t += "        lv2:symbol \"" + std::string(direction == 0 ? "in_" : "out_") + channels[ch].symbol + "\" ;\n";
      t += "        lv2:name " +
           quoted((std::string(channels[ch].name) + (direction == 0 ? " in" : " out")).c_str()) + " ;\n";
      t += "        pg:group <" + uri + (direction == 0 ? "#in" : "#out") + "> ;\n";
      t += "        lv2:designation pg:" + std::string(channels[ch].designation) + "\n    ]";
      ports.push_back(t);
    }
  }
}

std::string control_port_ttl(const PluginInfo& p, const ControlPort& port, size_t index) {
  std::string t = "        a lv2:InputPort , lv2:ControlPort ;\n";
  t += "        lv2:index " + std::to_string(index) + " ;\n";
  t += "        lv2:symbol \"" + std::string(port.symbol) + "\" ;\n";
  t += "        lv2:name " + quoted(port.name) + " ;\n";
  t += "        rdfs:comment " + quoted(port.comment) + " ;\n";
  if (p.processingIsBypass && port.parameter == ORLA_PARAM_PROCESSING_ENABLE) {
    t += "        lv2:designation lv2:enabled ;\n";
  }
  t += "        lv2:default " + number(port.defaultValue) + " ;\n";
  t += "        lv2:minimum " + std::to_string(port.minimum) + " ;\n";
  t += "        lv2:maximum " + std::to_string(port.maximum) + " ;\n";
  const std::string optional = port.optional ? "lv2:connectionOptional , " : "";
  switch (port.kind) {
    case orla::ParameterKind::Flag:
      t += "        lv2:portProperty " + optional + "lv2:integer , lv2:toggled\n";
      break;
    case orla::ParameterKind::Decibel:
      // Whole decibels, but not lv2:integer: the default is the library's own gain (-6.02 dB), which a
      // host must not round.
      t += "        pprops:rangeSteps " + std::to_string(port.maximum - port.minimum + 1) + " ;\n";
      if (port.optional) t += "        lv2:portProperty lv2:connectionOptional ;\n";
      t += "        units:unit units:db\n";
      break;
    case orla::ParameterKind::Percent:
      t += "        lv2:portProperty " + optional + "lv2:integer ;\n        units:unit units:pc\n";
      break;
    case orla::ParameterKind::Choice:
    case orla::ParameterKind::Integer:
      t += "        lv2:portProperty " + optional + "lv2:integer , lv2:enumeration ;\n        lv2:scalePoint ";
      for (uint32_t s = 0; s < port.pointCount; ++s) {
        t += s == 0 ? "[\n" : " , [\n";
        t += "            rdfs:label " + quoted(port.points[s].label) + " ;\n";
        t += "            rdf:value " + std::to_string(port.points[s].value) + "\n        ]";
      }
      t += "\n";
      break;
  }
  t += "    ]";
  return t;
}

std::string latency_port_ttl(size_t index) {
  std::string t = "        a lv2:OutputPort , lv2:ControlPort ;\n";
  t += "        lv2:index " + std::to_string(index) + " ;\n";
  t += "        lv2:symbol \"" + std::string(kLatencySymbol) + "\" ;\n";
  t += "        lv2:name \"Latency\" ;\n";
  t += "        rdfs:comment \"Frames by which the output lags the input (below 25.6 kHz, where the library "
       "resamples)\" ;\n";
  t += "        lv2:designation lv2:latency ;\n";
  t += "        lv2:minimum 0 ;\n";
  t += "        lv2:maximum " + std::to_string(orla::kMaxLatencyFrames) + " ;\n";
  t += "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n";
  t += "        units:unit units:frame\n    ]";
  return t;
}

// One plugin's data: its port groups, itself, then its ports in index order (audio, controls, latency).
std::string plugin_ttl(const PluginInfo& p, const Version& version) {
  std::string t = kPrefixes;
  t += port_groups_ttl(p);
  t += plugin_head_ttl(p, version);
  std::vector<std::string> ports;
  add_audio_ports(p, ports);
  for (uint32_t c = 0; c < p.controlCount; ++c) ports.push_back(control_port_ttl(p, p.controls[c], ports.size()));
  ports.push_back(latency_port_ttl(ports.size()));
  t += "    lv2:port ";
  for (size_t i = 0; i < ports.size(); ++i) t += (i == 0 ? "[\n" : " , [\n") + ports[i];
  t += " .\n";
  return t;
}

// The control of p for parameter id, or nullptr.
const ControlPort* controlFor(const PluginInfo& p, uint32_t id) {
  for (uint32_t c = 0; c < p.controlCount; ++c)
    if (p.controls[c].parameter == id) return &p.controls[c];
  return nullptr;
}

// A preset suits a plugin that has a control for at least one of its values and offers the output it asks
// for (a preset for headphones does not suit the six-channel plugin).
bool suits(const orla::Preset& preset, const PluginInfo& p) {
  bool any = false;
  for (uint32_t i = 0; i < preset.valueCount; ++i) {
    const ControlPort* port = controlFor(p, preset.values[i].parameter);
    // The output mode can veto: a missing control or a value outside its range rejects the preset
    // at once, even if earlier values matched. With a control from 0 to 1, a preset asking for 2
    // is refused. Other values without a control are merely ignored.
    if (preset.values[i].parameter == ORLA_PARAM_OUTPUT_MODE &&
        (port == nullptr || preset.values[i].value > port->maximum || preset.values[i].value < port->minimum)) {
      return false;
    }
    any = any || port != nullptr;
  }
  // Still false for a preset without values.
  return any;
}

// A preset value as a decimal ("-9.0"), which hosts read back as a float like a control port's own value.
std::string decimal(double v) {
  std::string text = number(v);
  // A bare -9 is an integer in Turtle, so it becomes "-9.0". Text that already has a point or an
  // exponent, such as "1e-05", is left alone.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The manifest and presets.ttl both take the URI from here, so that they speak of the same preset.
// The name goes in unescaped and has to consist of characters a URI allows; changing it changes
// the preset's identity.
std::string presetUri(const PluginInfo& p, const orla::Preset& preset) {
  return std::string(p.uri) + "#preset-" + preset.name;
}

// A preset starts from the library's defaults, as the command's --preset does: it sets every control to its
// default or to the preset's value. It leaves alone the switches that are no sound setting (the bypass, the
// safety limiter) and the output unless it asks for one.
std::string preset_ttl(const PluginInfo& p, const orla::Preset& preset) {
  std::string t = "<" + presetUri(p, preset) + ">\n    a pset:Preset ;\n";
  t += "    lv2:appliesTo <" + std::string(p.uri) + "> ;\n";
  t += "    rdfs:label " + quoted(preset.displayName) + " ;\n";
  t += "    rdfs:comment " + quoted(preset.reason) + " ;\n";
  t += "    lv2:port ";
  bool first = true;
  for (uint32_t c = 0; c < p.controlCount; ++c) {
    const ControlPort& port = p.controls[c];
    if (port.parameter == kNoParameter || port.parameter == ORLA_PARAM_PROCESSING_ENABLE) continue;
    double value = port.defaultValue;
    // Records that the preset gave a value, which the number alone cannot show when it equals the
    // default. If a preset lists a parameter twice, the later value wins.
    bool named = false;
    for (uint32_t i = 0; i < preset.valueCount; ++i) {
      if (preset.values[i].parameter == port.parameter) {
        value = preset.values[i].value;
        named = true;
      }
    }
    // Without an entry for the output, loading the preset leaves the host's current setting in
    // place.
    if (port.parameter == ORLA_PARAM_OUTPUT_MODE && !named) continue;
    t += first ? "[\n" : " , [\n";
    first = false;
    t += "        lv2:symbol \"" + std::string(port.symbol) + "\" ;\n";
    t += "        pset:value " + decimal(value) + "\n    ]";
  }
  return t + " .\n\n";
}

std::string presets_ttl() {
  std::string t = kPrefixes;
  for (const PluginInfo& p : kPlugins) {
    for (uint32_t i = 0; i < orla::presetCount(); ++i) {
      const orla::Preset& preset = orla::presetTable()[i];
      // The same test as in manifest_ttl. The two have to agree, or the manifest would announce
      // presets that presets.ttl does not describe.
      if (suits(preset, p)) t += preset_ttl(p, preset);
    }
  }
  return t;
}

// Hosts read the manifest first and follow its seeAlso links for the rest. The binary and the
// linked files are relative references, resolved against the bundle, so binary has to be valid
// inside a URI as it stands.
std::string manifest_ttl(const std::string& binary) {
  std::string t =
      "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
  for (const PluginInfo& p : kPlugins) {
    t += "<" + std::string(p.uri) + ">\n    a lv2:Plugin ;\n";
    t += "    lv2:binary <" + binary + "> ;\n";
    // These names have to match the paths main writes to.
    t += "    rdfs:seeAlso <" + std::string(p.fileStem) + ".ttl> , <project.ttl> .\n\n";
  }
  for (const PluginInfo& p : kPlugins) {
    for (uint32_t i = 0; i < orla::presetCount(); ++i) {
      const orla::Preset& preset = orla::presetTable()[i];
      if (!suits(preset, p)) continue;
      t += "<" + presetUri(p, preset) + ">\n    a pset:Preset ;\n";
      t += "    lv2:appliesTo <" + std::string(p.uri) + "> ;\n";
      t += "    rdfs:seeAlso <presets.ttl> .\n\n";
    }
  }
  return t;
}

bool write(const std::string& path, const std::string& text) {
  // Binary mode keeps the line ends as they are on every platform.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that it runs even after a short write. Its result counts too, since
  // buffered data may reach the disk only at that point.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Exits with 2 on wrong usage, 1 if a file could not be written and 0 otherwise. BUNDLE_DIR has to
// exist already, because fopen creates no directories.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Version version;
  version.minor = std::atoi(argv[3]);
  version.micro = std::atoi(argv[4]);
  bool ok = write(dir + "/manifest.ttl", manifest_ttl(argv[2]));
  // The call to write stands left of &&, so the remaining files are still attempted after a
  // failure, while ok stays false.
  for (const PluginInfo& p : kPlugins) ok = write(dir + "/" + p.fileStem + ".ttl", plugin_ttl(p, version)) && ok;
  ok = write(dir + "/presets.ttl", presets_ttl()) && ok;
  ok = write(dir + "/project.ttl", project_ttl()) && ok;
  return ok ? 0 : 1;
}
