#include "pipewire.h"

#include <lilv/lilv.h>
#include <orla/correction.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "errors.h"
#include "pipewire_eq.h"

#ifndef ORLA_LV2_BUNDLE_FROM_BINDIR
#error "ORLA_LV2_BUNDLE_FROM_BINDIR names the installed bundle relative to the installed command"
#endif

namespace fs = std::filesystem;

namespace orla_cli {
namespace {

// The first line of every file install writes; remove takes away only files that begin with it.
const char* const kMarker = "# Written by `orla pipewire install`; `orla pipewire remove` takes it away again.";
const char* const kBundleLine = "# orla.lv2 bundle: ";
const char* const kLinkLine = "# Linked for PipeWire as: ";
// A folder install made; remove takes it away again once it is empty.
const char* const kMadeLine = "# Made for it: ";
const char* const kRestart = "systemctl --user restart pipewire pipewire-pulse";

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

fs::path pipewireConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "pipewire" / "pipewire.conf.d";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') throw Failure("HOME is not set: there is no home folder to configure");
  return fs::path(home) / ".config" / "pipewire" / "pipewire.conf.d";
}

namespace {

fs::path configFolder() { return pipewireConfigFolder(); }

// ~/.lv2, the folder every lilv build searches first when LV2_PATH is not set.
fs::path userPluginFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') throw Failure("HOME is not set: there is no home folder to configure");
  return fs::path(home) / ".lv2";
}

const PipewireExample& exampleNamed(const std::string& name) {
  for (size_t i = 0; i < kPipewireExampleCount; ++i)
    if (name == kPipewireExamples[i].name) return kPipewireExamples[i];
  throw Failure("this command holds no PipeWire example " + name);
}

// The values of an example's `key = "value"` lines: the plugin URIs it loads, the sinks it makes.
std::vector<std::string> valuesOf(const PipewireExample& example, const std::string& key) {
  // Values keep the order of the text and duplicates stay in; an empty value is dropped, as it
  // looks the same as a line that doesn't match.
  std::vector<std::string> values;
  std::istringstream in(example.text);
  for (std::string line; std::getline(in, line);) {
    const std::string v = quotedValue(line, key);
    if (!v.empty()) values.push_back(v);
  }
  return values;
}

bool isBundle(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p / "manifest.ttl", ec);
}

// The bundle to install: <prefix>/lib/lv2/orla.lv2 with --prefix; otherwise the one installed beside this
// command, or, for the command in a build folder, that build's bundle. Its real location, links resolved.
fs::path findBundle(const std::string& prefix) {
  std::vector<fs::path> candidates;
  if (!prefix.empty()) {
    candidates.push_back(fs::path(prefix) / ORLA_LV2_INSTALL_SUBDIR);
  } else {
    std::error_code ec;
    // The link leads to the running executable itself, however the command was found or called, so
    // the bundle is sought relative to the real binary and not to the working directory.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw Failure("cannot tell where this command lives: " + ec.message() + "; name the prefix with --prefix");
    candidates.push_back(self.parent_path() / ORLA_LV2_BUNDLE_FROM_BINDIR);
#ifdef ORLA_LV2_BUILD_BUNDLE
    if (self.parent_path() == fs::path(ORLA_CLI_BUILD_DIR)) candidates.push_back(ORLA_LV2_BUILD_BUNDLE);
#endif
  }
  // The first candidate with a manifest wins. The path returned is canonical because makeFindable
  // compares it for equality with what lilv finds, and two spellings of one folder would count as
  // different bundles.
  for (const fs::path& c : candidates) {
    if (!isBundle(c)) continue;
    std::error_code ec;
    const fs::path real = fs::canonical(c, ec);
    if (!ec) return real;
  }
  throw Failure("no orla.lv2 bundle at " + quoted(candidates.front().lexically_normal()) +
                "; install it with cmake --install, or name the prefix it was installed to with --prefix");
}

