#include "container_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "errors.h"
#include "ffmpeg.h"
#include "report.h"

namespace orla_cli {

// ---- FFmpeg's messages and objects ---------------------------------------------------------------------

namespace {

thread_local std::string tFirstError;

void logToThread(void* object, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int prefix = 0;
  ffmpeg().av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
  if (!tFirstError.empty()) return;
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  tFirstError = text.empty() ? "an unnamed error" : text;
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* e = ffmpeg().av_dict_get(metadata, key, nullptr, 0);
  return e && e->value ? e->value : "";
}

const char* kindOf(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "video";
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "attachment";
    case AVMEDIA_TYPE_DATA: return "data";
    default: return "unknown";
  }
}

std::string layoutText(const AVChannelLayout& layout) {
  char text[128];
  if (ffmpeg().av_channel_layout_describe(&layout, text, sizeof text) < 0) return "unknown";
  return text;
}

FilmInfo describe(const AVFormatContext* film) {
  FilmInfo info;
  info.format = film->iformat && film->iformat->long_name ? film->iformat->long_name : "unknown";
  if (film->duration != AV_NOPTS_VALUE) info.seconds = static_cast<double>(film->duration) / AV_TIME_BASE;
  info.chapters = static_cast<int>(film->nb_chapters);
  for (unsigned i = 0; i < film->nb_streams; ++i) {
    const AVStream* s = film->streams[i];
    const AVCodecParameters* p = s->codecpar;
    StreamInfo t;
    t.index = static_cast<int>(i);
    t.kind = kindOf(p->codec_type);
    const char* codec = ffmpeg().avcodec_get_name(p->codec_id);
    t.codec = codec ? codec : "unknown";
    t.language = tag(s->metadata, "language");
    t.title = tag(s->metadata, "title");
    t.isDefault = (s->disposition & AV_DISPOSITION_DEFAULT) != 0;
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) t.seconds = s->duration * av_q2d(s->time_base);
    if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      t.channels = p->ch_layout.nb_channels;
      t.sampleRate = p->sample_rate;
      t.layout = layoutText(p->ch_layout);
    } else if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      t.detail = std::to_string(p->width) + "x" + std::to_string(p->height);
    } else if (p->codec_type == AVMEDIA_TYPE_ATTACHMENT) {
      t.detail = tag(s->metadata, "filename");
    }
    info.streams.push_back(t);
  }
  return info;
}

std::string trackList(const FilmInfo& info) {
  std::string list;
  for (const StreamInfo& s : info.streams) {
    if (s.kind != "audio") continue;
    list += (list.empty() ? "" : ", ") + std::string("#") + std::to_string(s.index) + " (" + s.codec + ", " +
            std::to_string(s.channels) + " channels" + (s.language.empty() ? "" : ", " + s.language) + ")";
  }
  return list.empty() ? "none" : list;
}

}  // namespace

void quietFfmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { ffmpeg().av_log_set_callback(logToThread); });
}

std::string takeFfmpegError() {
  std::string e;
  e.swap(tFirstError);
  return e;
}

std::string ffmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ffmpeg().av_strerror(code, text, sizeof text);
  return text;
}

void FormatCloser::operator()(AVFormatContext* c) const { ffmpeg().avformat_close_input(&c); }
void CodecCloser::operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
void PacketFree::operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
void FrameFree::operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
void SwrFree::operator()(SwrContext* s) const { ffmpeg().swr_free(&s); }

