#include "completion.h"

#include <algorithm>
#include <vector>

#include <orla/orla.h>
#include <orla/presets.h>

#include "parameters.h"

namespace orla_cli {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// The words an option's value may be, for the options that take a closed set; empty for the rest.
std::vector<std::string> valueWords(const std::string& option) {
  if (option == "--preset") {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < orla::presetCount(); ++i) names.push_back(orla::presetTable()[i].name);
    return names;
  }
  if (option == "--format") return {"wav", "wavex", "w64", "rf64", "flac", "aiff", "caf", "au", "ogg", "opus"};
  if (option == "--subtype") return {"float", "double", "pcm16", "pcm24", "pcm32", "pcm8", "vorbis", "opus",
                                     "alaw", "ulaw"};
  for (const ParameterInfo& p : orla::kParameters) {
    if (option != "--" + optionName(p)) continue;
    if (p.kind == ParameterKind::Flag) return {"on", "off"};
    std::vector<std::string> words;
    if (p.id == ORLA_PARAM_INPUT_MODE) words.push_back("auto");
    for (uint32_t i = 0; i < p.choiceCount; ++i) words.push_back(p.choices[i].token);
    return words;
  }
  return {};
}

}  // namespace

std::string bashCompletion(const CLI::App& app) {
  std::string commands, cases;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands += (commands.empty() ? "" : " ") + sub->get_name();
    std::vector<std::string> options = {"--help"};
    std::string valueCases;
    // A command with commands of its own (pipewire install|remove) offers their names and their options.
    std::vector<std::string> nestedNames;
    std::vector<const CLI::Option*> allOptions = sub->get_options();
    for (const CLI::App* nested : sub->get_subcommands([](const CLI::App*) { return true; })) {
      nestedNames.push_back(nested->get_name());
      for (const CLI::Option* opt : nested->get_options()) allOptions.push_back(opt);
    }
    for (const CLI::Option* opt : allOptions) {
      if (opt->get_positional()) continue;
      std::vector<std::string> names;
      for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
      for (const std::string& n : opt->get_snames()) names.push_back("-" + n);
      if (names.empty() || names[0] == "--help") continue;
      if (std::find(options.begin(), options.end(), names[0]) != options.end()) continue;  // shared by two
      options.insert(options.end(), names.begin(), names.end());
      if (opt->get_expected_max() <= 0 || names[0] == "--normalize") continue;  // a flag, or --normalize[=DBFS]
      std::string action;
      const std::vector<std::string> words = valueWords(names[0]);
      if (!words.empty())
        action = "COMPREPLY=($(compgen -W \"" + joined(words) + "\" -- \"$cur\"))";
      else if (names[0] == "--output-dir")
        action = "_filedir -d";
      else if (names[0] == "--settings" || names[0] == "--save-settings")
        action = "_filedir toml";
      else
        action = "COMPREPLY=()";
      std::string pattern;
      for (const std::string& n : names) pattern += (pattern.empty() ? "" : "|") + n;
      valueCases += "        " + pattern + ") " + action + "; return ;;\n";
    }
    std::string positional;
    if (!nestedNames.empty())
      positional = "COMPREPLY=($(compgen -W \"" + joined(nestedNames) + "\" -- \"$cur\"))";
    else if (sub->get_name() == "completion")
      positional = "COMPREPLY=($(compgen -W \"bash\" -- \"$cur\"))";
    else if (sub->get_name() == "render" || sub->get_name() == "demo")
      positional = "_filedir";
    else
      positional = "COMPREPLY=()";
    cases += "    " + sub->get_name() + ")\n      case $prev in\n" + valueCases + "      esac\n" +
             "      if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"" + joined(options) +
             "\" -- \"$cur\")); else " + positional + "; fi\n      ;;\n";
  }
  return "# bash completion for orla, written by 'orla completion bash'\n"
         "_orla() {\n"
         "  local cur prev words cword\n"
         "  _init_completion -n = || return\n"
         "  if [[ $cword -eq 1 ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" + commands + " --help --version\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case ${words[1]} in\n" + cases +
         "  esac\n"
         "}\n"
         "complete -F _orla orla\n";
}

}  // namespace orla_cli
