// Films as they are stored (Matroska, MP4, MOV, WebM): one of their audio tracks rendered, into a sound
// file, or into a copy of the film with every stream kept and the render added as its default audio
// track. Read and written through the FFmpeg libraries when the command is built with them
// (ORLA_WITH_CONTAINERS); without them films are refused with a message that says so.
#ifndef ORLA_CLI_FILMS_H
#define ORLA_CLI_FILMS_H

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "output_file.h"
#include "renderer.h"

namespace orla_cli {

/// The options of a render from a film.
struct FilmOptions {
  int track = -1;          // the stream index `orla info` lists; -1: by language, else the default choice
  std::string language;    // the track's language tag (eng, deu, ...); empty: any
  std::string codec;       // flac, aac or opus; empty: FLAC in Matroska, AAC in MP4 and MOV, Opus in WebM
  std::string bitrate;     // for AAC and Opus: 192k, 192000 or 192 (kbit/s); empty: by codec and channels
  bool replaceTrack = false;  // the rendered track takes the source track's place instead of joining it
  std::string title;       // the new track's title; empty: by the output mode ("Headphones (ORLA)")
};

/// Adds --track, --language, --codec, --bitrate, --replace-track and --title to the render command.
void addFilmOptions(CLI::App* render, FilmOptions& film);

/// A film container the command writes: its muxer, its name in summaries, the new track's usual codec.
struct FilmContainer {
  const char* name;   // as an extension or --format gives it
  const char* muxer;
  const char* label;
  const char* codec;
  const char* codecs;  // the new track's codecs it holds, as --codec names them
};

/// The container output's extension (or formatName, when given) names: mkv, webm, mp4, m4v, mov; else null.
const FilmContainer* filmContainer(const std::string& output, const std::string& formatName);
inline bool isFilmOutput(const std::string& output, const std::string& formatName) {
  return filmContainer(output, formatName) != nullptr;
}

/// The channel counts a film's audio track can be rendered from: stereo, quad, 5.0, 5.1, and 7.1 (folded to
/// 5.1); which places they stand for comes from the layout the track declares.
inline bool placeableTrackChannels(int channels) {
  return channels == 2 || channels == 4 || channels == 5 || channels == 6 || channels == 8;
}

/// Throws UsageError when film options are given for an input that is not a film.
void refuseFilmOptions(const FilmOptions& film, const std::string& input);

/// True when the command was built with the FFmpeg libraries.
bool filmsSupported();
/// Their versions as `orla version` prints them ("libavformat 59.27.100, ..."); empty without them.
std::string filmLibraries();

/// True when input is a regular file that libsndfile does not read and libavformat does.
bool isFilm(const std::string& input);

/// Renders the chosen audio track of the film input to the target targetFor resolves: into a copy of the
/// film when output (or --format) names a film container, else into a sound file as any other render. Throws CliError; nothing is
/// replaced on failure.
/// The output of a render resolved once the input is known (so that it can never be the input).
using TargetFor = std::function<OutputTarget(const FileIdentity& input)>;

RenderReport renderFilm(const std::string& input, const std::string& output, const TargetFor& targetFor,
                        const RenderOptions& options, const FilmOptions& film, bool verbose, const NoteSink& notes);

/// The streams of the film at path as one JSON object: format, seconds, chapters, streams (index, kind,
/// codec, channels, layout, language, title, ...) and the audio track a render takes ("chosen", by film's
/// --track and --language; null when none fits). Throws Failure.
nlohmann::json filmInfo(const std::string& path, const FilmOptions& film);

/// `orla info FILE`: the streams of a film (the audio tracks with their channels, layout and language),
/// or what a sound file holds; one JSON object with json. Throws CliError.
void printInfo(const std::string& path, bool json, const FilmOptions& film);

}  // namespace orla_cli

#endif
