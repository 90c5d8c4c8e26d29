#include "container_output.h"

#include <orla/orla.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "errors.h"
#include "ffmpeg.h"
#include "interrupts.h"
#include "report.h"

namespace orla_cli {
namespace {

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}


AVCodecID codecId(const std::string& codec) {
  if (codec == "flac") return AV_CODEC_ID_FLAC;
  if (codec == "aac") return AV_CODEC_ID_AAC;
  if (codec == "opus") return AV_CODEC_ID_OPUS;
  return AV_CODEC_ID_NONE;
}

// The usual rate of a new lossy track: enough for its channels.
int64_t defaultBitRate(const std::string& codec, uint32_t channels) {
  if (codec == "aac") return channels == 6 ? 384000 : 192000;
  return channels == 6 ? 256000 : 128000;
}

int64_t parseBitRate(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !(v > 0)) throw UsageError("--bitrate: '" + text + "' is not a bit rate (192k, 192000)");
  const std::string unit = lowered(end);
  double rate = v;
  if (unit == "k" || unit == "kb" || unit == "kbps" || unit == "kbit/s" || (unit.empty() && v < 10000))
    rate = v * 1000;  // a bare number below 10000 is in kbit/s
  else if (unit == "m" || unit == "mbps")
    rate = v * 1e6;
  else if (!unit.empty())
    throw UsageError("--bitrate: '" + text + "' is not a bit rate (192k, 192000)");
  if (rate < 6000 || rate > 2e6) throw UsageError("--bitrate: '" + text + "' is outside 6k to 2000k");
  return static_cast<int64_t>(std::llround(rate));
}

std::string titleFor(int32_t outputMode) {
  switch (outputMode) {
    case 0: return "Speakers (ORLA)";
    case 2: return "5.1 (ORLA)";
    default: return "Headphones (ORLA)";
  }
}

// libsndfile's conversion of floats to FLAC's integers with clipping, so that the track in a film holds
// the same samples as a FLAC file of the same render: scaled by 2^(bits-1), clipped at the largest
// positive and negative values, rounded to the nearest.
template <typename Int>
void toInteger(const float* in, Int* out, size_t count, int bits, int shift) {
  const float scale = static_cast<float>(bits == 16 ? 8.0 * 0x1000 : 8.0 * 0x100000);
  const double high = bits == 16 ? 1.0 * 0x7FFF : 1.0 * 0x7FFFFF;
  const int32_t top = bits == 16 ? 0x7FFF : 0x7FFFFF;
  for (size_t i = 0; i < count; ++i) {
    const float scaled = in[i] * scale;
    int32_t v;
    if (scaled >= high)
      v = top;
    else if (scaled <= -static_cast<double>(scale))
      v = -top - 1;
    else
      v = static_cast<int32_t>(lrintf(scaled));
    out[i] = static_cast<Int>(static_cast<int32_t>(static_cast<uint32_t>(v) << shift));
  }
}

struct FifoFree {
  void operator()(AVAudioFifo* f) const { ffmpeg().av_audio_fifo_free(f); }
};

// The film being written.
class FilmSink : public FrameSink {
 public:
  FilmSink(ContainerSource& source, OutputTarget& target, const FilmPlan& plan, uint32_t channels, uint32_t rate);
  ~FilmSink() override;
  void write(const float* frames, int64_t count) override;
  void commit() override;

 private:
  void openEncoder();
  void openOutput();
  void addStreams();
  void encodeQueued(bool last);
  void encode(AVFrame* frame);
  void copyUntil(double seconds);
  void verify();
  void discard();
  Failure writeError(const std::string& what, int code = 0) const;

