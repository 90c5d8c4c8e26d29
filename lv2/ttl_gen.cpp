// Writes the bundle's Turtle data from the plugin tables: manifest.ttl and one <plugin>.ttl per plugin.
//   orla_lv2_ttl BUNDLE_DIR BINARY_NAME
#include <cstdio>
#include <string>

#include "plugin_table.h"

namespace {

using namespace orla_lv2;

const char* kPrefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// A Turtle string literal.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

const char* groupClass(uint32_t channels) {
  return channels == 6 ? "pg:FivePointOneGroup" : "pg:StereoGroup";
}

const char* groupName(uint32_t channels) { return channels == 6 ? "5.1" : "Stereo"; }

std::string plugin_ttl(const PluginInfo& p) {
  const std::string uri = p.uri;
  std::string t = kPrefixes;
  t += "<" + uri + "#in>\n    a " + groupClass(p.inputs) + " , pg:InputGroup ;\n";
  t += "    lv2:symbol \"in\" ;\n    lv2:name " + quoted((std::string(groupName(p.inputs)) + " input").c_str()) +
       " .\n\n";
  t += "<" + uri + "#out>\n    a " + groupClass(p.outputs) + " , pg:OutputGroup ;\n";
  t += "    lv2:symbol \"out\" ;\n    lv2:name " +
       quoted((std::string(groupName(p.outputs)) + " output").c_str()) + " ;\n";
  t += "    pg:source <" + uri + "#in> .\n\n";

  t += "<" + uri + ">\n    a lv2:Plugin , lv2:SpatialPlugin ;\n";
  t += "    doap:name " + quoted(p.name) + " ;\n";
  t += "    rdfs:comment " + quoted(p.comment) + " ;\n";
  t += "    lv2:minorVersion 2 ;\n    lv2:microVersion 0 ;\n";
  t += "    lv2:optionalFeature lv2:hardRTCapable , opts:options ;\n";
  t += "    pg:mainInput <" + uri + "#in> ;\n    pg:mainOutput <" + uri + "#out> ;\n";
  t += "    lv2:port ";

  uint32_t index = 0;
  bool first = true;
  auto open = [&]() {
    t += first ? "[\n" : " , [\n";
    first = false;
  };
  for (int direction = 0; direction < 2; ++direction) {
    const uint32_t count = direction == 0 ? p.inputs : p.outputs;
    const AudioPort* channels = channelsFor(count);
    for (uint32_t ch = 0; ch < count; ++ch, ++index) {
      open();
      t += direction == 0 ? "        a lv2:InputPort , lv2:AudioPort ;\n"
                          : "        a lv2:OutputPort , lv2:AudioPort ;\n";
      t += "        lv2:index " + std::to_string(index) + " ;\n";
      t += "        lv2:symbol \"" + std::string(direction == 0 ? "in_" : "out_") + channels[ch].symbol + "\" ;\n";
      t += "        lv2:name " +
           quoted((std::string(channels[ch].name) + (direction == 0 ? " in" : " out")).c_str()) + " ;\n";
      t += "        pg:group <" + uri + (direction == 0 ? "#in" : "#out") + "> ;\n";
      t += "        lv2:designation pg:" + std::string(channels[ch].designation) + "\n    ]";
    }
  }
  for (uint32_t c = 0; c < p.controlCount; ++c, ++index) {
    const ControlPort& port = p.controls[c];
    open();
    t += "        a lv2:InputPort , lv2:ControlPort ;\n";
    t += "        lv2:index " + std::to_string(index) + " ;\n";
    t += "        lv2:symbol \"" + std::string(port.symbol) + "\" ;\n";
    t += "        lv2:name " + quoted(port.name) + " ;\n";
    t += "        rdfs:comment " + quoted(port.comment) + " ;\n";
    t += "        lv2:default " + std::to_string(port.defaultValue) + " ;\n";
    t += "        lv2:minimum " + std::to_string(port.minimum) + " ;\n";
    t += "        lv2:maximum " + std::to_string(port.maximum) + " ;\n";
    switch (port.kind) {
      case orla::ParameterKind::Flag:
        t += "        lv2:portProperty lv2:integer , lv2:toggled\n";
        break;
      case orla::ParameterKind::Decibel:
        t += "        lv2:portProperty lv2:integer ;\n        units:unit units:db\n";
        break;
      case orla::ParameterKind::Percent:
        t += "        lv2:portProperty lv2:integer ;\n        units:unit units:pc\n";
        break;
      case orla::ParameterKind::Choice:
      case orla::ParameterKind::Integer:
        t += "        lv2:portProperty lv2:integer , lv2:enumeration ;\n        lv2:scalePoint ";
        for (uint32_t s = 0; s < port.pointCount; ++s) {
          t += s == 0 ? "[\n" : " , [\n";
          t += "            rdfs:label " + quoted(port.points[s].label) + " ;\n";
          t += "            rdf:value " + std::to_string(port.points[s].value) + "\n        ]";
        }
        t += "\n";
        break;
    }
    t += "    ]";
  }
  t += " .\n";
  return t;
}

std::string manifest_ttl(const std::string& binary) {
  std::string t =
      "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
  for (uint32_t i = 0; i < kPluginCount; ++i) {
    t += "<" + std::string(kPlugins[i].uri) + ">\n    a lv2:Plugin ;\n";
    t += "    lv2:binary <" + binary + "> ;\n";
    t += "    rdfs:seeAlso <" + std::string(kPlugins[i].fileStem) + ".ttl> .\n\n";
  }
  return t;
}

bool write(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BUNDLE_DIR BINARY_NAME\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = write(dir + "/manifest.ttl", manifest_ttl(argv[2]));
  for (uint32_t i = 0; i < kPluginCount; ++i) {
    ok = write(dir + "/" + kPlugins[i].fileStem + ".ttl", plugin_ttl(kPlugins[i])) && ok;
  }
  return ok ? 0 : 1;
}