// Runs every plugin the example uses through lilv, as PipeWire will: load the bundle, instantiate each
// plugin at 48 kHz with its ports at their defaults, run a block of silence. Returns what went wrong, or
// an empty string.
std::string pluginsLoadProblem(const fs::path& bundle, const std::vector<std::string>& uris) {
  LilvWorld* world = lilv_world_new();
  LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, (bundle.string() + "/").c_str());
  lilv_world_load_bundle(world, bundleUri);
  lilv_node_free(bundleUri);
  std::string problem;
  for (const std::string& uri : uris) {
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    if (plugin == nullptr) {
      problem = "the bundle " + quoted(bundle) + " has no plugin " + uri;
      break;
    }
    constexpr uint32_t kFrames = 256;
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), values(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), values.data());
    std::vector<std::vector<float>> audio(ports, std::vector<float>(kFrames, 0.0f));
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, nullptr);
    if (instance == nullptr) {
      problem = "the plugin " + uri + " in " + quoted(bundle) + " does not load (lilv says why above)";
      break;
    }
    LilvNode* audioClass = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    for (uint32_t i = 0; i < ports; ++i) {
      const bool isAudio = lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, i), audioClass);
      if (std::isnan(values[i])) values[i] = 0.0f;
      lilv_instance_connect_port(instance, i, isAudio ? audio[i].data() : &values[i]);
    }
    lilv_node_free(audioClass);
    lilv_instance_activate(instance);
    lilv_instance_run(instance, kFrames);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  lilv_world_free(world);
  return problem;
}

// The same check in a child process: a damaged plugin binary (a truncated .so is mapped past its end)
// can kill whoever loads it, which must not be the command. The child sends its finding through a pipe.
void checkPluginsLoad(const fs::path& bundle, const std::vector<std::string>& uris) {
  int fds[2];
  if (pipe(fds) != 0) throw Failure(std::string("cannot check the plugins: ") + std::strerror(errno));
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    const int e = errno;
    close(fds[0]);
    close(fds[1]);
    throw Failure(std::string("cannot check the plugins: ") + std::strerror(e));
  }
  if (child == 0) {
    close(fds[0]);
    // A fault ends the child by its signal, which the parent names (a sanitizer's handler would turn it
    // into an exit status).
    std::signal(SIGBUS, SIG_DFL);
    std::signal(SIGSEGV, SIG_DFL);
    const std::string problem = pluginsLoadProblem(bundle, uris);
    for (size_t done = 0; done < problem.size();) {
      const ssize_t n = write(fds[1], problem.data() + done, problem.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(problem.empty() ? 0 : 1);
  }
  close(fds[1]);
  std::string problem;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    problem.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    throw Failure("loading the plugins of " + quoted(bundle) + " killed the check by signal " +
                  std::to_string(sig) + " (" + strsignal(sig) + "): the bundle is damaged (a truncated or " +
                  "broken orla_lv2.so?); reinstall it, or name a good one with --prefix");
  }
  if (!problem.empty()) throw Failure(problem);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Failure("checking the plugins of " + quoted(bundle) + " failed (the check ended with status " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                  "): the bundle may be damaged; reinstall it, or name a good one with --prefix");
}

// An ORLA bundle: its manifest names the project's plugins.
bool isOrlaBundle(const fs::path& p) {
  if (!isBundle(p)) return false;
  std::ifstream in(p / "manifest.ttl");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str().find("<urn:orla:") != std::string::npos;
}

// The bundle lilv's default search path (no LV2_PATH, as the PipeWire service usually runs) finds uri in,
// or an empty path when it finds none.
fs::path bundleOnDefaultPath(const std::string& uri) {
  const char* set = std::getenv("LV2_PATH");
  // The value is copied because changing the environment may invalidate the pointer from getenv;
  // afterwards set is only compared with null. That keeps an LV2_PATH that was set but empty apart
  // from one that was unset when it is restored below.
  const std::string saved = set != nullptr ? set : "";
  // This changes the environment of the whole process until the setenv below, so no other thread
  // may use the environment meanwhile.
  unsetenv("LV2_PATH");
  // A new world for each call searches the disk again; makeFindable relies on that to see the
  // effect of the link it has just made.
  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  LilvNode* node = lilv_new_uri(world, uri.c_str());
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
  lilv_node_free(node);
  fs::path found;
  if (plugin != nullptr) {
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)), nullptr);
    if (path != nullptr) {
      std::error_code ec;
      // Resolves links, so a bundle reached through ~/.lv2/orla.lv2 compares equal to the
      // canonical path from findBundle. If resolving fails, the path is returned as lilv gave it.
      found = fs::canonical(path, ec);
      if (ec) found = path;
      lilv_free(path);
    }
  }
  lilv_world_free(world);
  if (set != nullptr) setenv("LV2_PATH", saved.c_str(), 1);
  return found;
}