  ContainerSource& source_;
  OutputTarget& target_;
  const FilmPlan& plan_;
  uint32_t channels_, rate_;
  int encoderRate_ = 0;
  FormatPtr input_;
  std::unique_ptr<EndCheck> inputEnds_;
  AVFormatContext* out_ = nullptr;
  CodecPtr encoder_;
  SwrPtr resample_;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
  FramePtr frame_;
  PacketPtr packet_, held_;
  bool holding_ = false, inputDone_ = false;
  std::vector<int> map_;  // map_[input stream]: its output stream, -1 when dropped
  int newTrack_ = -1;
  std::map<int, int64_t> packetsWritten_;  // by output stream
  std::vector<uint8_t> converted_;
  int64_t queued_ = 0;      // samples (at the encoder's rate) given to the encoder
  int64_t startPts_ = 0;    // the new track's first sample on the film's time line, in 1/encoderRate
  bool started_ = false, committed_ = false;
  std::string tempName_;  // in the target's folder
  int fd_ = -1;
};

// The film goes out through the temporary file's own descriptor.
int writeOut(void* opaque, uint8_t* data, int size) {
  const int fd = *static_cast<const int*>(opaque);
  for (int done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    done += static_cast<int>(n);
  }
  return size;
}

int64_t seekOut(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<const int*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

void closeOut(AVFormatContext* out) {
  if (!out || !out->pb) return;
  ffmpeg().av_freep(&out->pb->buffer);
  ffmpeg().avio_context_free(&out->pb);
}

FilmSink::FilmSink(ContainerSource& source, OutputTarget& target, const FilmPlan& plan, uint32_t channels,
                   uint32_t rate)
    : source_(source), target_(target), plan_(plan), channels_(channels), rate_(rate) {
  try {
    input_ = openFilm(source.path());
    inputEnds_ = std::make_unique<EndCheck>(input_.get());
    packet_.reset(ffmpeg().av_packet_alloc());
    held_.reset(ffmpeg().av_packet_alloc());
    frame_.reset(ffmpeg().av_frame_alloc());
    if (!packet_ || !held_ || !frame_) throw Failure("out of memory");
    openEncoder();
    openOutput();
  } catch (...) {
    discard();
    throw;
  }
}

FilmSink::~FilmSink() {
  if (!committed_) discard();
}

Failure FilmSink::writeError(const std::string& what, int code) const {
  const std::string logged = takeFfmpegError();
  std::string why = code ? ffmpegErrorText(code) : "";
  if (!logged.empty()) why += (why.empty() ? "" : "; ") + logged;
  return Failure("writing " + target_.name() + ": " + what + (why.empty() ? "" : " (" + why + ")"));
}

void FilmSink::openEncoder() {
  const AVCodecID id = codecId(plan_.codec);
  const AVCodec* codec = plan_.codec == "opus" ? ffmpeg().avcodec_find_encoder_by_name("libopus") : nullptr;
  if (!codec) codec = ffmpeg().avcodec_find_encoder(id);
  if (!codec) throw Failure("this FFmpeg has no " + plan_.codec + " encoder");
  encoder_.reset(ffmpeg().avcodec_alloc_context3(codec));
  if (!encoder_) throw Failure("out of memory");
  AVCodecContext* e = encoder_.get();
  // The render's rate where the encoder takes it; else the nearest it takes above it (Opus: 48 kHz).
  encoderRate_ = static_cast<int>(rate_);
  if (plan_.codec == "opus") {
    encoderRate_ = 48000;  // what Opus decodes to everywhere
  } else if (codec->supported_samplerates) {
    int above = 0, largest = 0;
    bool exact = false;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
      exact = exact || *r == encoderRate_;
      if (*r >= encoderRate_ && (above == 0 || *r < above)) above = *r;
      largest = std::max(largest, *r);
    }
    if (!exact) encoderRate_ = above ? above : largest;
  }
  e->sample_rate = encoderRate_;
  e->time_base = AVRational{1, encoderRate_};
  // The library's six channels are L R C LFE Ls Rs: FFmpeg's 5.1 with back surrounds, as WAV files carry it.
  ffmpeg().av_channel_layout_from_mask(&e->ch_layout, channels_ == 6 ? AV_CH_LAYOUT_5POINT1_BACK : AV_CH_LAYOUT_STEREO);
  if (plan_.codec == "flac") {
    e->sample_fmt = plan_.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    e->bits_per_raw_sample = plan_.bits;
  } else {
    e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_FLTP) e->sample_fmt = *f;
    e->bit_rate = plan_.bitRate ? plan_.bitRate : defaultBitRate(plan_.codec, channels_);
  }
  if (plan_.muxer->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = ffmpeg().avcodec_open2(e, codec, nullptr);
  if (opened < 0) throw writeError("cannot open the " + plan_.codec + " encoder", opened);
  if (plan_.codec != "flac" || encoderRate_ != static_cast<int>(rate_)) {
    SwrContext* raw = nullptr;
    if (ffmpeg().swr_alloc_set_opts2(&raw, &e->ch_layout, e->sample_fmt, encoderRate_, &e->ch_layout, AV_SAMPLE_FMT_FLT,
                            static_cast<int>(rate_), 0, nullptr) < 0 ||
        ffmpeg().swr_init(raw) < 0) {
      ffmpeg().swr_free(&raw);
      throw Failure("cannot convert the render for the " + plan_.codec + " encoder");
    }
    resample_.reset(raw);
  }
  fifo_.reset(ffmpeg().av_audio_fifo_alloc(e->sample_fmt, static_cast<int>(channels_), 4096));
  if (!fifo_) throw Failure("out of memory");
}

