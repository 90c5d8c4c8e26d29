// The film options of `orla render` and the listing of `orla info`.
#include <sndfile.h>

#include <cstdio>

#include "errors.h"
#include "films.h"
#include "report.h"

namespace orla_cli {

namespace {

// FLAC in MP4 and MOV, and Opus in MOV, are experimental in FFmpeg or refused by it.
constexpr FilmContainer kContainers[] = {
    {"mkv", "matroska", "Matroska", "flac", "flac, aac, opus"},
    {"matroska", "matroska", "Matroska", "flac", "flac, aac, opus"},
    {"webm", "webm", "WebM", "opus", "opus"},
    {"mp4", "mp4", "MP4", "aac", "aac, opus"},
    {"m4v", "mp4", "MP4", "aac", "aac, opus"},
    {"mov", "mov", "MOV", "aac", "aac"},
};

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

const FilmContainer* filmContainer(const std::string& output, const std::string& formatName) {
  std::string name = lowered(formatName);
  if (name.empty()) {
    const auto slash = output.find_last_of('/');
    const auto dot = output.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name = lowered(output.substr(dot + 1));
  }
  for (const FilmContainer& c : kContainers)
    if (name == c.name) return &c;
  return nullptr;
}

void refuseFilmOptions(const FilmOptions& film, const std::string& input) {
  const char* given = film.track >= 0 ? "--track" : !film.language.empty() ? "--language"
                      : !film.codec.empty() ? "--codec" : !film.bitrate.empty() ? "--bitrate"
                      : film.replaceTrack ? "--replace-track" : !film.title.empty() ? "--title" : nullptr;
  if (given)
    throw UsageError(std::string(given) + " is for films (Matroska, MP4, MOV, WebM); '" + input + "' is " +
                     (filmsSupported() ? "a sound file" : "not a film this orla reads (built without the FFmpeg "
                                                          "libraries)"));
}

void addFilmOptions(CLI::App* render, FilmOptions& film) {
  const char* group = "Films (Matroska, MP4, MOV, WebM)";
  render->add_option("--track", film.track,
                     "the audio track to render, by the number 'orla info FILE' lists (default: the first with the "
                     "most channels)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& v) {
            return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos
                       ? std::string()
                       : "'" + v + "' is not a track number (orla info FILE lists them)";
          },
          ""))
      ->group(group);
  render->add_option("--language", film.language,
                     "render the audio track of this language (its tag: eng, deu, fra, ...); with several, the "
                     "first with the most channels")
      ->type_name("CODE")
      ->group(group);
  render->add_option("--codec", film.codec,
                     "the new track's codec in a film output: flac, aac or opus (default: FLAC in Matroska, AAC in "
                     "MP4 and MOV, Opus in WebM)")
      ->type_name("CODEC")
      ->group(group);
  render->add_option("--bitrate", film.bitrate, "the bit rate of an AAC or Opus track: 192k, 192000 (default: by "
                     "codec and channels)")
      ->type_name("RATE")
      ->group(group);
  render->add_flag("--replace-track", film.replaceTrack,
                   "in a film output, the new track takes the rendered track's place instead of joining it")
      ->group(group);
  render->add_option("--title", film.title,
                     "the new track's title (default: by the output mode, 'Headphones (ORLA)')")
      ->type_name("TEXT")
      ->group(group);
}

namespace {

void printSoundFile(const std::string& path, SNDFILE* file, const SF_INFO& info, bool json) {
  SF_FORMAT_INFO major{}, minor{};
  major.format = info.format & SF_FORMAT_TYPEMASK;
  minor.format = info.format & SF_FORMAT_SUBMASK;
  sf_command(file, SFC_GET_FORMAT_INFO, &major, sizeof major);
  sf_command(file, SFC_GET_FORMAT_INFO, &minor, sizeof minor);
  const std::string format = std::string(major.name ? major.name : "unknown") + ", " + (minor.name ? minor.name : "");
  const double seconds = info.samplerate ? static_cast<double>(info.frames) / info.samplerate : 0.0;
  if (json) {
    const nlohmann::json j = {{"file", path},           {"format", format},      {"channels", info.channels},
                              {"sample_rate", info.samplerate}, {"frames", info.frames}, {"seconds", seconds}};
    std::printf("%s\n", jsonLine(j).c_str());
  } else {
    std::printf("%s: %s, %d channels, %d Hz, %lld frames (%s)\n", path.c_str(), format.c_str(), info.channels,
                info.samplerate, static_cast<long long>(info.frames), formatSeconds(seconds).c_str());
  }
}

std::string text(const nlohmann::json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

}  // namespace

void printInfo(const std::string& path, bool json, const FilmOptions& film) {
  SF_INFO info{};
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
    printSoundFile(path, file, info, json);
    sf_close(file);
    return;
  }
  const nlohmann::json j = filmInfo(path, film);
  if (json) {
    std::printf("%s\n", jsonLine(j).c_str());
    return;
  }
  std::printf("%s: %s", path.c_str(), text(j, "format").c_str());
  if (j["seconds"].is_number()) std::printf(", %s", formatSeconds(j["seconds"].get<double>()).c_str());
  std::printf(", %d chapters\n", j["chapters"].get<int>());
  for (const nlohmann::json& s : j["streams"]) {
    const std::string kind = text(s, "kind");
    std::string line = "  #" + std::to_string(s["index"].get<int>()) + " " + kind + ": " + text(s, "codec");
    if (kind == "audio")
      line += ", " + std::to_string(s["channels"].get<int>()) + " channels (" + text(s, "layout") + "), " +
              std::to_string(s["sample_rate"].get<int>()) + " Hz";
    if (!text(s, "detail").empty()) line += ", " + text(s, "detail");
    if (!text(s, "language").empty()) line += ", " + text(s, "language");
    if (!text(s, "title").empty()) line += ", \"" + text(s, "title") + "\"";
    if (s["default"].get<bool>()) line += " (default)";
    if (j["chosen"].is_number() && j["chosen"].get<int>() == s["index"].get<int>())
      line += placeableTrackChannels(s["channels"].get<int>())
                  ? "  <- orla render takes it"
                  : "  <- the default choice, but orla render cannot place its " +
                        std::to_string(s["channels"].get<int>()) + " channels";
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace orla_cli
