// orla: renders sound files through the surround virtualizer library.
//   orla render INPUT OUTPUT [options]           a 2-, 4-, 6- or 8-channel file to speakers, headphones or 5.1
//   orla render INPUT... --output-dir DIR [-j N] many files, N at a time
//   orla demo OUTPUT [options]                   the built-in 5.1 channel walk, to headphones by default
//   orla params                                  every parameter with its option, unit and default
//   orla presets                                 the presets with their reasons and values
//   orla info FILE                               a sound file's format, or a film's streams (films.h)
//   orla response [FILE] [options]               impulse and frequency responses of a rendering, CSV or JSON
//   orla version | orla --version                the versions of the command and its libraries
//   orla completion bash                         the bash completion script
//   orla pipewire install|remove|status|set      ORLA output devices in PipeWire (pipewire.cpp,
//                                                pipewire_control.cpp)
// Exit status: 0 done, 1 failure (files, library), 2 usage (options and their values).
#include <CLI/CLI.hpp>
#include <orla/presets.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "completion.h"
#include "descriptor_io.h"
#include "errors.h"
#include "films.h"
#include "interrupts.h"
#include "jobs.h"
#include "options.h"
#include "output_file.h"
#include "parameters.h"
#include "pipewire.h"
#include "renderer.h"
#include "response.h"

#ifndef ORLA_VERSION
#define ORLA_VERSION "unknown"
#endif

namespace orla_cli {
namespace {

constexpr const char* kRenderFooter =
    "\nOne file: orla render INPUT OUTPUT. A batch: orla render INPUT... --output-dir DIR renders each INPUT\n"
    "to DIR under its own name (with the extension of --format when given), -j at a time; a failed file\n"
    "does not stop the others and makes the exit status 1. - is standard input or standard output.\n";

void printPresets(std::FILE* out) {
  for (uint32_t i = 0; i < orla::presetCount(); ++i) {
    const orla::Preset& p = orla::presetTable()[i];
    std::string values;
    for (uint32_t v = 0; v < p.valueCount; ++v) {
      const ParameterInfo& info = *orla::findParameter(p.values[v].parameter);
      const std::string option = info.id == ORLA_PARAM_OUTPUT_MODE ? "output" : optionName(info);
      values += (v ? " --" : "--") + option + " " + orla::formatHostValue(info, p.values[v].value);
    }
    std::fprintf(out, "%s\n  %s\n  %s\n", p.name, p.reason, values.c_str());
  }
}

void printVersion() {
  std::printf("orla %s\nliborla %s\n%s\n", ORLA_VERSION, ORLA_VERSION, sf_version_string());
  if (filmsSupported()) std::printf("films through %s\n", filmLibraries().c_str());
}

// A word that reads whole as a number: "-3", "0", "-0.5".
bool isNumber(const std::string& word) {
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return !word.empty() && end == word.c_str() + word.size();
}

// --save-settings FILE with the protections of an output: never one of the files the command reads or
// writes, never a write-protected file without --force, and written through a temporary file.
void saveSettings(const std::string& path, const std::string& text, const std::vector<std::string>& named,
                  const std::string& correction, bool force) {
  try {
    for (const std::string& name : named)
      if (name == "-" && path == "-")
        throw Failure("standard output cannot take both the settings and the audio");
    OutputTarget target = OutputTarget::resolve(path, FileIdentity{}, force);
    for (const std::string& name : named) {
      struct stat st {};
      if (name != "-" && stat(name.c_str(), &st) == 0)
        target.refuseSameFile(FileIdentity{true, st.st_dev, st.st_ino}, "the render's file '" + name + "'");
    }
    struct stat st {};  // the headphone correction the settings name is read, not replaced
    if (!correction.empty() && stat(correction.c_str(), &st) == 0)
      target.refuseSameFile(FileIdentity{true, st.st_dev, st.st_ino}, "the --eq file '" + correction + "'");
    writeWholeFile(target, text);
  } catch (const CliError& e) {
    throw CliError(e.exitCode, std::string("--save-settings: ") + e.what());
  }
}

// "--normalize" alone means its default target; CLI11 would otherwise take the next word as its value.
// A number after it ("--normalize -3") was meant as the target, which only "--normalize=-3" gives.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  bool options = true;
  for (int i = argc - 1; i > 0; --i) args.emplace_back(argv[i]);  // CLI11 takes them in reverse
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (*it == "--") options = false;
    if (!options || *it != "--normalize") continue;
    const auto next = std::next(it);
    if (next != args.rend() && isNumber(*next))
      throw UsageError("--normalize takes its target after '=': --normalize=" + *next +
                       " (alone, --normalize means --normalize=-1)");
    *it = "--normalize=-1";
  }
  return args;
}

// `orla render` and its values.
struct RenderCommand {
  CLI::App* command = nullptr;
  std::vector<std::string> files;
  std::string outputDir;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  CommonOptions options;
  FilmOptions film;
};

// `orla demo` and its values.
struct DemoCommand {
  CLI::App* command = nullptr;
  std::string output;
  uint32_t rate = 48000;
  CommonOptions options;
};