void FilmSink::openOutput() {
  if (target_.stream())
    throw Failure("cannot write a film to " + target_.name() + ": a film is written to a file, not a stream");
  fd_ = createTemporary(target_.folder(), temporaryPrefix(target_), tempName_);
  if (fd_ < 0) throw Failure("cannot write in the folder of " + target_.name() + ": " + std::strerror(errno));
  if (ffmpeg().avformat_alloc_output_context2(&out_, plan_.muxer, nullptr, nullptr) < 0 || !out_)
    throw Failure("out of memory");
  addStreams();
  constexpr int kBufferBytes = 1 << 16;
  uint8_t* buffer = static_cast<uint8_t*>(ffmpeg().av_malloc(kBufferBytes));
  out_->pb = buffer ? ffmpeg().avio_alloc_context(buffer, kBufferBytes, 1, &fd_, nullptr, writeOut, seekOut) : nullptr;
  if (!out_->pb) {
    ffmpeg().av_free(buffer);
    throw Failure("out of memory");
  }
  out_->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int written = ffmpeg().avformat_write_header(out_, nullptr);
  if (written < 0) throw writeError("the " + plan_.container + " header cannot be written", written);
}

void FilmSink::addStreams() {
  const AVFormatContext* in = input_.get();
  const int track = source_.track();
  map_.assign(in->nb_streams, -1);
  auto addNewTrack = [&] {
    AVStream* s = ffmpeg().avformat_new_stream(out_, nullptr);
    if (!s) throw Failure("out of memory");
    newTrack_ = s->index;
    if (ffmpeg().avcodec_parameters_from_context(s->codecpar, encoder_.get()) < 0) throw Failure("out of memory");
    s->time_base = encoder_->time_base;
    s->disposition = AV_DISPOSITION_DEFAULT;
    ffmpeg().av_dict_set(&s->metadata, "title", plan_.title.c_str(), 0);
    const std::string language = source_.trackInfo().language;
    if (!language.empty()) ffmpeg().av_dict_set(&s->metadata, "language", language.c_str(), 0);
  };
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* is = in->streams[i];
    if (static_cast<int>(i) == track) {
      addNewTrack();
      if (plan_.replace) continue;
    }
    const AVCodecParameters* par = is->codecpar;
    const bool attachment = par->codec_type == AVMEDIA_TYPE_ATTACHMENT;
    if ((attachment && !(plan_.muxer->name && std::strcmp(plan_.muxer->name, "matroska") == 0)) ||
        (!attachment && ffmpeg().avformat_query_codec(plan_.muxer, par->codec_id, FF_COMPLIANCE_NORMAL) == 0))
      throw Failure("stream #" + std::to_string(i) + " of '" + source_.path() + "' (" +
                    ffmpeg().avcodec_get_name(par->codec_id) + ", " +
                    ffmpeg().av_get_media_type_string(par->codec_type) +
                    ") cannot be kept in " + plan_.container + "; write a Matroska file (.mkv)" +
                    (static_cast<int>(i) == track ? " or give --replace-track" : ""));
    AVStream* os = ffmpeg().avformat_new_stream(out_, nullptr);
    if (!os || ffmpeg().avcodec_parameters_copy(os->codecpar, par) < 0) throw Failure("out of memory");
    os->codecpar->codec_tag = 0;
    os->time_base = is->time_base;
    os->avg_frame_rate = is->avg_frame_rate;
    os->r_frame_rate = is->r_frame_rate;
    os->sample_aspect_ratio = is->sample_aspect_ratio;
    os->disposition = is->disposition;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) os->disposition &= ~AV_DISPOSITION_DEFAULT;
    ffmpeg().av_dict_copy(&os->metadata, is->metadata, 0);
    for (int k = 0; k < is->nb_side_data; ++k) {
      const AVPacketSideData& side = is->side_data[k];
      uint8_t* data = ffmpeg().av_stream_new_side_data(os, side.type, side.size);
      if (!data) throw Failure("out of memory");
      std::memcpy(data, side.data, side.size);
    }
    map_[i] = os->index;
  }
  ffmpeg().av_dict_copy(&out_->metadata, in->metadata, 0);
  if (in->nb_chapters > 0) {
    out_->chapters = static_cast<AVChapter**>(ffmpeg().av_calloc(in->nb_chapters, sizeof(AVChapter*)));
    if (!out_->chapters) throw Failure("out of memory");
    for (unsigned c = 0; c < in->nb_chapters; ++c) {
      const AVChapter* from = in->chapters[c];
      AVChapter* to = static_cast<AVChapter*>(ffmpeg().av_mallocz(sizeof(AVChapter)));
      if (!to) throw Failure("out of memory");
      out_->chapters[out_->nb_chapters++] = to;
      to->id = from->id;
      to->time_base = from->time_base;
      to->start = from->start;
      to->end = from->end;
      ffmpeg().av_dict_copy(&to->metadata, from->metadata, 0);
    }
  }
}

