// `orla pipewire status` and `orla pipewire set`: the installed ORLA devices as the running PipeWire daemon
// has them (read with pw-dump), and their controls changed live (with pw-cli set-param) and, with
// --persist, in the installed file. Controls go by the names of the `orla render` options and take the
// values and ranges of the parameter table; a device's own range is its plugin's port range, read from the
// bundle the file names.
#include <fcntl.h>
#include <lilv/lilv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "parameters.h"
#include "pipewire.h"

extern char** environ;

namespace fs = std::filesystem;

namespace orla_cli {
namespace {

// The plugins' limit switch: no library parameter, but a control of every device and an option of the
// command (--limit), a flag like the table's flags.
constexpr ParameterInfo kLimitControl{0xffffffffu, "Limit", "limit", "Safety limiter", ParameterKind::Flag, "", 0, 1,
                                      nullptr, 0, 0.0, 0, orla::kEveryRendering,
                                      "The safety limiter after the library"};

// The filter graph's name of the plugin node in every example: controls are "orla:<symbol>".
const char* const kControlPrefix = "orla:";

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// One device of an installed file: its sink's node name, what the sound settings call it, its plugin.
struct Device {
  std::string name;
  std::string description;
  std::string plugin;
  const InstalledFile* file;
};

std::vector<Device> devicesOf(const std::vector<InstalledFile>& files) {
  std::vector<Device> devices;
  for (const InstalledFile& f : files) {
    std::istringstream in(f.body);
    std::string description, plugin;
    for (std::string line; std::getline(in, line);) {
      if (const std::string v = quotedValue(line, "node.description"); !v.empty()) description = v;
      if (const std::string v = quotedValue(line, "plugin"); !v.empty()) plugin = v;
      const std::string name = quotedValue(line, "node.name");
      if (!name.empty() && name.find(".output") == std::string::npos)
        devices.push_back({name, description, plugin, &f});
    }
  }
  return devices;
}

// Runs a tool (no shell) and returns its exit status with what it printed, or nullopt when it cannot run.
std::optional<int> runTool(const std::vector<std::string>& args, std::string& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) out.append(buffer, size_t(n));
    else if (errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // posix_spawnp reports a missing program as exit status 127 of the child.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A device as the daemon has it.
struct Loaded {
  int id = -1;                          // the sink's node id
  std::vector<std::string> playsInto;   // node names the device's output is linked to
  std::map<std::string, double> values; // control symbol -> value
};

// What the daemon has of each device, by node name; empty with the reason in why when it cannot be asked.
std::map<std::string, Loaded> ask(const std::vector<Device>& devices, std::string& why) {
  std::map<std::string, Loaded> loaded;
  std::string out;
  const std::optional<int> rc = runTool({"pw-dump"}, out);
  if (!rc) {
    why = "pw-dump (of pipewire-bin) is not installed";
    return loaded;
  }
  // The dump is one JSON array; a warning the tool prints on standard error may come before it.
  size_t start = out.compare(0, 1, "[") == 0 ? 0 : out.find("\n[");
  if (start != std::string::npos && out[start] == '\n') ++start;
  nlohmann::json dump =
      start == std::string::npos ? nlohmann::json() : nlohmann::json::parse(out.substr(start), nullptr, false);
  if (*rc != 0 || !dump.is_array()) {
    why = "PipeWire does not answer (pw-dump: " + out.substr(0, out.find('\n')) + ")";
    return loaded;
  }
  std::map<int, std::string> nodeNames;
  std::map<std::string, int> outputs;  // "<device>.output" node id -> device
  for (const nlohmann::json& o : dump) {
    if (!o.is_object() || o.value("type", "") != "PipeWire:Interface:Node" || !o.contains("info") ||
        !o["info"].is_object())
      continue;
    const nlohmann::json& info = o["info"];
    const bool hasProps = info.contains("props") && info["props"].is_object();
    const std::string name = hasProps ? info["props"].value("node.name", "") : "";
    const int id = o.value("id", -1);
    nodeNames[id] = name;
    for (const Device& d : devices) {
      if (name == d.name + ".output") outputs[d.name] = id;
      if (name != d.name) continue;
      Loaded& l = loaded[d.name];
      l.id = id;
      if (!info.contains("params") || !info["params"].contains("Props")) continue;
      for (const nlohmann::json& p : info["params"]["Props"]) {
        if (!p.contains("params") || !p["params"].is_array()) continue;
        const nlohmann::json& list = p["params"];
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
          const std::string key = list[i].is_string() ? list[i].get<std::string>() : "";
          if (key.rfind(kControlPrefix, 0) == 0 && list[i + 1].is_number())
            l.values[key.substr(std::strlen(kControlPrefix))] = list[i + 1].get<double>();
        }
      }
    }
  }
  for (const nlohmann::json& o : dump) {
    if (!o.is_object() || o.value("type", "") != "PipeWire:Interface:Link" || !o.contains("info") ||
        !o["info"].is_object())
      continue;
    const int from = o["info"].value("output-node-id", -1), to = o["info"].value("input-node-id", -1);
    for (const auto& [device, id] : outputs) {
      if (id != from || !loaded.count(device)) continue;
      std::vector<std::string>& into = loaded[device].playsInto;
      const std::string target = nodeNames.count(to) ? nodeNames[to] : std::to_string(to);
      if (std::find(into.begin(), into.end(), target) == into.end()) into.push_back(target);
    }
  }
  return loaded;
}

// The table entry for a control name: an option of `orla render` without its dashes, or limit.
const ParameterInfo* controlNamed(const std::string& name) {
  if (name == optionName(kLimitControl)) return &kLimitControl;
  for (const ParameterInfo& p : orla::kParameters) {
    if (p.id == ORLA_PARAM_INPUT_MODE) continue;  // fixed by each plugin
    const char* former = formerOptionName(p);
    if (name == optionName(p) || (former != nullptr && name == former)) return &p;
  }
  return nullptr;
}

const ParameterInfo* controlOfSymbol(const std::string& symbol) {
  if (symbol == kLimitControl.symbol) return &kLimitControl;
  return orla::findParameterBySymbol(symbol);
}

// A value as status shows it: the table's text of a whole host value, two decimals for a default that is
// none (the input gain's -6.02 dB).
std::string valueText(const ParameterInfo& p, double v) {
  if (v == std::round(v)) return orla::formatHostValue(p, int32_t(v));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The range of each control port of a plugin in a bundle, by symbol.
struct PortRange {
  int32_t minimum, maximum;
};
std::map<std::string, PortRange> portsOf(const fs::path& bundle, const std::string& uri) {
  std::map<std::string, PortRange> ports;
  LilvWorld* world = lilv_world_new();
  LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, (bundle.string() + "/").c_str());
  lilv_world_load_bundle(world, bundleUri);
  lilv_node_free(bundleUri);
  LilvNode* node = lilv_new_uri(world, uri.c_str());
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
  lilv_node_free(node);
  LilvNode* control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
  LilvNode* input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
  const uint32_t count = plugin != nullptr ? lilv_plugin_get_num_ports(plugin) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    if (!lilv_port_is_a(plugin, port, control) || !lilv_port_is_a(plugin, port, input)) continue;
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    if (min != nullptr && max != nullptr)
      ports[symbol] = {int32_t(std::lround(lilv_node_as_float(min))), int32_t(std::lround(lilv_node_as_float(max)))};
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
  }
  lilv_node_free(control);
  lilv_node_free(input);
  lilv_world_free(world);
  if (plugin == nullptr)
    throw Failure("the bundle " + quoted(bundle) + " has no plugin " + uri + "; run orla pipewire install again");
  return ports;
}

// The accepted values of a control within a port's range: "speakers|headphones", "dB -60..12".
std::string rangeText(const ParameterInfo& p, const PortRange& r) {
  if (p.kind == ParameterKind::Choice) {
    std::string s;
    for (uint32_t i = 0; i < p.choiceCount; ++i)
      if (p.choices[i].value >= r.minimum && p.choices[i].value <= r.maximum)
        s += (s.empty() ? "" : "|") + std::string(p.choices[i].token);
    return s;
  }
  ParameterInfo within = p;
  within.minimum = r.minimum;
  within.maximum = r.maximum;
  return unitText(within);
}

// The file text with the control set in the device's control block: the value replaced where the block
// names the control, added at its end otherwise.
std::string withControl(const std::string& text, const std::string& device, const ParameterInfo& p, int32_t value) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto trimmed = [](const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a);
  };
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size() && at == lines.size(); ++i)
    if (quotedValue(lines[i], "node.name") == device) at = i;
  size_t open = lines.size();
  for (size_t i = at; i-- > 0 && at != lines.size();) {
    if (lines[i].find("libpipewire-module-filter-chain") != std::string::npos) break;
    if (trimmed(lines[i]).rfind("control", 0) == 0 && lines[i].find('{') != std::string::npos) {
      open = i;
      break;
    }
  }
  size_t close = open;
  while (open != lines.size() && ++close < lines.size() && trimmed(lines[close]).rfind('}', 0) != 0) {
  }
  if (open == lines.size() || close >= lines.size())
    throw Failure("the file holds no control block of " + device + " to write into; run orla pipewire install again");
  const std::string key = "\"" + std::string(p.symbol) + "\"";
  std::string entry = lines[open].substr(0, lines[open].find_first_not_of(" \t")) + "    " + key + " = " +
                      std::to_string(value);
  if (p.kind == ParameterKind::Flag || p.kind == ParameterKind::Choice || p.kind == ParameterKind::Integer)
    entry += "    # " + orla::formatHostValue(p, value);
  size_t found = close;
  for (size_t i = open + 1; i < close; ++i)
    if (trimmed(lines[i]).rfind(key, 0) == 0) found = i;
  if (found != close) lines[found] = entry;
  else lines.insert(lines.begin() + long(close), entry);
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw Failure("cannot read " + quoted(file));
  return text.str();
}

}  // namespace