// The commands that print a listing: params, presets, info, version and completion.
struct ListingCommands {
  CLI::App* params = nullptr;
  CLI::App* presets = nullptr;
  CLI::App* info = nullptr;
  CLI::App* version = nullptr;
  CLI::App* completion = nullptr;
  std::string infoFile;
  bool infoJson = false;
  std::string shell;
};

void addRenderCommand(CLI::App& app, RenderCommand& c) {
  c.command = app.add_subcommand(
      "render", "render sound files (2, 4, 6 or 8 channels): INPUT OUTPUT, or INPUT... --output-dir DIR");
  CLI::App* render = c.command;
  render->footer(renderingFooter() + kRenderFooter);
  render->add_option("FILES", c.files,
                     "INPUT OUTPUT, or with --output-dir every INPUT. An INPUT is stereo L R, quad L R Ls Rs, "
                     "5.1 L R C LFE Ls Rs, or 7.1 FL FR FC LFE BL BR SL SR (folded to 5.1); OUTPUT's extension "
                     "names its format; - is standard input or output (WAV unless --format says otherwise)")
      ->type_name("");
  render->add_option("--output-dir", c.outputDir,
                     "render every INPUT into this folder, under its own name")
      ->type_name("DIR");
  render->add_option("-j,--jobs", c.jobs, "with --output-dir: files rendered at a time (default: the cores)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  c.options.addTo(render, "headphones for 4, 6 and 8 channels (7.1), speakers for 2",
                  "auto (from the channel count: stereo, quad, or 5.1 for 6 channels and for 7.1 folded "
                  "to 5.1)");
  addFilmOptions(render, c.film);
}

void addDemoCommand(CLI::App& app, DemoCommand& c) {
  c.command = app.add_subcommand(
      "demo", "render the built-in 5.1 demo signal: a walk over L, C, R, Rs, Ls and LFE, then 4 s on all six "
              "(headphones by default)");
  CLI::App* demo = c.command;
  demo->footer(renderingFooter());
  demo->add_option("OUTPUT", c.output,
                   "output sound file; its extension names the format; - writes standard output");
  demo->add_option("--rate", c.rate, "sample rate of the demo signal in Hz")->type_name("HZ")
      ->check(CLI::Range(8000, 384000));
  c.options.addTo(demo, "headphones", "5.1");
}

void addListingCommands(CLI::App& app, ListingCommands& c) {
  c.params = app.add_subcommand("params", "list the parameters: id, option, range, where it acts, default");
  c.presets = app.add_subcommand("presets", "list the presets: name, what each is for, its values");
  c.info = app.add_subcommand("info", "list what a sound file or film holds: its streams, and the audio "
                                      "track orla render takes");
  c.info->add_option("FILE", c.infoFile, "a sound file or a film (Matroska, MP4, MOV, WebM)")->required();
  c.info->add_flag("--json", c.infoJson, "one JSON object on standard output");
  c.version = app.add_subcommand("version", "print the versions of the command and its libraries");
  c.completion = app.add_subcommand("completion", "print the completion script for a shell (bash)");
  c.completion->add_option("SHELL", c.shell, "bash")->required()->check(CLI::IsMember({"bash"}));
}

// A parse failure: the message, and which command's --help to read. Returns the usage status.
int usageFailure(const CLI::ParseError& e, int argc, char** argv, const CLI::App& app,
                 const std::vector<const CLI::App*>& commands) {
  // A first word that names no command is the likeliest slip; say so instead of "subcommand required".
  const std::string first = argc > 1 ? argv[1] : "";
  const std::vector<std::string> names = {"render",  "demo",    "params",     "presets",   "info",
                                          "response", "version", "completion", "pipewire"};
  if (!first.empty() && first[0] != '-' && std::find(names.begin(), names.end(), first) == names.end())
    std::fprintf(stderr, "orla: error: unknown command '%s'; the commands are render, demo, params, presets, "
                 "info, response, version, completion and pipewire\n", argv[1]);
  else
    std::fprintf(stderr, "orla: error: %s\n", e.what());
  const CLI::App* in = &app;
  for (const CLI::App* command : commands)
    if (command->parsed()) {
      in = command;
      break;
    }
  std::fprintf(stderr, "Run '%s --help' for the options.\n",
               in == &app ? "orla" : ("orla " + in->get_name()).c_str());
  return 2;
}

// The listing commands, response and pipewire: their exit status, or -1 when none of them was named.
int runOtherCommand(bool showVersion, const ListingCommands& listing, const FilmOptions& film,
                    ResponseCommand& response, const PipewireCommand& pipewire, const CLI::App& app) {
  if (showVersion || listing.version->parsed()) {
    printVersion();
    return 0;
  }
  if (listing.params->parsed()) {
    printParameters(stdout);
    return 0;
  }
  if (pipewire.command->parsed()) return runPipewireCommand(pipewire);
  if (listing.info->parsed()) {
    printInfo(listing.infoFile, listing.infoJson, film);
    return 0;
  }
  if (listing.presets->parsed()) {
    printPresets(stdout);
    return 0;
  }
  if (response.parsed()) {
    response.run();
    return 0;
  }
  if (listing.completion->parsed()) {
    std::fputs(bashCompletion(app).c_str(), stdout);
    return 0;
  }
  return -1;
}