void FilmSink::write(const float* frames, int64_t count) {
  if (!started_) {
    started_ = true;
    startPts_ = std::llround(source_.startSeconds() * encoderRate_);
  }
  const int n = static_cast<int>(count);
  if (plan_.codec == "flac" && !resample_) {
    const size_t samples = static_cast<size_t>(count) * channels_;
    converted_.resize(samples * (plan_.bits == 16 ? 2 : 4));
    if (plan_.bits == 16)
      toInteger(frames, reinterpret_cast<int16_t*>(converted_.data()), samples, 16, 0);
    else
      toInteger(frames, reinterpret_cast<int32_t*>(converted_.data()), samples, 24, 8);
    void* planes[1] = {converted_.data()};
    if (ffmpeg().av_audio_fifo_write(fifo_.get(), planes, n) < n) throw Failure("out of memory");
  } else {
    FramePtr converted(ffmpeg().av_frame_alloc());
    if (!converted) throw Failure("out of memory");
    converted->format = encoder_->sample_fmt;
    converted->nb_samples = ffmpeg().swr_get_out_samples(resample_.get(), n);
    ffmpeg().av_channel_layout_copy(&converted->ch_layout, &encoder_->ch_layout);
    if (converted->nb_samples > 0) {
      if (ffmpeg().av_frame_get_buffer(converted.get(), 0) < 0) throw Failure("out of memory");
      const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(frames)};
      const int got = ffmpeg().swr_convert(resample_.get(), converted->extended_data, converted->nb_samples, in, n);
      if (got < 0) throw writeError("cannot convert the render", got);
      if (ffmpeg().av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->extended_data), got) < got)
        throw Failure("out of memory");
    }
  }
  encodeQueued(false);
  copyUntil(static_cast<double>(startPts_ + queued_) / encoderRate_);
}

