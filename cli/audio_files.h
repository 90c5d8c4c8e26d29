// Sound files on both sides of a render: the input with its channels placed in the library's order, the
// output format chosen from the name or the options, and the output written to a temporary file beside
// its destination that is renamed into place only when the render succeeds.
#ifndef ORLA_CLI_AUDIO_FILES_H
#define ORLA_CLI_AUDIO_FILES_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orla_cli {

/// An open input file. Frames come out in the library's channel order: L R for two channels,
/// L R Ls Rs for four, L R C LFE Ls Rs for six, placed by the file's channel map where it has one (six
/// channels of Ogg Vorbis or Opus come in their fixed order L C R Ls Rs LFE).
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  uint32_t channels() const { return static_cast<uint32_t>(info_.channels); }
  uint32_t sampleRate() const { return static_cast<uint32_t>(info_.samplerate); }
  int64_t frames() const { return info_.frames; }
  const std::string& path() const { return path_; }
  /// True when the file's channel map was used to place the channels.
  bool mapped() const { return mapped_; }

  /// Reads up to count frames into out (count × channels floats); returns the frames read, 0 at the end.
  int64_t read(float* out, int64_t count);

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  std::vector<int> source_;  // source_[k]: the file channel that feeds library channel k
  bool identity_ = true;
  bool mapped_ = false;
  std::vector<float> scratch_;
};

/// A libsndfile format code and what it means for the summary.
struct OutputFormat {
  int format = 0;
  bool integer = false;  // samples beyond full scale are clipped
  std::string description;
  std::string note;  // said before the render when the format differs from what the name asked for
};

/// Chooses the format from formatName (or the extension of path when empty) and subtypeName (or the
/// format's default: 32-bit float where it can hold it). frames (< 0: unknown) is the length to be
/// written: a .wav name whose data would pass the 4 GiB limit of WAV gets RF64, the same header with
/// 64-bit sizes; an explicit --format wav, wavex or aiff that cannot hold it is a usage error. Throws
/// UsageError.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& formatName,
                                const std::string& subtypeName, uint32_t channels, int64_t frames = -1);

/// Throws Failure when output cannot be written: a folder that does not exist or is not a folder, an
/// output that is a folder, or an output that is the same file as input (empty input: no such check).
/// Returns the path to write: output itself, or the file an existing symbolic link output points to, so
/// that the link stays and its target gets the render.
std::string checkOutputPath(const std::string& output, const std::string& input);

/// The output being written: a temporary file beside the destination, removed unless commit() ran.
/// SIGINT, SIGTERM and SIGHUP remove it too.
class OutputFile {
 public:
  OutputFile(const std::string& path, const OutputFormat& format, uint32_t channels, uint32_t sampleRate);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const float* frames, int64_t count);
  /// Finishes the file and renames it over the destination.
  void commit();

 private:
  void discard();
  std::string path_, tempPath_;
  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  bool committed_ = false;
  bool oggOrder_ = false;  // six channels into Ogg: written in the Vorbis order L C R Ls Rs LFE
  std::vector<float> scratch_;
};

}  // namespace orla_cli

#endif
