// A film written again with a rendered audio track: every stream of the input copied packet for packet
// (video, subtitles, attachments, the other audio tracks), its chapters and metadata kept, and the render
// encoded (FLAC, AAC or Opus) as a new default audio track beside the source track or in its place. The
// film goes to a hidden temporary file, is read back whole (every copied packet, every rendered frame),
// and only then takes the output's name.
#ifndef ORLA_CLI_CONTAINER_OUTPUT_H
#define ORLA_CLI_CONTAINER_OUTPUT_H

#include <cstdint>
#include <string>

#include "container_input.h"
#include "films.h"
#include "output_file.h"
#include "renderer.h"

struct AVOutputFormat;

namespace orla_cli {

/// How the new track is written, settled before anything is.
struct FilmPlan {
  const AVOutputFormat* muxer = nullptr;
  std::string container;  // Matroska, WebM, MP4, MOV
  std::string codec;      // flac, aac, opus
  int bits = 24;          // FLAC: 16 or 24
  int64_t bitRate = 0;    // AAC and Opus, in bit/s; 0: by the channels
  std::string title;
  bool replace = false;
  int newTrack = -1;      // its stream index in the output
  int streamsCopied = 0;
  OutputFormat format;    // for the summary
};

/// The plan for a render of source into target. Throws UsageError for a codec the container cannot hold,
/// a bit rate or subtype that does not fit the codec.
FilmPlan planFilm(const OutputTarget& target, const RenderOptions& options, const FilmOptions& film,
                  const ContainerSource& source);

}  // namespace orla_cli

#endif
