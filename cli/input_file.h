// The input of a render: a sound file, or standard input for "-", with its channels placed in the
// library's order and its length checked against what its header declares.
#ifndef ORLA_CLI_INPUT_FILE_H
#define ORLA_CLI_INPUT_FILE_H

#include <orla/channel_fold.h>
#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orla_cli {

class StreamInput;

/// Which file a descriptor or path is, to refuse writing the output over the input.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

/// How a name reads in messages: 'path' quoted, or "standard input" / "standard output" for "-".
std::string inputName(const std::string& path);
std::string outputName(const std::string& path);
/// How a name reads in a summary: the path as given, or "standard input" / "standard output" for "-".
std::string inputLabel(const std::string& path);
std::string outputLabel(const std::string& path);

/// A declared length past this many frames (about 600 years at 384 kHz) is a stream's "unknown" marker,
/// not a length: libsndfile reports such figures (about 2.3e18) for streamed AU, W64 and RF64 data.
constexpr int64_t kMostPlausibleFrames = INT64_MAX / 1024;

/// An open input. Frames come out in the library's channel order: L R for two channels, L R Ls Rs for
/// four, L R C LFE Ls Rs for six, placed by the file's channel map where it has one (six channels of Ogg
/// Vorbis or Opus come in their fixed order L C R Ls Rs LFE).
class InputFile {
 public:
  /// path "-" reads standard input. Throws Failure.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// The channels the library gets: those of the file, or 6 for a 7.1 file, which is folded to 5.1.
  uint32_t channels() const { return fold_ ? 6u : static_cast<uint32_t>(info_.channels); }
  /// The channels in the file.
  uint32_t fileChannels() const { return static_cast<uint32_t>(info_.channels); }
  uint32_t sampleRate() const { return static_cast<uint32_t>(info_.samplerate); }
  /// The length the file declares, or -1 when it is unknown (a stream).
  int64_t frames() const { return frames_; }
  const std::string& path() const { return path_; }
  /// The input as messages name it.
  const std::string& name() const { return name_; }
  const FileIdentity& identity() const { return identity_; }
  /// True when the file's channel map was used to place the channels.
  bool mapped() const { return mapped_; }
  /// How the channels reach the library when not in the file's order as they are, for -v; else empty.
  std::string layoutNote() const;
  /// True when the input can be read again from its start (a file, or a stream buffered whole).
  bool rewindable() const { return rewindable_; }
  /// Starts again from the first frame. Throws Failure.
  void rewind();

  /// Reads up to count frames into out (count × channels floats); returns the frames read, 0 at the end.
  int64_t read(float* out, int64_t count);
  /// After the last frame, with the frames found: the length the header declares when that is more
  /// (a truncated file), else -1.
  int64_t declaredBeyond(int64_t found) const;

 private:
  // The constructor's steps, in order.
  void openDescriptor(const std::string& path);
  void openSoundFile();
  void readLength();
  void placeChannels();
  void placeSevenOne(const std::vector<int>& map, bool hasMap);

  std::string path_, name_;
  std::unique_ptr<StreamInput> stream_;
  int fd_ = -1;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  int64_t frames_ = -1;
  int64_t declaredInLog_ = -1;  // from libsndfile's notes on a header that claims more than the file holds
  FileIdentity identity_;
  bool rewindable_ = false;
  std::vector<int> source_;  // source_[k]: the file channel that feeds library channel k
  bool identity_order_ = true;
  bool mapped_ = false;
  bool fold_ = false;  // 7.1 folded to 5.1
  orla::FoldMap foldMap_{};
  std::string foldOrder_;
  std::vector<float> scratch_;
};

/// The declared length libsndfile's log reveals for a header that claims more data than its file holds
/// ("data : 38400 (should be 8000)"): found frames plus the missing bytes in frames of bytesPerFrame.
/// -1 when the log names no such claim, the claim is a stream's "unknown" marker, or bytesPerFrame is 0.
int64_t declaredFramesFromLog(const std::string& log, int64_t found, int64_t bytesPerFrame);

/// Bytes per sample of an uncompressed libsndfile subtype; 0 for compressed and unknown ones.
int64_t bytesPerSample(int subtype);

}  // namespace orla_cli

#endif
