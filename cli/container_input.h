// A film's audio track as the input of a render: the container opened through libavformat, the streams
// listed, one audio track chosen and decoded, its channels placed in the library's order by the layout
// the container declares (5.1 with side or back surrounds, 7.1 folded to 5.1, 5.0 with a silent LFE,
// quad, stereo).
#ifndef ORLA_CLI_CONTAINER_INPUT_H
#define ORLA_CLI_CONTAINER_INPUT_H

#include <orla/channel_fold.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "films.h"
#include "input_file.h"
#include "renderer.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace orla_cli {

/// One stream of a film, as `orla info` lists it.
struct StreamInfo {
  int index = 0;
  std::string kind;     // video, audio, subtitle, attachment, data
  std::string codec;    // the codec's short name: ac3, flac, h264, subrip, ...
  std::string detail;   // video: 1920x1080; attachment: its file name
  std::string layout;   // audio: the declared channel layout, "5.1(side)"
  std::string language, title;
  int channels = 0, sampleRate = 0;
  bool isDefault = false;
  double seconds = -1;  // its own duration where the container gives one
};

struct FilmInfo {
  std::string format;  // the demuxer's long name
  double seconds = -1;
  int chapters = 0;
  std::vector<StreamInfo> streams;
};

/// The streams of the film at path. Throws Failure when libavformat cannot open it.
FilmInfo probeFilm(const std::string& path);
/// The audio track a render takes: film.track, else the first of film.language (if given) with the most
/// channels. Throws UsageError naming the tracks there are.
int chooseTrack(const FilmInfo& info, const FilmOptions& film);

/// Routes FFmpeg's messages: nothing on the terminal, errors kept for the thread that caused them.
void quietFfmpeg();
/// The first error FFmpeg reported on this thread since the last call, or empty; clears it.
std::string takeFfmpegError();
/// "Invalid data found when processing input" for an AVERROR code.
std::string ffmpegErrorText(int code);

/// RAII owners of FFmpeg's objects.
struct FormatCloser { void operator()(AVFormatContext* c) const; };
struct CodecCloser { void operator()(AVCodecContext* c) const; };
struct PacketFree { void operator()(AVPacket* p) const; };
struct FrameFree { void operator()(AVFrame* f) const; };
struct SwrFree { void operator()(SwrContext* s) const; };
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

/// Opens path for reading with its stream information found. Throws Failure.
FormatPtr openFilm(const std::string& path);

/// Tells the film's last stream end apart from the end it declares: a film cut short (or a stream that
/// stops reading early) ends well before it.
class EndCheck {
 public:
  explicit EndCheck(const AVFormatContext* film);
  void saw(const AVFormatContext* film, const AVPacket* packet);
  /// Throws Failure when the streams end more than half a second before the declared end.
  void check(const std::string& name) const;

 private:
  double declaredEnd_ = -1;  // seconds; -1 when the container declares none it measured
  double end_ = 0;
};

/// The chosen audio track, decoded to frames in the library's order.
class ContainerSource : public Source {
 public:
  /// Throws Failure (the film cannot be read, its layout cannot be placed) or UsageError (no such track).
  ContainerSource(const std::string& path, const FilmOptions& film);
  ~ContainerSource() override;

  uint32_t channels() const override { return libraryChannels_; }
  uint32_t sampleRate() const override { return rate_; }
  int64_t frames() const override { return frames_; }
  int64_t read(float* out, int64_t count) override;
  std::string name() const override { return path_; }
  bool rewindable() const override { return true; }
  void rewind() override;
  std::string layoutNote() const override;
  uint32_t sourceChannels() const override { return trackChannels_; }

  const std::string& path() const { return path_; }
  const FileIdentity& identity() const { return identity_; }
  const FilmInfo& info() const { return info_; }
  /// The chosen track's stream index and its entry in info().
  int track() const { return track_; }
  const StreamInfo& trackInfo() const;
  /// Where the track's first decoded frame starts, in seconds of the film's time line.
  double startSeconds() const { return startSeconds_; }

 private:
  void open();
  bool decodeMore();
  void take(const AVFrame* frame);
  Failure readError(const std::string& why) const;

  std::string path_;
  FilmOptions film_;
  FilmInfo info_;
  FileIdentity identity_;
  int track_ = -1;
  FormatPtr format_;
  CodecPtr codec_;
  SwrPtr convert_;
  PacketPtr packet_;
  FramePtr frame_;
  std::unique_ptr<EndCheck> ends_;
  uint32_t rate_ = 0, trackChannels_ = 0, libraryChannels_ = 0;
  int64_t frames_ = -1;
  double startSeconds_ = 0;
  bool started_ = false, flushed_ = false, finished_ = false;
  int64_t decoded_ = 0;  // frames decoded so far
  std::vector<int> source_;  // source_[k]: the track channel that feeds library channel k, -1 for silence
  bool fold_ = false;
  orla::FoldMap foldMap_{};
  std::string layoutName_;
  bool declaredLayout_ = true;  // the track names its channels' places (else they are the usual for the count)
  std::vector<float> converted_, pending_;
  size_t pendingPos_ = 0;  // in frames
};

}  // namespace orla_cli

#endif