FormatPtr openFilm(const std::string& path) {
  quietFfmpeg();
  takeFfmpegError();
  AVFormatContext* raw = ffmpeg().avformat_alloc_context();
  if (!raw) throw Failure("out of memory");
  // Checksums checked and damage an error: a film read for copying must not lose packets unnoticed.
  raw->error_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
  const int opened = ffmpeg().avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    const std::string logged = takeFfmpegError();
    throw Failure("cannot read input '" + path + "': neither a sound file libsndfile reads nor a film " +
                  "libavformat reads (" + ffmpegErrorText(opened) + (logged.empty() ? "" : "; " + logged) + ")");
  }
  FormatPtr film(raw);
  const int found = ffmpeg().avformat_find_stream_info(film.get(), nullptr);
  if (found < 0)
    throw Failure("cannot read the streams of '" + path + "': " + ffmpegErrorText(found));
  takeFfmpegError();  // what probing said of streams nobody decodes
  return film;
}

FilmInfo probeFilm(const std::string& path) { return describe(openFilm(path).get()); }

int chooseTrack(const FilmInfo& info, const FilmOptions& film) {
  if (film.track >= 0 && !film.language.empty())
    throw UsageError("--track and --language both choose the track; give one of them");
  if (film.track >= 0) {
    if (film.track >= static_cast<int>(info.streams.size()) || info.streams[film.track].kind != "audio")
      throw UsageError("--track " + std::to_string(film.track) + ": the film has no audio track #" +
                       std::to_string(film.track) + "; its audio tracks: " + trackList(info) +
                       " ('orla info FILE' lists them)");
    return film.track;
  }
  // The first with the most channels among those that can be placed (a 6.1 or mono track beside a 5.1
  // one does not take the choice), else the first with the most, which then names what it cannot place.
  int best = -1;
  for (const StreamInfo& s : info.streams) {
    if (s.kind != "audio") continue;
    if (!film.language.empty() && lowered(s.language) != lowered(film.language)) continue;
    if (best < 0) {
      best = s.index;
      continue;
    }
    const StreamInfo& b = info.streams[best];
    const bool placeable = placeableTrackChannels(s.channels), bestPlaceable = placeableTrackChannels(b.channels);
    if (placeable != bestPlaceable ? placeable : s.channels > b.channels) best = s.index;
  }
  if (best < 0 && film.language.empty())
    throw Failure("the film has no audio track (libavformat reads it as " + info.format + ")");
  if (best < 0)
    throw UsageError("--language " + film.language + ": the film has no audio track in that language; its audio "
                     "tracks: " + trackList(info));
  return best;
}

// ---- the end of a film ---------------------------------------------------------------------------------

EndCheck::EndCheck(const AVFormatContext* film) {
  if (film->duration != AV_NOPTS_VALUE && film->duration > 0 &&
      film->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    const int64_t start = film->start_time == AV_NOPTS_VALUE ? 0 : film->start_time;
    declaredEnd_ = static_cast<double>(start + film->duration) / AV_TIME_BASE;
  }
}

void EndCheck::saw(const AVFormatContext* film, const AVPacket* packet) {
  const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (at == AV_NOPTS_VALUE) return;
  const AVStream* s = film->streams[packet->stream_index];
  end_ = std::max(end_, (at + std::max<int64_t>(packet->duration, 0)) * av_q2d(s->time_base));
}

void EndCheck::check(const std::string& name) const {
  constexpr double kSlackSeconds = 0.5;  // streams end unevenly by a frame or so
  if (declaredEnd_ > 0 && end_ < declaredEnd_ - kSlackSeconds)
    throw Failure("input '" + name + "' is truncated: its streams end at " + formatSeconds(end_) +
                  ", its container declares " + formatSeconds(declaredEnd_));
}

// ---- the chosen track ----------------------------------------------------------------------------------