void FilmSink::encodeQueued(bool last) {
  const int size = encoder_->frame_size > 0 ? encoder_->frame_size : 4096;
  while (ffmpeg().av_audio_fifo_size(fifo_.get()) >= size || (last && ffmpeg().av_audio_fifo_size(fifo_.get()) > 0)) {
    const int n = std::min(size, ffmpeg().av_audio_fifo_size(fifo_.get()));
    FramePtr frame(ffmpeg().av_frame_alloc());
    if (!frame) throw Failure("out of memory");
    frame->format = encoder_->sample_fmt;
    frame->nb_samples = n;
    frame->sample_rate = encoderRate_;
    ffmpeg().av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
    if (ffmpeg().av_frame_get_buffer(frame.get(), 0) < 0) throw Failure("out of memory");
    if (ffmpeg().av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), n) < n)
      throw Failure("out of memory");
    frame->pts = startPts_ + queued_;
    queued_ += n;
    encode(frame.get());
  }
}

void FilmSink::encode(AVFrame* frame) {
  const int sent = ffmpeg().avcodec_send_frame(encoder_.get(), frame);
  if (sent < 0) throw writeError("the " + plan_.codec + " encoder failed", sent);
  AVStream* os = out_->streams[newTrack_];
  for (;;) {
    const int r = ffmpeg().avcodec_receive_packet(encoder_.get(), packet_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) throw writeError("the " + plan_.codec + " encoder failed", r);
    packet_->stream_index = newTrack_;
    ffmpeg().av_packet_rescale_ts(packet_.get(), encoder_->time_base, os->time_base);
    // FLAC's last packet is empty: it carries the finished stream header for the muxer, not audio.
    const bool audio = packet_->size > 0;
    const int w = ffmpeg().av_interleaved_write_frame(out_, packet_.get());
    if (w < 0) throw writeError("cannot write the new track", w);
    if (audio) ++packetsWritten_[newTrack_];
  }
}

void FilmSink::copyUntil(double seconds) {
  for (;;) {
    if (!holding_) {
      if (inputDone_) return;
      const int r = ffmpeg().av_read_frame(input_.get(), held_.get());
      if (r == AVERROR_EOF) {
        inputDone_ = true;
        return;
      }
      if (r < 0) throw Failure("reading '" + source_.path() + "': " + ffmpegErrorText(r) + " (the film is damaged)");
      const std::string logged = takeFfmpegError();
      if (!logged.empty() || (held_->flags & AV_PKT_FLAG_CORRUPT))
        throw Failure("reading '" + source_.path() + "': " + (logged.empty() ? "a damaged packet" : logged) +
                      " (the film is damaged)");
      inputEnds_->saw(input_.get(), held_.get());
      holding_ = true;
    }
    const int from = held_->stream_index;
    const int to = from >= 0 && from < static_cast<int>(map_.size()) ? map_[from] : -1;
    if (to < 0) {
      ffmpeg().av_packet_unref(held_.get());
      holding_ = false;
      continue;
    }
    const AVStream* is = input_->streams[from];
    const int64_t at = held_->dts != AV_NOPTS_VALUE ? held_->dts : held_->pts;
    if (seconds >= 0 && at != AV_NOPTS_VALUE && at * av_q2d(is->time_base) > seconds) return;
    held_->stream_index = to;
    held_->pos = -1;
    ffmpeg().av_packet_rescale_ts(held_.get(), is->time_base, out_->streams[to]->time_base);
    const int w = ffmpeg().av_interleaved_write_frame(out_, held_.get());  // takes the packet and blanks it
    holding_ = false;
    if (w < 0) throw writeError("cannot copy stream #" + std::to_string(from), w);
    ++packetsWritten_[to];
  }
}

