// The output of a render. A regular file (or a name not yet taken) is written to a hidden temporary file
// beside it, checked frame for frame once closed, and renamed into place only then; anything else (a
// pipe, FIFO, terminal, character device, socket, "-" for standard output, /dev/stdout, /proc/self/fd/N,
// or a symbolic link to one of them) is written in place as a stream and never replaced.
#ifndef ORLA_CLI_OUTPUT_FILE_H
#define ORLA_CLI_OUTPUT_FILE_H

#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "input_file.h"

namespace orla_cli {

/// A libsndfile format code and what it means for the render.
struct OutputFormat {
  int format = 0;
  bool integer = false;  // samples beyond full scale are clipped
  bool lossy = false;    // Vorbis or Opus
  std::string name;      // as the user would name it: wav, flac, ...
  std::string description;
  std::string note;  // said before the render when the format differs from what the name asked for
};

/// Where a render goes, resolved before anything is written.
class OutputTarget {
 public:
  /// Resolves output: "-" is standard output. Throws Failure when it cannot be written: a folder that
  /// does not exist or is not a folder, an output that is a folder or a socket, the input itself, or an
  /// existing read-only file (unless force).
  static OutputTarget resolve(const std::string& output, const FileIdentity& input, bool force);
  /// The same for the file name base in the folder open as folder (named folderName in messages) (a batch's --output-dir, opened once):
  /// every later step works relative to that descriptor, so renaming the folder or swapping a symbolic
  /// link to it cannot send the output anywhere else. given is the output as messages name it.
  static OutputTarget resolveIn(int folder, const std::string& folderName, const std::string& base,
                                const std::string& given, const FileIdentity& input, bool force);
  OutputTarget(OutputTarget&& other) noexcept;
  OutputTarget& operator=(OutputTarget&&) = delete;
  OutputTarget(const OutputTarget&) = delete;
  ~OutputTarget();

  /// The output as given, for choosing the format by extension.
  const std::string& given() const { return given_; }
  /// The output as messages name it.
  const std::string& name() const { return name_; }
  /// True when the output is written in place through a descriptor.
  bool stream() const { return fd_ >= 0; }
  /// A stream that libsndfile may seek in: a regular file at its start (standard output redirected to a
  /// file with >). A file opened for appending, or positioned past its start, is written as a stream.
  bool seekableStream() const { return seekable_; }
  int fd() const { return fd_; }
  /// Not a stream: the folder (a descriptor the target owns) and the name in it that the render replaces
  /// (a symbolic link's target), and whether that exists.
  int folder() const { return folder_; }
  const std::string& base() const { return base_; }
  bool exists() const { return exists_; }
  const struct stat& existing() const { return existing_; }
  /// The input the output must never be.
  const FileIdentity& input() const { return input_; }
  /// Throws Failure when the output is the file other (the same device and inode), naming it as what.
  void refuseSameFile(const FileIdentity& other, const std::string& what) const;

 private:
  OutputTarget() = default;
  static OutputTarget descriptorName(const std::string& given, const FileIdentity& input);
  void finish(const FileIdentity& input);
  std::string given_, name_, base_;
  int folder_ = -1;
  int fd_ = -1;
  bool seekable_ = false;
  bool exists_ = false;
  struct stat existing_ {};
  FileIdentity input_;
};

/// ".NAME.orla-" for a temporary file beside target's destination (createTemporary adds six random
/// characters), NAME cut on a character boundary to fit the longest name the folder takes.
std::string temporaryPrefix(const OutputTarget& target);
/// Gives the finished temporary file fd the permission bits (and where allowed the owner) of the file it
/// replaces, or those of an ordinary new one.
void takeMode(const OutputTarget& target, int fd);

/// Writes bytes as the whole of target with the protections of a render: a file through a temporary file
/// beside it, renamed into place only once complete (keeping the replaced file's permission bits); a
/// stream in place. Throws Failure.
void writeWholeFile(OutputTarget& target, const std::string& bytes);

/// Chooses the format from formatName (or the extension of target's name; "-" and names without one
/// get WAV) and subtypeName (or the format's default: 32-bit float where it can hold it). frames (< 0:
/// unknown) is the length to be written: a .wav name whose data would pass the 4 GiB limit of WAV gets
/// RF64, the same header with 64-bit sizes; an explicit --format wav, wavex or aiff that cannot hold it is
/// a usage error. A stream takes only the formats that can be written without seeking back (WAV, AU,
/// FLAC, Ogg Vorbis, Opus). Throws UsageError.
OutputFormat chooseOutputFormat(const OutputTarget& target, const std::string& formatName,
                                const std::string& subtypeName, uint32_t channels, int64_t frames = -1);

/// The header of a WAV stream of unknown length (RIFF and data sizes all ones, as pipes carry it), for
/// the WAV and WAV-extensible subtypes PCM 8 to 32 bits, float, double, A-law and mu-law; empty for
/// others. Six channels get the mask L R C LFE BL BR.
std::string streamingWavHeader(int format, uint32_t channels, uint32_t sampleRate);

/// The output being written. For a file: a temporary file beside the destination, removed unless
/// commit() succeeds, and by the termination signals. A regular file written in place from its start
/// is cut to what the render wrote.
class OutputFile {
 public:
  /// frames: what the render will write when that is known ahead (< 0: unknown); the temporary file of
  /// an uncompressed format then has its space reserved at once, which costs the file system far less
  /// than finding it page by page as the samples arrive.
  OutputFile(OutputTarget& target, const OutputFormat& format, uint32_t channels, uint32_t sampleRate,
             int64_t frames = -1);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const float* frames, int64_t count);
  /// Finishes the output, checks that every frame written can be read back (where the output can be
  /// read), and for a file renames it over the destination. Throws Failure.
  void commit();

 private:
  void openWriter(SF_INFO& info);
  void reserve(int format, int64_t frames);
  void configure(const OutputFormat& format);
  void discard();
  void verify(int fd);
  void finishRelay();
  Failure writeError(const std::string& why);
  OutputTarget& target_;
  std::string tempName_;  // in the target's folder
  SNDFILE* file_ = nullptr;
  int fd_ = -1;  // the temporary file
  // A stream that cannot seek is fed through a pipe of our own: libsndfile writes it as it writes any
  // pipe, and a thread copies it on, keeping the error of the first write that fails (a full device,
  // a reader that went away), which libsndfile's own messages lose.
  int relayIn_ = -1;
  std::thread relay_;
  std::atomic<int> relayError_{0};
  uint32_t channels_, rate_;
  int64_t written_ = 0;
  bool committed_ = false;
  bool reserved_ = false;  // the temporary file's space was reserved ahead: what the render left unused goes at the end
  bool oggOrder_ = false;  // six channels into Ogg: written in the Vorbis order L C R Ls Rs LFE
  std::vector<float> scratch_;
};

}  // namespace orla_cli

#endif