int pipewireStatus(const PipewireCommand&) {
  const fs::path folder = pipewireConfigFolder();
  const std::vector<InstalledFile> files = installedFiles(folder);
  if (files.empty()) {
    std::printf("No ORLA devices are installed: %s holds no file of orla pipewire install.\n",
                quoted(folder).c_str());
    return 0;
  }
  const std::vector<Device> devices = devicesOf(files);
  std::string why;
  const std::map<std::string, Loaded> loaded = ask(devices, why);
  if (!why.empty()) std::printf("orla: %s: the devices' state is unknown\n", why.c_str());
  const InstalledFile* shown = nullptr;
  for (const Device& d : devices) {
    if (d.file != shown) {
      shown = d.file;
      std::printf("%s, from the bundle %s\n", quoted(d.file->file).c_str(), quoted(d.file->bundle).c_str());
      if (d.file->body.find("node.link-group") == std::string::npos) {
        std::printf("  note: an earlier install wrote it: its devices can play into each other when one is the "
                    "default; run orla pipewire install again\n");
      }
    }
    std::printf("  %s \"%s\" (%s)\n", d.name.c_str(), d.description.c_str(), d.plugin.c_str());
    const auto l = loaded.find(d.name);
    if (l == loaded.end()) {
      if (why.empty())
        std::printf("    not loaded: restart PipeWire (systemctl --user restart pipewire pipewire-pulse)\n");
      continue;
    }
    std::string into;
    for (const std::string& n : l->second.playsInto) into += (into.empty() ? "" : ", ") + n;
    std::printf("    loaded as node %d, plays into %s\n", l->second.id,
                into.empty() ? "nothing (not linked)" : into.c_str());
    std::string controls;
    for (const auto& [symbol, value] : l->second.values) {
      const ParameterInfo* p = controlOfSymbol(symbol);
      if (p == nullptr) continue;
      controls += (controls.empty() ? "" : ", ") + optionName(*p) + " " + valueText(*p, value);
    }
    std::printf("    %s\n", controls.c_str());
  }
  return 0;
}