void FilmSink::commit() {
  if (!started_) startPts_ = std::llround(source_.startSeconds() * encoderRate_);
  if (resample_) {  // what the resampler still holds
    FramePtr rest(ffmpeg().av_frame_alloc());
    if (!rest) throw Failure("out of memory");
    rest->format = encoder_->sample_fmt;
    rest->nb_samples = ffmpeg().swr_get_out_samples(resample_.get(), 0);
    ffmpeg().av_channel_layout_copy(&rest->ch_layout, &encoder_->ch_layout);
    if (rest->nb_samples > 0) {
      if (ffmpeg().av_frame_get_buffer(rest.get(), 0) < 0) throw Failure("out of memory");
      const int got = ffmpeg().swr_convert(resample_.get(), rest->extended_data, rest->nb_samples, nullptr, 0);
      if (got > 0 &&
          ffmpeg().av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(rest->extended_data), got) < got)
        throw Failure("out of memory");
    }
  }
  encodeQueued(true);
  encode(nullptr);
  copyUntil(-1);
  inputEnds_->check(source_.path());
  const int trailer = ffmpeg().av_write_trailer(out_);
  if (trailer < 0) throw writeError("the film cannot be finished", trailer);
  ffmpeg().avio_flush(out_->pb);
  const int failed = out_->pb->error;
  closeOut(out_);
  if (failed < 0) throw writeError("the film cannot be finished", failed);
  if (fsync(fd_) != 0) throw writeError(std::strerror(errno));
  verify();
  takeMode(target_, fd_);
  const int c = close(fd_);
  fd_ = -1;
  if (c != 0) throw writeError(std::strerror(errno));
  if (!commitTemporary(target_.folder(), tempName_, target_.base()))
    throw Failure("cannot move the finished output into " + target_.name() + ": " + std::strerror(errno));
  tempName_.clear();
  ffmpeg().avformat_free_context(out_);
  out_ = nullptr;
  committed_ = true;
}

// Reads the finished film whole: every stream holds the packets written to it, and the new track decodes
// to every frame of the render.
void FilmSink::verify() {
  FormatPtr back;
  try {
    back = openFilm("/proc/self/fd/" + std::to_string(fd_));
  } catch (const Failure& e) {
    throw writeError(std::string("the finished film cannot be read back: ") + e.what());
  }
  if (back->nb_streams != out_->nb_streams)
    throw writeError("the finished film holds " + std::to_string(back->nb_streams) + " of the " +
                     std::to_string(out_->nb_streams) + " streams written");
  const AVCodecParameters* par = back->streams[newTrack_]->codecpar;
  const AVCodec* decoder = ffmpeg().avcodec_find_decoder(par->codec_id);
  CodecPtr codec(decoder ? ffmpeg().avcodec_alloc_context3(decoder) : nullptr);
  if (!codec || ffmpeg().avcodec_parameters_to_context(codec.get(), par) < 0 ||
      ffmpeg().avcodec_open2(codec.get(), decoder, nullptr) < 0)
    throw writeError("the new track of the finished film cannot be decoded");
  codec->pkt_timebase = back->streams[newTrack_]->time_base;
  std::map<int, int64_t> found;
  int64_t decoded = 0;
  PacketPtr packet(ffmpeg().av_packet_alloc());
  FramePtr frame(ffmpeg().av_frame_alloc());
  auto drain = [&] {
    while (ffmpeg().avcodec_receive_frame(codec.get(), frame.get()) == 0) {
      decoded += frame->nb_samples;
      ffmpeg().av_frame_unref(frame.get());
    }
  };
  for (int r; (r = ffmpeg().av_read_frame(back.get(), packet.get())) != AVERROR_EOF;) {
    if (r < 0) throw writeError("the finished film cannot be read back", r);
    ++found[packet->stream_index];
    if (packet->stream_index == newTrack_) {
      if (ffmpeg().avcodec_send_packet(codec.get(), packet.get()) < 0)
        throw writeError("the new track of the finished film cannot be decoded");
      drain();
    }
    ffmpeg().av_packet_unref(packet.get());
  }
  ffmpeg().avcodec_send_packet(codec.get(), nullptr);
  drain();
  takeFfmpegError();
  for (const auto& [stream, count] : packetsWritten_)
    if (found[stream] != count)
      throw writeError("stream #" + std::to_string(stream) + " of the finished film holds " +
                       std::to_string(found[stream]) + " of the " + std::to_string(count) + " packets written");
  // Lossless: every frame. Lossy codecs add their priming and padding, at most a frame or two of samples.
  const int64_t slack = plan_.codec == "flac" ? 0 : 2 * std::max(encoder_->frame_size, 1024) + encoder_->initial_padding;
  if (decoded < queued_ || decoded > queued_ + slack)
    throw writeError("the new track of the finished film holds " + std::to_string(decoded) + " of the " +
                     std::to_string(queued_) + " frames written");
}

