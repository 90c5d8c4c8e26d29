// `orla pipewire install|remove|status|set`: puts one of the PipeWire examples (virtual-surround sinks for
// headphones or speakers, a stereo cross-feed sink) into the user's PipeWire configuration, after checking
// that its LV2 plugins load from the orla.lv2 bundle, and makes sure PipeWire finds that bundle without
// LV2_PATH; takes it all away again; shows the devices and changes their controls (pipewire_control.cpp).
#ifndef ORLA_CLI_PIPEWIRE_H
#define ORLA_CLI_PIPEWIRE_H

#include <CLI/CLI.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace orla_cli {

/// One example of examples/pipewire/, built into the command: orla-<name>.conf.
struct PipewireExample {
  const char* name;  // "headphones", "speakers", "stereo-headphones"
  const char* text;
};
extern const PipewireExample kPipewireExamples[];
extern const size_t kPipewireExampleCount;

struct PipewireCommand {
  CLI::App* command = nullptr;
  CLI::App* install = nullptr;
  CLI::App* remove = nullptr;
  CLI::App* status = nullptr;
  CLI::App* set = nullptr;
  bool headphones = false, speakers = false, stereo = false;
  std::string prefix;
  std::string target;   // install --target: the output device's node name
  std::string eq;       // install --eq: a headphone correction after ORLA's node
  bool force = false;   // install --force: the correction on loudspeaker devices too
  std::string control;  // set CONTROL VALUE [--device NAME] [--persist]
  std::string value;
  std::string device;
  bool persist = false;
};

/// A file `orla pipewire install` wrote: what its header records, and the example below it.
struct InstalledFile {
  std::filesystem::path file;
  std::filesystem::path bundle;
  std::filesystem::path link;                // the link to the bundle install made, or empty
  std::vector<std::filesystem::path> made;   // folders install made for it
  std::string body;                          // the example as written, with any change set --persist made
};

/// The folder PipeWire reads drop-in files from: $XDG_CONFIG_HOME/pipewire/pipewire.conf.d, by default
/// ~/.config/pipewire/pipewire.conf.d. Throws Failure without a home.
std::filesystem::path pipewireConfigFolder();

/// The files install wrote into folder, by name.
std::vector<InstalledFile> installedFiles(const std::filesystem::path& folder);

/// Rewrites file with text through a temporary file beside it, or throws Failure and leaves it as it was.
void writeAtomically(const std::filesystem::path& file, const std::string& text);

/// The quoted value of a `key = "value"` line of a PipeWire file, or an empty string for any other line.
std::string quotedValue(const std::string& line, const std::string& key);

/// `orla pipewire status` and `orla pipewire set` (pipewire_control.cpp).
int pipewireStatus(const PipewireCommand& command);
int pipewireSet(const PipewireCommand& command);

/// Adds `orla pipewire` with its two subcommands to app.
PipewireCommand& addPipewireCommand(CLI::App& app);

/// Runs the parsed subcommand; returns the exit status, throws CliError on failure.
int runPipewireCommand(const PipewireCommand& command);

}  // namespace orla_cli

#endif