int pipewireSet(const PipewireCommand& c) {
  const ParameterInfo* p = controlNamed(c.control);
  if (p == nullptr) {
    throw UsageError("no control " + c.control + ": controls are the options of orla render without their dashes "
                     "(surround-level, output, limit; orla params lists them)");
  }
  const int32_t value = parseParameterValue(*p, c.value);
  const std::vector<InstalledFile> files = installedFiles(pipewireConfigFolder());
  const std::vector<Device> all = devicesOf(files);
  std::vector<const Device*> chosen;
  for (const Device& d : all)
    if (c.device.empty() || d.name == c.device) chosen.push_back(&d);
  if (chosen.empty()) {
    std::string names;
    for (const Device& d : all) names += (names.empty() ? "" : ", ") + d.name;
    throw Failure(c.device.empty() ? std::string("no ORLA device is installed (orla pipewire install adds them)")
                                   : "no installed ORLA device " + c.device +
                                         (names.empty() ? std::string() : "; the devices are " + names));
  }
  // Every chosen device must take the value before any changes.
  std::vector<const Device*> targets;
  for (const Device* d : chosen) {
    const std::map<std::string, PortRange> ports = portsOf(d->file->bundle, d->plugin);
    const auto port = ports.find(p->symbol);
    if (port == ports.end()) {
      if (!c.device.empty()) throw UsageError(d->name + " (" + d->plugin + ") has no control " + c.control);
      continue;
    }
    if (value < port->second.minimum || value > port->second.maximum) {
      throw UsageError(d->name + " takes " + c.control + " " + rangeText(*p, port->second) + ", not '" + c.value +
                       "'");
    }
    targets.push_back(d);
  }
  if (targets.empty()) throw UsageError("no installed ORLA device has the control " + c.control);

  std::string why;
  const std::map<std::string, Loaded> loaded = ask(all, why);
  for (const Device* d : targets) {
    if (loaded.count(d->name) == 0 && !c.persist) {
      throw Failure(d->name + " is not loaded" + (why.empty() ? std::string(" by PipeWire") : ": " + why) +
                    "; with --persist the value goes into its file for PipeWire's next start");
    }
  }
  const std::string shown = c.control + " " + orla::formatHostValue(*p, value);
  for (const Device* d : targets) {
    const auto l = loaded.find(d->name);
    if (l == loaded.end()) continue;
    std::string out;
    const std::string props = "{ params = [ \"" + std::string(kControlPrefix) + p->symbol + "\" " +
                              std::to_string(value) + " ] }";
    const std::optional<int> rc = runTool({"pw-cli", "set-param", std::to_string(l->second.id), "Props", props}, out);
    if (!rc || *rc != 0 || out.find("rror") != std::string::npos)
      throw Failure("pw-cli set-param " + std::to_string(l->second.id) + " failed: " + out.substr(0, out.find('\n')));
  }
  // What the daemon holds now: a change that did not take is no success.
  if (!loaded.empty()) {
    const std::map<std::string, Loaded> now = ask(all, why);
    for (const Device* d : targets) {
      if (loaded.count(d->name) == 0) continue;
      const auto l = now.find(d->name);
      if (l == now.end()) throw Failure(d->name + " is gone: it did not take " + shown);
      const auto v = l->second.values.find(p->symbol);
      if (v == l->second.values.end() || v->second != double(value)) throw Failure(d->name + " did not take " + shown);
      std::printf("orla: %s: %s\n", d->name.c_str(), shown.c_str());
    }
  }
  if (!c.persist) return 0;
  std::map<fs::path, std::string> texts;
  for (const Device* d : targets) {
    std::string& text = texts[d->file->file];
    if (text.empty()) text = readAll(d->file->file);
    text = withControl(text, d->name, *p, value);
  }
  for (const auto& [file, text] : texts) {
    writeAtomically(file, text);
    std::printf("orla: wrote %s into %s\n", shown.c_str(), quoted(file).c_str());
  }
  return 0;
}

}  // namespace orla_cli