// Makes lilv's default search path lead to bundle for every uri: links ~/.lv2/orla.lv2 to it unless the
// path already finds it there. Returns the link made, or an empty path.
fs::path makeFindable(const fs::path& bundle, const std::vector<std::string>& uris) {
  const fs::path link = userPluginFolder() / "orla.lv2";
  std::error_code ec;
  // symlink_status looks at the link itself and not at its target, so a dangling link is still
  // recognised as a link and can be replaced.
  const fs::file_status status = fs::symlink_status(link, ec);
  const bool linked = fs::is_symlink(status) && fs::canonical(link, ec) == bundle;
  bool found = true;
  for (const std::string& uri : uris) found = found && bundleOnDefaultPath(uri) == bundle;
  // Nothing has to be made, but a link that already leads to the bundle is still returned: a
  // second install then records it in its file again, and remove can still take it away. A bundle
  // found by another route gives an empty path.
  if (found) return linked ? link : fs::path();

  // A real folder or file at this place is left untouched and reported; only a symbolic link,
  // wherever it leads, is replaced further down.
  if (fs::exists(status) && !fs::is_symlink(status)) {
    throw Failure(quoted(link) + " is an orla.lv2 bundle of its own, which PipeWire would load instead of " +
                  quoted(bundle) + "; remove it, or install that one with --prefix");
  }
  fs::create_directories(link.parent_path(), ec);
  if (ec) throw Failure("cannot create " + quoted(link.parent_path()) + ": " + ec.message());
  // A symbolic link can't be created over an existing name, so it is made under a name with the
  // process id and renamed over the old one. The name is in the same folder, which keeps the
  // rename within one file system. A leftover of that name is removed first.
  const fs::path temporary = link.parent_path() / (".orla.lv2." + std::to_string(getpid()));
  fs::remove(temporary, ec);
  fs::create_directory_symlink(bundle, temporary, ec);
  if (!ec) fs::rename(temporary, link, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw Failure("cannot link " + quoted(link) + " to " + quoted(bundle) + ": " + ec.message());
  }
  // Searches again with the link in place. If another copy still comes first, the user gets a
  // warning and the installation goes on.
  for (const std::string& uri : uris) {
    const fs::path other = bundleOnDefaultPath(uri);
    if (other != bundle) {
      std::fprintf(stderr, "orla: warning: PipeWire will load %s from %s, another copy with a newer version\n",
                   uri.c_str(), other.empty() ? "nowhere" : quoted(other).c_str());
    }
  }
  return link;
}

// The folders of path, itself first, that do not exist yet: those that creating it makes.
std::vector<fs::path> missingFolders(const fs::path& path) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  return missing;
}

void createFolder(const fs::path& folder, std::vector<fs::path>& made) {
  const std::vector<fs::path> missing = missingFolders(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Failure("cannot create " + quoted(folder) + ": " + ec.message());
  made.insert(made.end(), missing.begin(), missing.end());
}

// The header install writes above the example: the marker, the bundle, the link and the folders made.
std::string headerText(const fs::path& bundle, const fs::path& link, const std::vector<fs::path>& made) {
  std::string text = std::string(kMarker) + "\n" + kBundleLine + bundle.string() + "\n";
  if (!link.empty()) text += kLinkLine + link.string() + "\n";
  for (const fs::path& m : made) text += kMadeLine + m.string() + "\n";
  return text + "#\n";
}

// A node name as WirePlumber matches it: letters, digits and . _ - : only, so it goes into the file as is.
bool isNodeName(const std::string& name) {
  if (name.empty()) return false;
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && std::strchr("._-:", ch) == nullptr) return false;
  return true;
}

// The example with target.object in every output stream's properties, after its node.name line.
std::string withTarget(const std::string& example, const std::string& target) {
  if (target.empty()) return example;
  std::string out;
  std::istringstream in(example);
  for (std::string line; std::getline(in, line);) {
    out += line + "\n";
    const std::string name = quotedValue(line, "node.name");
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".output") == 0) {
      out += line.substr(0, line.find_first_not_of(" \t")) + "target.object  = \"" + target +
             "\"    # the output device, whenever it is there\n";
    }
  }
  return out;
}