namespace {

// The library channel (L R C LFE Ls Rs, or L R Ls Rs for four) a declared channel feeds; -1 for none.
int slotOf(AVChannel ch, int libraryChannels) {
  const bool quad = libraryChannels == 4;
  switch (ch) {
    case AV_CHAN_FRONT_LEFT: return 0;
    case AV_CHAN_FRONT_RIGHT: return 1;
    case AV_CHAN_FRONT_CENTER: return quad ? -1 : 2;
    case AV_CHAN_LOW_FREQUENCY: return quad ? -1 : 3;
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT: return quad ? 2 : 4;
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT: return quad ? 3 : 5;
    default: return -1;
  }
}

bool speakerOf(AVChannel ch, orla::Speaker& speaker) {
  switch (ch) {
    case AV_CHAN_FRONT_LEFT: speaker = orla::Speaker::FrontLeft; return true;
    case AV_CHAN_FRONT_RIGHT: speaker = orla::Speaker::FrontRight; return true;
    case AV_CHAN_FRONT_CENTER: speaker = orla::Speaker::FrontCenter; return true;
    case AV_CHAN_LOW_FREQUENCY: speaker = orla::Speaker::LowFrequency; return true;
    case AV_CHAN_BACK_LEFT: speaker = orla::Speaker::BackLeft; return true;
    case AV_CHAN_BACK_RIGHT: speaker = orla::Speaker::BackRight; return true;
    case AV_CHAN_SIDE_LEFT: speaker = orla::Speaker::SideLeft; return true;
    case AV_CHAN_SIDE_RIGHT: speaker = orla::Speaker::SideRight; return true;
    default: return false;
  }
}

}  // namespace

ContainerSource::ContainerSource(const std::string& path, const FilmOptions& film) : path_(path), film_(film) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) identity_ = FileIdentity{true, st.st_dev, st.st_ino};
  open();
}

ContainerSource::~ContainerSource() = default;

const StreamInfo& ContainerSource::trackInfo() const { return info_.streams[static_cast<size_t>(track_)]; }

Failure ContainerSource::readError(const std::string& why) const {
  const double at = rate_ ? static_cast<double>(decoded_) / rate_ : 0.0;
  return Failure("reading audio track #" + std::to_string(track_) + " of '" + path_ + "' at " + formatSeconds(at) +
                 ": " + why + " (the film is damaged; nothing was written)");
}