// --save-settings of a render or the demo, before any audio.
void saveRequestedSettings(const CommonOptions& common, const RenderCommand& render, const DemoCommand& demo) {
  std::vector<std::string> named = render.files;
  if (demo.command->parsed()) named.push_back(demo.output);
  const NamedOptions combined = common.combined();
  const auto eq = combined.values.find("eq");
  saveSettings(common.saveSettingsFile, settingsText(combined), named,
               eq == combined.values.end() ? std::string() : eq->second, common.force);
  if (!common.quiet) std::fprintf(stderr, "orla: settings saved to '%s'\n", common.saveSettingsFile.c_str());
}

// `orla render` or `orla demo`: the jobs, then their run. Returns the exit status.
int runRendering(const RenderCommand& render, const DemoCommand& demo) {
  const CommonOptions& common = render.command->parsed() ? render.options : demo.options;
  if (!common.saveSettingsFile.empty()) saveRequestedSettings(common, render, demo);
  JobSettings settings;
  settings.options = common.resolve();
  settings.quiet = common.quiet;
  settings.verbose = common.verbose;
  settings.json = common.json;
  settings.threads = render.jobs;
  settings.film = render.film;
  std::vector<Job> work;
  int folder = -1;
  const std::vector<std::string>& files = render.files;
  const std::string& outputDir = render.outputDir;
  if (demo.command->parsed()) {
    if (demo.output.empty()) {
      if (!common.saveSettingsFile.empty()) return 0;
      throw UsageError("OUTPUT is required: orla demo OUTPUT");
    }
    work.push_back(Job{"", demo.output, demo.rate, -1, "", ""});
  } else if (!outputDir.empty()) {
    if (files.empty()) throw UsageError("--output-dir needs at least one INPUT");
    // The folder is made when missing (its parent must exist), as a place for the batch to go.
    struct stat st {};
    if (stat(outputDir.c_str(), &st) != 0 && mkdir(outputDir.c_str(), 0777) != 0)
      throw Failure("cannot make output folder '" + outputDir + "': " + std::strerror(errno));
    // Opened once: every output of the batch goes into this folder, whatever its name points at later.
    folder = open(outputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
      throw Failure("cannot open output folder '" + outputDir + "': " + std::strerror(errno));
    work = batchJobs(files, outputDir, settings.options.format, folder);
    settings.batch = true;
  } else {
    if (files.empty() && !common.saveSettingsFile.empty()) return 0;  // only saving the settings
    if (files.size() != 2)
      throw UsageError(files.size() < 2 ? "render needs INPUT and OUTPUT (or INPUT... --output-dir DIR)"
                                        : "render takes one INPUT and one OUTPUT; for several inputs name a "
                                          "folder with --output-dir DIR");
    work.push_back(Job{files[0], files[1], 0, -1, "", ""});
  }
  startSignalWatcher();
  const int status = runJobs(work, settings);
  if (folder >= 0) close(folder);
  return status;
}

int run(int argc, char** argv) {
  CLI::App app{"orla: renders stereo, quad, 5.1 and 7.1 sound files to speakers, headphones or six channels"};
  app.name("orla");
  // A repeated option takes its last value, as sox and ffmpeg do (repeatable ones such as --param keep all).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.require_subcommand(0, 1);
  bool showVersion = false;
  app.add_flag("--version", showVersion, "print the versions of the command and its libraries");
  RenderCommand render;
  addRenderCommand(app, render);
  DemoCommand demo;
  addDemoCommand(app, demo);
  ListingCommands listing;
  addListingCommands(app, listing);
  ResponseCommand response(app);
  PipewireCommand& pipewire = addPipewireCommand(app);
  app.footer("Run 'orla COMMAND --help' for the options of a command.\n"
             "Exit status: 0 done, 1 failure (files, library), 2 usage (options and their values).\n");

  std::vector<std::string> args = arguments(argc, argv);
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    return usageFailure(e, argc, argv, app,
                        {render.command, demo.command, listing.params, listing.info, response.command(),
                         pipewire.command});
  }

  const int status = runOtherCommand(showVersion, listing, render.film, response, pipewire, app);
  if (status >= 0) return status;
  if (!render.command->parsed() && !demo.command->parsed()) {
    std::fprintf(stderr, "orla: error: a subcommand is required: render, demo, params, presets, info, response, "
                 "version, completion or pipewire\n"
                 "Run 'orla --help' for the options.\n");
    return 2;
  }
  return runRendering(render, demo);
}

}  // namespace
}  // namespace orla_cli

int main(int argc, char** argv) {
  orla_cli::openStandardDescriptors();
  try {
    return orla_cli::run(argc, argv);
  } catch (const orla_cli::BrokenPipe& e) {
    return orla_cli::endByBrokenPipe(e.what());
  } catch (const orla_cli::CliError& e) {
    std::fprintf(stderr, "orla: error: %s\n", e.what());
    return e.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orla: error: %s\n", e.what());
    return 1;
  }
}