int install(const PipewireCommand& c) {
  const std::string name = c.speakers ? "speakers" : c.stereo ? "stereo-headphones" : "headphones";
  const PipewireExample& example = exampleNamed(name);
  if (!c.target.empty() && !isNodeName(c.target))
    throw UsageError("--target takes a node name (letters, digits and . _ - :), as `orla pipewire status` or "
                     "`wpctl status` shows it, not '" + c.target + "'");
  std::optional<orla::support::CorrectionSettings> correction;
  if (!c.eq.empty()) {
    if (c.speakers && !c.force)
      throw UsageError("--eq '" + c.eq + "' corrects headphones, and --speakers installs loudspeaker devices "
                       "(a headphone's correction colours what it was not measured on; --force applies it anyway)");
    try {
      correction = orla::support::readCorrectionFile(c.eq);
      // PipeWire designs the sections at its graph's rate, 48 kHz unless configured otherwise: what a render
      // at that rate refuses (a high-pass at or above half of it) would silence the device.
      constexpr double kGraphRate = 48000.0;
      orla::support::designCorrection(*correction, kGraphRate);
    } catch (const orla::support::CorrectionError& e) {
      throw UsageError(std::string("--eq: ") + e.what());
    }
  }
  const fs::path folder = configFolder();
  const fs::path file = folder / ("orla-" + name + ".conf");
  // The other files install wrote: once the link moves they load from this bundle too, so their headers
  // must name it, and it must hold their plugins.
  std::vector<InstalledFile> others;
  for (InstalledFile& f : installedFiles(folder))
    if (f.file != file) others.push_back(std::move(f));
  std::vector<std::string> uris = valuesOf(example, "plugin");
  for (const InstalledFile& f : others)
    for (const std::string& u : valuesOf(PipewireExample{"", f.body.c_str()}, "plugin")) uris.push_back(u);
  const fs::path bundle = findBundle(c.prefix);
  checkPluginsLoad(bundle, uris);
  std::printf("orla: the plugins load from %s\n", quoted(bundle).c_str());

  std::vector<fs::path> made;
  for (const InstalledFile& f : installedFiles(folder))
    if (f.file == file) made = f.made;  // a file written again keeps what its first install made
  createFolder(folder, made);
  const std::vector<fs::path> lv2Missing = missingFolders(userPluginFolder());
  const fs::path link = makeFindable(bundle, uris);
  if (!link.empty()) {
    for (const fs::path& m : lv2Missing)
      if (fs::is_directory(m)) made.push_back(m);
    std::printf("orla: PipeWire finds it through %s, a link on LV2's default path (no LV2_PATH needed)\n",
                quoted(link).c_str());
  }

  std::string body = withTarget(example.text, c.target);
  std::vector<std::string> approximated;
  if (correction) body = withCorrection(body, *correction, &approximated);
  for (const std::string& a : approximated) std::printf("orla: --eq %s\n", a.c_str());
  writeAtomically(file, headerText(bundle, link, made) + body);
  std::string sinks;
  for (const std::string& s : valuesOf(example, "node.description")) sinks += (sinks.empty() ? "" : ", ") + ("\"" + s + "\"");
  std::printf("orla: wrote %s: %s%s\n", quoted(file).c_str(), sinks.c_str(),
              c.target.empty() ? "" : (", playing into " + c.target).c_str());
  for (const InstalledFile& f : others) {
    if (f.body.find("node.link-group") == std::string::npos) {
      std::printf("orla: note: %s is from an earlier install, whose devices can play into each other; install "
                  "it again\n", quoted(f.file).c_str());
    }
    if (f.bundle == bundle && f.link == link) continue;
    writeAtomically(f.file, headerText(bundle, link, f.made) + f.body);
    std::printf("orla: %s loads from %s now too\n", quoted(f.file).c_str(), quoted(bundle).c_str());
  }
  std::error_code ec;
  if (fs::exists(folder / "orla-virtual-surround.conf", ec)) {
    std::printf("orla: note: %s is an older example whose sink takes all audio down when its plugin is "
                "missing; remove it\n",
                quoted(folder / "orla-virtual-surround.conf").c_str());
  }
  std::printf("Restart PipeWire to load it, then pick the device in the sound settings:\n  %s\n", kRestart);
  return 0;
}

