// The options render and demo share: how CLI11 takes them, and how a settings file and the command line
// combine into the options of one render. A settings file is a small TOML file of named options, the
// long option names without their dashes:
//
//   output = "headphones"
//   surround-level = 80
//   bass = false
//   param = ["13=75"]
//
// Explicit options win over the settings file, and both over a preset (--preset, or preset = "..." in
// the file), which fills only what neither names.
#ifndef ORLA_CLI_OPTIONS_H
#define ORLA_CLI_OPTIONS_H

#include <CLI/CLI.hpp>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "orla/parameters.h"

#include "renderer.h"

namespace orla_cli {

/// Named options as text, by option name without dashes, plus the --param texts in order.
struct NamedOptions {
  std::map<std::string, std::string> values;
  std::vector<std::string> raw;
};

/// Reads a settings file (a regular file only). Throws UsageError naming the file, and the line where
/// there is one, for a file that cannot be read or parsed, an unknown name, a value of the wrong type or
/// one out of its option's range.
NamedOptions readSettings(const std::string& path);
/// The named options as the text of a settings file.
std::string settingsText(const NamedOptions& options);

/// The presets' names, joined by commas.
std::string presetNames();

/// The names a settings file may use, in the order a saved file lists them.
const std::vector<std::string>& settingNames();

struct CommonOptions {
  std::string inputMode, outputMode, format, subtype, settingsFile, saveSettingsFile, normalizeText, preset, eq;
  std::array<std::string, orla::kParameterCount> texts;
  std::array<CLI::Option*, orla::kParameterCount> options{};
  std::vector<std::string> raw;
  bool bypass = false, quiet = false, verbose = false, json = false, allowNonFinite = false, force = false,
       limit = false, keepLatency = false;
  CLI::Option* normalizeOption = nullptr;
  std::map<std::string, CLI::Option*> named;  // every option a settings file can hold, by name

  /// outputDefault and inputDefault: how the subcommand picks --output and --input when they are not given.
  void addTo(CLI::App* app, const std::string& outputDefault, const std::string& inputDefault);

  /// The named options given on the command line.
  NamedOptions explicitOptions() const;
  /// The command line over the settings file (--settings): what --save-settings writes.
  NamedOptions combined() const;
  /// The options of a render: combined() over its preset. Throws UsageError.
  RenderOptions resolve() const;
};

}  // namespace orla_cli

#endif
