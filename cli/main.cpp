// orla: renders sound files through the surround virtualizer library.
//   orla render INPUT OUTPUT [options]   a 2-, 4- or 6-channel file to speakers, headphones or 5.1
//   orla demo OUTPUT [options]           the built-in 5.1 channel walk, to headphones by default
//   orla params                          the 24 parameters with their options, units and defaults
//   orla pipewire install|remove        ORLA output devices in PipeWire (pipewire.cpp)
// Exit status: 0 done, 1 failure (files, library), 2 usage (options and their values).
#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "audio_files.h"
#include "demo_signal.h"
#include "errors.h"
#include "parameters.h"
#include "pipewire.h"
#include "renderer.h"

namespace orla_cli {
namespace {

// The options render and demo share.
struct CommonOptions {
  std::string inputMode, outputMode, format, subtype;
  std::array<std::string, 24> texts;
  std::array<CLI::Option*, 24> options{};
  std::vector<std::string> raw;
  bool bypass = false, quiet = false;

  // outputDefault and inputDefault: how the subcommand picks --output and --input when they are not given.
  void addTo(CLI::App* app, const std::string& outputDefault, const std::string& inputDefault) {
    app->add_option("--output", outputMode,
                    "rendering: speakers (stereo for loudspeakers), headphones (stereo for headphones) or 6ch "
                    "(six channels L R C LFE Ls Rs with bass management); default: " + outputDefault)
        ->type_name("MODE");
    app->add_option("--input", inputMode,
                    "input layout: auto, stereo (the stereo path), stereo-network (stereo through the "
                    "surround network), quad or 5.1; default: " + inputDefault)
        ->type_name("LAYOUT");
    app->add_option("--format", format,
                    "output container: wav, wavex, w64, rf64, flac, aiff, caf, au, ogg, opus (default: from "
                    "the OUTPUT extension)")
        ->type_name("FORMAT");
    app->add_option("--subtype", subtype,
                    "output samples: float, double, pcm16, pcm24, pcm32, pcm8, vorbis, opus, alaw, ulaw "
                    "(default: float, or pcm24 for FLAC)")
        ->type_name("SUBTYPE");
    app->add_flag("--bypass", bypass, "switch processing off (parameter 0 = 0)");
    app->add_option("--param", raw, "set a parameter to a raw host value, ID=VALUE (repeatable)")
        ->type_name("ID=VALUE")
        ->type_size(1)
        ->allow_extra_args(false);
    app->add_flag("-q,--quiet", quiet, "no progress bar and no summary line");
    for (const ParameterInfo& p : orla::kParameters) {
      if (p.id == ORLA_PARAM_INPUT_MODE || p.id == ORLA_PARAM_OUTPUT_MODE) continue;  // --input and --output
      std::string names = "--" + optionName(p);
      if (const char* former = formerOptionName(p)) names += std::string(",--") + former;
      options[p.id] = app->add_option(names, texts[p.id], helpText(p) + " [" + unitText(p) + "]");
      options[p.id]->group("Parameters")->type_name(typeName(p));
    }
  }

  RenderOptions resolve() const {
    ParameterRequest request;
    request.inputMode = inputMode;
    request.outputMode = outputMode;
    for (size_t id = 0; id < options.size(); ++id)
      if (options[id] && options[id]->count() > 0)
        request.named.emplace_back(static_cast<uint32_t>(id), texts[id]);
    request.raw = raw;
    request.bypass = bypass;
    RenderOptions out;
    out.parameters = parseParameters(request);
    out.format = format;
    out.subtype = subtype;
    out.quiet = quiet;
    return out;
  }
};

class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path) : file_(path) {}
  uint32_t channels() const override { return file_.channels(); }
  uint32_t sampleRate() const override { return file_.sampleRate(); }
  int64_t frames() const override { return file_.frames() == SF_COUNT_MAX ? -1 : file_.frames(); }
  int64_t read(float* out, int64_t count) override { return file_.read(out, count); }
  std::string name() const override { return file_.path(); }

 private:
  InputFile file_;
};

int run(int argc, char** argv) {
  CLI::App app{"orla: renders stereo, quad and 5.1 sound files to speakers, headphones or six channels"};
  app.name("orla");
  app.require_subcommand(1);

  std::string input, output;
  CommonOptions renderOptions, demoOptions;
  CLI::App* render = app.add_subcommand("render", "render a sound file (2, 4 or 6 channels)");
  render->footer(renderingFooter());
  render->add_option("INPUT", input, "input sound file: stereo L R, quad L R Ls Rs, or 5.1 L R C LFE Ls Rs")
      ->required();
  render->add_option("OUTPUT", output, "output sound file; its extension names the format")->required();
  renderOptions.addTo(render, "headphones for 4 and 6 channels, speakers for 2",
                      "auto (from the channel count: stereo, quad or 5.1)");

  std::string demoOutput;
  uint32_t demoRate = 48000;
  CLI::App* demo = app.add_subcommand(
      "demo", "render the built-in 5.1 demo signal: a walk over L, C, R, Rs, Ls and LFE, then 4 s on all six "
              "(headphones by default)");
  demo->footer(renderingFooter());
  demo->add_option("OUTPUT", demoOutput, "output sound file; its extension names the format")->required();
  demo->add_option("--rate", demoRate, "sample rate of the demo signal in Hz")->type_name("HZ")
      ->check(CLI::Range(8000, 384000));
  demoOptions.addTo(demo, "headphones", "5.1");

  CLI::App* params =
      app.add_subcommand("params", "list the 24 parameters: id, option, range, where it acts, default");
  PipewireCommand& pipewire = addPipewireCommand(app);
  app.footer("Run 'orla COMMAND --help' for the options of a command.\n"
             "Exit status: 0 done, 1 failure (files, library), 2 usage (options and their values).\n");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    // A first word that names no command is the likeliest slip; say so instead of "subcommand required".
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "render" && first != "demo" && first != "params" &&
        first != "pipewire")
      std::fprintf(stderr, "orla: error: unknown command '%s'; the commands are render, demo, params and pipewire\n",
                   argv[1]);
    else
      std::fprintf(stderr, "orla: error: %s\n", e.what());
    const CLI::App* in = render->parsed() ? render : demo->parsed() ? demo : params->parsed() ? params
                         : pipewire.command->parsed() ? pipewire.command : &app;
    std::fprintf(stderr, "Run '%s --help' for the options.\n",
                 in == &app ? "orla" : ("orla " + in->get_name()).c_str());
    return 2;
  }

  if (params->parsed()) {
    printParameters(stdout);
    return 0;
  }
  if (pipewire.command->parsed()) return runPipewireCommand(pipewire);
  if (render->parsed()) {
    const RenderOptions options = renderOptions.resolve();
    auto source = std::make_unique<FileSource>(input);
    orla_cli::render(*source, checkOutputPath(output, input), options);
    return 0;
  }
  const RenderOptions options = demoOptions.resolve();
  const std::string destination = checkOutputPath(demoOutput, "");
  DemoSource source(demoRate);
  orla_cli::render(source, destination, options);
  return 0;
}

}  // namespace
}  // namespace orla_cli

int main(int argc, char** argv) {
  try {
    return orla_cli::run(argc, argv);
  } catch (const orla_cli::CliError& e) {
    std::fprintf(stderr, "orla: error: %s\n", e.what());
    return e.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orla: error: %s\n", e.what());
    return 1;
  }
}