int remove(const PipewireCommand&) {
  const fs::path folder = configFolder();
  const std::vector<InstalledFile> written = installedFiles(folder);
  if (written.empty()) {
    std::printf("orla: nothing to remove: %s holds no file of orla pipewire install\n", quoted(folder).c_str());
    return 0;
  }
  std::error_code ec;
  for (const InstalledFile& w : written) {
    if (!fs::remove(w.file, ec) && ec) throw Failure("cannot remove " + quoted(w.file) + ": " + ec.message());
    std::printf("orla: removed %s\n", quoted(w.file).c_str());
  }
  // The link only where it is the one install makes, and still leads to the bundle it was made for or
  // to another ORLA bundle: a marker line names a path, which need not be ours.
  const fs::path ownLink = userPluginFolder() / "orla.lv2";
  for (const InstalledFile& w : written) {
    if (w.link.empty() || !fs::is_symlink(fs::symlink_status(w.link, ec))) continue;
    const fs::path target = fs::read_symlink(w.link, ec);
    const bool ours = w.link == ownLink && !ec &&
                      ((!w.bundle.empty() && target == w.bundle) || isOrlaBundle(fs::canonical(w.link, ec)));
    if (!ours) {
      std::printf("orla: left %s: it is not the link orla pipewire install makes to an orla.lv2 bundle\n",
                  quoted(w.link).c_str());
      continue;
    }
    if (!fs::remove(w.link, ec) && ec) throw Failure("cannot remove " + quoted(w.link) + ": " + ec.message());
    std::printf("orla: removed the link %s\n", quoted(w.link).c_str());
  }
  // The folders install made, deepest first, each only when nothing else is in it.
  std::vector<fs::path> made;
  for (const InstalledFile& w : written) made.insert(made.end(), w.made.begin(), w.made.end());
  std::sort(made.begin(), made.end(), [](const fs::path& x, const fs::path& y) { return x.string() > y.string(); });
  made.erase(std::unique(made.begin(), made.end()), made.end());
  for (const fs::path& m : made) {
    if (fs::is_directory(fs::symlink_status(m, ec)) && fs::is_empty(m, ec) && !ec && fs::remove(m, ec))
      std::printf("orla: removed the empty folder %s\n", quoted(m).c_str());
  }
  std::printf("Restart PipeWire to drop the devices:\n  %s\n", kRestart);
  return 0;
}

}  // namespace

// Writes beside the destination and renames, so a reader finds either the old file or the complete
// new one. For orla-speakers.conf and process 1234 the temporary name is .orla-speakers.conf.1234,
// which writtenFiles would not pick up, as it doesn't start with "orla-".
void writeAtomically(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so an error that shows only then, such as a full
    // disk, is caught before the rename.
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(temporary, ec);
      throw Failure("cannot write " + quoted(file) + ": " + std::strerror(errno));
    }
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw Failure("cannot write " + quoted(file) + ": " + ec.message());
  }
}

// The quoted value of a `key = "value"` line, or an empty string for any other line.
std::string quotedValue(const std::string& line, const std::string& key) {
  // After the key the next non-blank character must be '=', so a longer key that merely starts
  // with this one is refused: for the key plugin, the line "plugins = ..." stops at the s.
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, key.size(), key) != 0) return {};
  i = line.find_first_not_of(" \t", i + key.size());
  if (i == std::string::npos || line[i] != '=') return {};
  i = line.find_first_not_of(" \t", i + 1);
  // The value runs to the next quote, with no escape handling. In plugin = "abc" the quotes are at
  // 9 and 13, so substr(10, 3) yields abc. A missing opening or closing quote yields an empty
  // string.
  const size_t close = i == std::string::npos || line[i] != '"' ? std::string::npos : line.find('"', i + 1);
  return close == std::string::npos ? std::string() : line.substr(i + 1, close - i - 1);
}