void FilmSink::discard() {
  if (out_) {
    closeOut(out_);
    ffmpeg().avformat_free_context(out_);
    out_ = nullptr;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) discardTemporary(target_.folder(), tempName_);
  tempName_.clear();
}

}  // namespace

FilmPlan planFilm(const OutputTarget& target, const RenderOptions& options, const FilmOptions& film,
                  const ContainerSource& source) {
  const FilmContainer* c = filmContainer(target.given(), options.format);
  FilmPlan plan;
  plan.muxer = ffmpeg().av_guess_format(c->muxer, nullptr, nullptr);
  if (!plan.muxer) throw Failure("this FFmpeg cannot write " + std::string(c->label));
  plan.container = c->label;
  plan.codec = film.codec.empty() ? c->codec : lowered(film.codec);
  if (codecId(plan.codec) == AV_CODEC_ID_NONE)
    throw UsageError("--codec: '" + film.codec + "' is not one of flac, aac, opus");
  const std::string holds = c->codecs;
  if (holds.find(plan.codec) == std::string::npos ||
      ffmpeg().avformat_query_codec(plan.muxer, codecId(plan.codec), FF_COMPLIANCE_NORMAL) != 1)
    throw UsageError("--codec " + plan.codec + ": a new track in " + plan.container + " is " + holds +
                     " (Matroska takes flac, aac and opus)");
  if (plan.codec == "flac") {
    if (!film.bitrate.empty()) throw UsageError("--bitrate is for aac and opus; FLAC is lossless");
    if (!options.subtype.empty() && options.subtype != "pcm16" && options.subtype != "pcm24")
      throw UsageError("--subtype: a FLAC track holds pcm16 or pcm24");
    plan.bits = options.subtype == "pcm16" ? 16 : 24;
  } else {
    if (!options.subtype.empty()) throw UsageError("--subtype is for FLAC tracks; give --bitrate for " + plan.codec);
    if (!film.bitrate.empty()) plan.bitRate = parseBitRate(film.bitrate);
  }
  const ParameterPlan parameters = planParameters(options.parameters, source.channels());
  plan.title = film.title.empty() ? titleFor(parameters.values.at(ORLA_PARAM_OUTPUT_MODE)) : film.title;
  plan.replace = film.replaceTrack;
  plan.format.integer = plan.codec == "flac";
  plan.format.lossy = !plan.format.integer;
  plan.format.name = c->name;
  const size_t others = source.info().streams.size() - (plan.replace ? 1 : 0);
  plan.newTrack = source.track();  // placed just before the source track, or in its place
  plan.streamsCopied = static_cast<int>(others);
  const std::string codecText = plan.codec == "flac" ? "FLAC " + std::to_string(plan.bits) + "-bit"
                                                     : (plan.codec == "aac" ? "AAC" : "Opus");
  plan.format.description = plan.container + " film: a new " + codecText + " track '" + plan.title + "' from track #" +
                            std::to_string(source.track()) + (plan.replace ? " in its place" : "") + ", " +
                            std::to_string(others) + (others == 1 ? " stream" : " streams") + " and " +
                            std::to_string(source.info().chapters) + " chapters copied";
  return plan;
}

bool filmsSupported() { return true; }

std::string filmLibraries() {
  auto version = [](const char* name, unsigned v) {
    return std::string(name) + " " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
  };
  std::string why;
  if (!ffmpegLoads(&why)) return "the FFmpeg libraries, which are missing here: " + why;
  const FfmpegFunctions& f = ffmpeg();
  return version("libavformat", f.avformat_version()) + ", " + version("libavcodec", f.avcodec_version()) + ", " +
         version("libavutil", f.avutil_version()) + ", " + version("libswresample", f.swresample_version());
}

