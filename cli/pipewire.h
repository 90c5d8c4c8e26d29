// `orla pipewire install|remove`: puts one of the PipeWire examples (virtual-surround sinks for headphones or
// speakers, a stereo cross-feed sink) into the user's PipeWire configuration, after checking that its LV2
// plugins load from the orla.lv2 bundle, and makes sure PipeWire finds that bundle without LV2_PATH; and
// takes it all away again.
#ifndef ORLA_CLI_PIPEWIRE_H
#define ORLA_CLI_PIPEWIRE_H

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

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
  bool headphones = false, speakers = false, stereo = false;
  std::string prefix;
};

/// Adds `orla pipewire` with its two subcommands to app.
PipewireCommand& addPipewireCommand(CLI::App& app);

/// Runs the parsed subcommand; returns the exit status, throws CliError on failure.
int runPipewireCommand(const PipewireCommand& command);

}  // namespace orla_cli

#endif