void ContainerSource::open() {
  format_ = openFilm(path_);
  info_ = describe(format_.get());
  track_ = chooseTrack(info_, film_);
  const AVStream* stream = format_->streams[track_];
  const AVCodecParameters* par = stream->codecpar;
  const AVCodec* decoder = ffmpeg().avcodec_find_decoder(par->codec_id);
  if (!decoder)
    throw Failure("audio track #" + std::to_string(track_) + " of '" + path_ + "' is " +
                  ffmpeg().avcodec_get_name(par->codec_id) + ", which this FFmpeg cannot decode");
  codec_.reset(ffmpeg().avcodec_alloc_context3(decoder));
  if (!codec_ || ffmpeg().avcodec_parameters_to_context(codec_.get(), par) < 0) throw Failure("out of memory");
  codec_->pkt_timebase = stream->time_base;
  // A damaged frame is an error, not a burst of concealment.
  codec_->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
  const int opened = ffmpeg().avcodec_open2(codec_.get(), decoder, nullptr);
  if (opened < 0)
    throw Failure("cannot decode audio track #" + std::to_string(track_) + " of '" + path_ + "': " +
                  ffmpegErrorText(opened));
  takeFfmpegError();

  rate_ = static_cast<uint32_t>(codec_->sample_rate);
  const AVChannelLayout& layout = codec_->ch_layout;
  const int n = layout.nb_channels;
  trackChannels_ = static_cast<uint32_t>(n);
  layoutName_ = layoutText(layout);
  AVChannelLayout placed{};
  declaredLayout_ = layout.order != AV_CHANNEL_ORDER_UNSPEC;
  if (declaredLayout_)
    ffmpeg().av_channel_layout_copy(&placed, &layout);
  else if (n == 4)  // no layout declared: four channels are quad, as in a sound file
    ffmpeg().av_channel_layout_from_mask(&placed, AV_CH_LAYOUT_QUAD);
  else  // the usual one for the count
    ffmpeg().av_channel_layout_default(&placed, n);
  if (!declaredLayout_) layoutName_ = "no layout declared, taken as " + layoutText(placed);
  const std::string cannot = "audio track #" + std::to_string(track_) + " of '" + path_ + "' has " +
                             std::to_string(n) + " channels (" + layoutName_ + ")" +
                             ", which cannot be placed; supported: stereo, quad (side or back), 5.0 and 5.1 "
                             "(side or back), 7.1";
  fold_ = false;
  source_.clear();
  if (n == 8) {
    orla::SevenOneOrder order{};
    bool ok = true;
    for (int c = 0; c < n && ok; ++c)
      ok = speakerOf(ffmpeg().av_channel_layout_channel_from_index(&placed, c), order[c]);
    ffmpeg().av_channel_layout_uninit(&placed);
    if (!ok || !orla::makeFoldMap(order, foldMap_)) throw Failure(cannot);
    fold_ = true;
    libraryChannels_ = orla::kFiveOneChannels;
  } else if (placeableTrackChannels(n)) {
    libraryChannels_ = n == 5 ? 6u : static_cast<uint32_t>(n);
    source_.assign(libraryChannels_, -1);
    bool ok = true;
    for (int c = 0; c < n && ok; ++c) {
      const int slot =
          slotOf(ffmpeg().av_channel_layout_channel_from_index(&placed, c), static_cast<int>(libraryChannels_));
      ok = slot >= 0 && source_[static_cast<size_t>(slot)] < 0;
      if (ok) source_[static_cast<size_t>(slot)] = c;
    }
    ffmpeg().av_channel_layout_uninit(&placed);
    // Every channel placed; only five channels leave a gap, and only the LFE.
    for (size_t k = 0; k < source_.size() && ok; ++k) ok = source_[k] >= 0 || (n == 5 && k == 3);
    if (!ok) throw Failure(cannot);
  } else {
    ffmpeg().av_channel_layout_uninit(&placed);
    throw Failure(cannot);
  }

  int64_t declared = -1;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    declared = ffmpeg().av_rescale_q(stream->duration, stream->time_base, AVRational{1, static_cast<int>(rate_)});
  else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    declared = ffmpeg().av_rescale(format_->duration, rate_, AV_TIME_BASE);
  frames_ = declared;
  ends_ = std::make_unique<EndCheck>(format_.get());
  packet_.reset(ffmpeg().av_packet_alloc());
  frame_.reset(ffmpeg().av_frame_alloc());
  if (!packet_ || !frame_) throw Failure("out of memory");
  convert_.reset();
  started_ = flushed_ = finished_ = false;
  decoded_ = 0;
  startSeconds_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
  pending_.clear();
  pendingPos_ = 0;
}

void ContainerSource::rewind() { open(); }

std::string ContainerSource::layoutNote() const {
  const std::string track = "audio track #" + std::to_string(track_) + " (" + trackInfo().codec + ", " + layoutName_ +
                            (trackInfo().language.empty() ? "" : ", " + trackInfo().language) + ")";
  if (fold_) return track + ", 7.1 folded to 5.1";
  if (trackChannels_ == 5) return track + ", with a silent LFE";
  return declaredLayout_ ? track + " by its declared layout" : track;
}