bool isFilm(const std::string& input) {
  struct stat st {};
  if (input == "-" || stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  SF_INFO info{};
  if (SNDFILE* f = sf_open(input.c_str(), SFM_READ, &info)) {
    sf_close(f);
    return false;
  }
  // Without the libraries a film's name still takes the film path, which says what is missing.
  if (!ffmpegLoads()) return isFilmOutput(input, "");
  quietFfmpeg();
  AVFormatContext* raw = nullptr;
  if (ffmpeg().avformat_open_input(&raw, input.c_str(), nullptr, nullptr) < 0) {
    takeFfmpegError();
    // A film's name: the film path says why it cannot be read (an MP4 without its index, ...).
    return isFilmOutput(input, "");
  }
  ffmpeg().avformat_close_input(&raw);
  takeFfmpegError();
  return true;
}

RenderReport renderFilm(const std::string& input, const std::string& output, const TargetFor& targetFor,
                        const RenderOptions& options, const FilmOptions& film, bool verbose, const NoteSink& notes) {
  ContainerSource source(input, film);
  OutputTarget target = targetFor(source.identity());
  if (!isFilmOutput(output, options.format)) {
    for (const auto& [given, name] : {std::pair<bool, const char*>{!film.codec.empty(), "--codec"},
                                      {!film.bitrate.empty(), "--bitrate"},
                                      {film.replaceTrack, "--replace-track"},
                                      {!film.title.empty(), "--title"}})
      if (given)
        throw UsageError(std::string(name) + " is for a film output (.mkv, .mp4, .mov, .webm); " + outputName(output) +
                         " is a sound file");
    RenderReport report = render(source, target, options, verbose, notes);
    report.filmTrack = source.track();
    return report;
  }
  const FilmPlan plan = planFilm(target, options, film, source);
  SinkPlan sink;
  sink.format = plan.format;
  sink.open = [&](uint32_t channels, uint32_t rate) {
    return std::unique_ptr<FrameSink>(new FilmSink(source, target, plan, channels, rate));
  };
  if (verbose && notes) notes(input + ": writing a " + plan.format.description);
  RenderReport report = render(source, target, options, verbose, notes, &sink);
  report.filmTrack = source.track();
  report.newTrack = plan.newTrack;
  report.newTrackCodec = plan.codec;
  report.streamsCopied = plan.streamsCopied;
  return report;
}

}  // namespace orla_cli

namespace orla_cli {

nlohmann::json filmInfo(const std::string& path, const FilmOptions& film) {
  const FilmInfo info = probeFilm(path);
  nlohmann::json streams = nlohmann::json::array();
  for (const StreamInfo& s : info.streams) {
    nlohmann::json j = {{"index", s.index}, {"kind", s.kind}, {"codec", s.codec}, {"default", s.isDefault}};
    if (!s.detail.empty()) j["detail"] = s.detail;
    if (s.kind == "audio") {
      j["channels"] = s.channels;
      j["layout"] = s.layout;
      j["sample_rate"] = s.sampleRate;
    }
    j["language"] = s.language.empty() ? nlohmann::json(nullptr) : nlohmann::json(s.language);
    j["title"] = s.title.empty() ? nlohmann::json(nullptr) : nlohmann::json(s.title);
    if (s.seconds >= 0) j["seconds"] = s.seconds;
    streams.push_back(j);
  }
  nlohmann::json chosen = nullptr;
  try {
    chosen = chooseTrack(info, film);
  } catch (const CliError&) {  // no audio track, or none that fits
  }
  return {{"file", path},       {"format", info.format}, {"seconds", info.seconds >= 0 ? nlohmann::json(info.seconds) : nullptr},
          {"chapters", info.chapters}, {"streams", streams}, {"chosen", chosen}};
}

}  // namespace orla_cli