std::vector<InstalledFile> installedFiles(const fs::path& folder) {
  std::vector<InstalledFile> found;
  std::error_code ec;
  // No folder holds no file; a folder that cannot be read might hold some, and saying nothing is there
  // would be a guess.
  fs::directory_iterator it(folder, ec), end;
  if (ec == std::errc::no_such_file_or_directory) return found;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("orla-", 0) != 0 || it->path().extension() != ".conf") continue;
    std::ifstream in(it->path());
    if (!in) throw Failure("cannot read " + quoted(it->path()) + ": " + std::strerror(errno));
    std::string line;
    if (!std::getline(in, line) || line != kMarker) continue;
    InstalledFile f;
    f.file = it->path();
    while (std::getline(in, line) && line.rfind("# ", 0) == 0) {
      if (line.rfind(kBundleLine, 0) == 0) f.bundle = line.substr(std::strlen(kBundleLine));
      if (line.rfind(kLinkLine, 0) == 0) f.link = line.substr(std::strlen(kLinkLine));
      if (line.rfind(kMadeLine, 0) == 0) f.made.push_back(line.substr(std::strlen(kMadeLine)));
    }
    // The header ends with a line "#"; the example follows it.
    std::ostringstream body;
    if (line != "#") body << line << "\n";
    body << in.rdbuf();
    f.body = body.str();
    found.push_back(f);
  }
  if (ec) throw Failure("cannot read the folder " + quoted(folder) + ": " + ec.message());
  std::sort(found.begin(), found.end(), [](const InstalledFile& a, const InstalledFile& b) { return a.file < b.file; });
  return found;
}

PipewireCommand& addPipewireCommand(CLI::App& app) {
  static PipewireCommand c;
  c.command = app.add_subcommand("pipewire", "add ORLA output devices to PipeWire, show and change them, or take "
                                             "them away");
  c.command->require_subcommand(1);
  c.install = c.command->add_subcommand(
      "install",
      "check that the LV2 plugins load and write a PipeWire configuration file with ORLA output devices to "
      "~/.config/pipewire/pipewire.conf.d/ (5.1 and 7.1 virtual surround for headphones by default)");
  CLI::Option* headphones =
      c.install->add_flag("--headphones", c.headphones, "5.1 and 7.1 virtual-surround sinks for headphones");
  CLI::Option* speakers =
      c.install->add_flag("--speakers", c.speakers, "5.1 and 7.1 virtual-surround sinks for loudspeakers");
  CLI::Option* stereo =
      c.install->add_flag("--stereo", c.stereo, "a stereo sink for headphones: the stereo path with cross-feed");
  headphones->excludes(speakers)->excludes(stereo);
  speakers->excludes(stereo);
  c.install->add_option("--prefix", c.prefix,
                        "the prefix the orla.lv2 bundle was installed to (default: where this command was "
                        "installed)")
      ->type_name("DIR");
  c.install->footer("Every device turns the safety limiter on. PipeWire finds the bundle without LV2_PATH: "
                    "where it is not on LV2's default path, ~/.lv2/orla.lv2 links to it.");
  c.install->add_option("--eq", c.eq,
                        "a headphone correction file (as orla render --eq takes), run after ORLA's node by PipeWire's "
                        "own biquad nodes, one chain per output channel")
      ->type_name("FILE");
  c.install->add_flag("--force", c.force, "with --speakers: apply the --eq correction to loudspeaker devices too");
  c.install->add_option("--target", c.target,
                         "the output device the ORLA devices play into whenever it is there, by node name "
                         "(default: the default output device, never an ORLA device)")
      ->type_name("NODE");
  c.remove = c.command->add_subcommand(
      "remove", "take away every file orla pipewire install wrote, its link and the empty folders it made");
  c.status = c.command->add_subcommand(
      "status", "the installed ORLA devices: which are loaded, where each plays into, their controls");
  c.set = c.command->add_subcommand(
      "set", "change a control of the running ORLA devices, by the name of the orla render option");
  c.set->add_option("CONTROL", c.control,
                    "the control: an option of orla render without its dashes (surround-level, output, limit)")
      ->required();
  c.set->add_option("VALUE", c.value, "its value, as orla render takes it (80, headphones, on, -3)")->required();
  c.set->add_option("--device", c.device, "only this device, by node name (default: every ORLA device that has "
                                          "the control)")
      ->type_name("NAME");
  c.set->add_flag("--persist", c.persist,
                  "also write the value into the installed file, so that it holds after PipeWire restarts");
  return c;
}

int runPipewireCommand(const PipewireCommand& c) {
  if (c.install->parsed()) return install(c);
  if (c.status->parsed()) return pipewireStatus(c);
  if (c.set->parsed()) return pipewireSet(c);
  return remove(c);
}

}  // namespace orla_cli