void ContainerSource::take(const AVFrame* frame) {
  if (frame->ch_layout.nb_channels != static_cast<int>(trackChannels_) ||
      frame->sample_rate != static_cast<int>(rate_))
    throw readError("the track changes from " + std::to_string(trackChannels_) + " channels at " +
                    std::to_string(rate_) + " Hz to " + std::to_string(frame->ch_layout.nb_channels) +
                    " channels at " + std::to_string(frame->sample_rate) + " Hz");
  if (!started_) {
    started_ = true;
    const AVStream* stream = format_->streams[track_];
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
      startSeconds_ = frame->best_effort_timestamp * av_q2d(stream->time_base);
  }
  if (!convert_) {
    SwrContext* raw = nullptr;
    AVChannelLayout* layout = const_cast<AVChannelLayout*>(&frame->ch_layout);
    if (ffmpeg().swr_alloc_set_opts2(&raw, layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
        ffmpeg().swr_init(raw) < 0) {
      ffmpeg().swr_free(&raw);
      throw readError("cannot convert its samples");
    }
    convert_.reset(raw);
  }
  const int count = frame->nb_samples;
  const size_t n = trackChannels_;
  converted_.resize(static_cast<size_t>(count) * n);
  uint8_t* out = reinterpret_cast<uint8_t*>(converted_.data());
  const int got =
      ffmpeg().swr_convert(convert_.get(), &out, count, const_cast<const uint8_t**>(frame->extended_data), count);
  if (got != count) throw readError("cannot convert its samples");
  // Keep what is still to be read, then append the frame in the library's order.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_ * libraryChannels_));
  pendingPos_ = 0;
  const size_t at = pending_.size();
  pending_.resize(at + static_cast<size_t>(count) * libraryChannels_);
  float* dst = pending_.data() + at;
  if (fold_) {
    orla::foldSevenOneToFiveOne(foldMap_, converted_.data(), dst, static_cast<size_t>(count));
  } else {
    for (int f = 0; f < count; ++f)
      for (size_t k = 0; k < libraryChannels_; ++k) {
        const int c = source_[k];
        dst[f * libraryChannels_ + k] = c < 0 ? 0.0f : converted_[f * n + static_cast<size_t>(c)];
      }
  }
  decoded_ += count;
}

bool ContainerSource::decodeMore() {
  if (finished_) return false;
  AVCodecContext* codec = codec_.get();
  if (!flushed_) {
    const int r = ffmpeg().av_read_frame(format_.get(), packet_.get());
    if (r == AVERROR_EOF) {
      ffmpeg().avcodec_send_packet(codec, nullptr);
      flushed_ = true;
    } else if (r < 0) {
      const std::string logged = takeFfmpegError();
      throw readError(ffmpegErrorText(r) + (logged.empty() ? "" : "; " + logged));
    } else {
      ends_->saw(format_.get(), packet_.get());
      const bool mine = packet_->stream_index == track_;
      const bool corrupt = (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0;
      const int sent = mine ? ffmpeg().avcodec_send_packet(codec, packet_.get()) : 0;
      const int stream = packet_->stream_index;
      ffmpeg().av_packet_unref(packet_.get());
      if (corrupt) throw readError("stream #" + std::to_string(stream) + " holds a damaged packet");
      if (sent < 0) {
        const std::string logged = takeFfmpegError();
        throw readError(logged.empty() ? ffmpegErrorText(sent) : logged);
      }
    }
  }
  for (;;) {
    const int r = ffmpeg().avcodec_receive_frame(codec, frame_.get());
    if (r == AVERROR(EAGAIN)) break;
    if (r == AVERROR_EOF) {
      finished_ = true;
      ends_->check(path_);
      break;
    }
    if (r < 0) {
      const std::string logged = takeFfmpegError();
      throw readError(logged.empty() ? ffmpegErrorText(r) : logged);
    }
    take(frame_.get());
    ffmpeg().av_frame_unref(frame_.get());
  }
  const std::string logged = takeFfmpegError();
  if (!logged.empty()) throw readError(logged);
  return true;
}

int64_t ContainerSource::read(float* out, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const size_t available = pending_.size() / libraryChannels_ - pendingPos_;
    if (available == 0) {
      if (!decodeMore()) break;
      continue;
    }
    const size_t take = std::min<size_t>(available, static_cast<size_t>(count - done));
    std::copy_n(pending_.data() + pendingPos_ * libraryChannels_, take * libraryChannels_,
                out + static_cast<size_t>(done) * libraryChannels_);
    pendingPos_ += take;
    done += static_cast<int64_t>(take);
  }
  return done;
}

}  // namespace orla_cli
