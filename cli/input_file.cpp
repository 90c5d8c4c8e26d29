#include "input_file.h"

#include <fcntl.h>
#include <orla/channel_fold.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "descriptor_io.h"
#include "errors.h"
#include "input_stream.h"
#include "ogg_order.h"

namespace orla_cli {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// ---- channel placement -------------------------------------------------------------------------------

enum Position { kL, kR, kC, kLfe, kLs, kRs, kUnplaced };

Position positionOf(int mapValue) {
  switch (mapValue) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return kL;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return kR;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return kC;
    case SF_CHANNEL_MAP_LFE: return kLfe;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT: return kLs;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT: return kRs;
    default: return kUnplaced;
  }
}

const char* mapName(int v) {
  static const char* const names[] = {
      "invalid", "mono", "left", "right", "center", "front left", "front right", "front center",
      "rear center", "rear left", "rear right", "LFE", "front left of center", "front right of center",
      "side left", "side right", "top center", "top front left", "top front right", "top front center",
      "top rear left", "top rear right", "top rear center", "ambisonic W", "ambisonic X", "ambisonic Y",
      "ambisonic Z"};
  if (v >= 0 && v < static_cast<int>(sizeof names / sizeof names[0])) return names[v];
  return "unknown";
}

// The 7.1 speaker a channel map position names; false for positions a 7.1 frame has not.
bool speakerOf(int mapValue, orla::Speaker& speaker) {
  switch (mapValue) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: speaker = orla::Speaker::FrontLeft; return true;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: speaker = orla::Speaker::FrontRight; return true;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: speaker = orla::Speaker::FrontCenter; return true;
    case SF_CHANNEL_MAP_LFE: speaker = orla::Speaker::LowFrequency; return true;
    case SF_CHANNEL_MAP_REAR_LEFT: speaker = orla::Speaker::BackLeft; return true;
    case SF_CHANNEL_MAP_REAR_RIGHT: speaker = orla::Speaker::BackRight; return true;
    case SF_CHANNEL_MAP_SIDE_LEFT: speaker = orla::Speaker::SideLeft; return true;
    case SF_CHANNEL_MAP_SIDE_RIGHT: speaker = orla::Speaker::SideRight; return true;
    default: return false;
  }
}

// The library's channel order per channel count, as positions.
std::vector<Position> libraryOrder(int channels) {
  if (channels == 2) return {kL, kR};
  if (channels == 4) return {kL, kR, kLs, kRs};
  return {kL, kR, kC, kLfe, kLs, kRs};
}

const char* orderText(int channels) {
  if (channels == 2) return "L, R";
  if (channels == 4) return "L, R, Ls, Rs";
  return "L, R, C, LFE, Ls, Rs";
}

// The channel names of a file's map, as a message shows them.
std::string mapText(const std::vector<int>& map) {
  std::string names;
  for (size_t ch = 0; ch < map.size(); ++ch) names += (ch ? ", " : "") + std::string(mapName(map[ch]));
  return names;
}

}  // namespace

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : quoted(path); }
std::string outputName(const std::string& path) { return path == "-" ? "standard output" : quoted(path); }
std::string inputLabel(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string outputLabel(const std::string& path) { return path == "-" ? "standard output" : path; }

int64_t bytesPerSample(int subtype) {
  switch (subtype & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

int64_t declaredFramesFromLog(const std::string& log, int64_t found, int64_t bytesPerFrame) {
  if (bytesPerFrame <= 0 || found < 0) return -1;
  // The sizes of the sample data chunk say it best; the container's size also counts the chunks after it.
  static const char* const kDataLabels[] = {"data", "Data Size", "SSND"};
  static const char* const kContainerLabels[] = {"RIFF", "FORM", "riff", "Riff size"};
  long double dataMissing = -1, containerMissing = -1;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    const auto should = line.find("(should be ");
    if (colon == std::string::npos || should == std::string::npos || should < colon) continue;
    std::string label = line.substr(0, colon);
    label.erase(0, label.find_first_not_of(" \t"));
    label.erase(label.find_last_not_of(" \t") + 1);
    char* end = nullptr;
    const unsigned long long claimed = std::strtoull(line.c_str() + colon + 1, &end, 10);
    if (end == line.c_str() + colon + 1) continue;
    const unsigned long long actual = std::strtoull(line.c_str() + should + 11, nullptr, 10);
    // All ones in a 32-bit field, or a 64-bit size past any disk: the writer did not know the length.
    if ((claimed >= 0xFFFFFFF0ull && claimed <= 0xFFFFFFFFull) || claimed >= (1ull << 62) || claimed <= actual)
      continue;
    const long double missing = static_cast<long double>(claimed - actual);
    for (const char* l : kDataLabels)
      if (label == l) dataMissing = missing;
    for (const char* l : kContainerLabels)
      if (label == l) containerMissing = missing;
  }
  const long double missing = dataMissing >= 0 ? dataMissing : containerMissing;
  if (missing < 0) return -1;
  const long double frames = static_cast<long double>(found) + missing / bytesPerFrame + 0.5L;
  return frames > static_cast<long double>(kMostPlausibleFrames) ? -1 : static_cast<int64_t>(frames);
}

// ---- input -------------------------------------------------------------------------------------------

InputFile::InputFile(const std::string& path) : path_(path), name_(inputName(path)) {
  openDescriptor(path);
  openSoundFile();
  readLength();
  placeChannels();
}

void InputFile::openDescriptor(const std::string& path) {
  if (path == "-") {
    if (standardDescriptorWasClosed(STDIN_FILENO))
      throw Failure("cannot read input standard input: it was closed when orla started");
    if (isatty(STDIN_FILENO))
      throw UsageError("standard input is a terminal; pipe or redirect a sound file into it, or name a file");
    fd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) throw Failure("cannot read standard input: " + std::string(std::strerror(errno)));
  } else {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
      throw Failure("cannot read input " + name_ + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Failure("cannot read input " + name_ + ": it is a folder");
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw Failure("cannot read input " + name_ + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(fd_, &st) == 0) identity_ = FileIdentity{true, st.st_dev, st.st_ino};
}

void InputFile::openSoundFile() {
  struct stat st {};
  // A regular file at its start is read as it is; anything else is a stream.
  const bool seekable = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd_, 0, SEEK_CUR) == 0;
  int readFd = fd_;
  if (!seekable) {
    const int source = fd_;
    fd_ = -1;
    stream_ = std::make_unique<StreamInput>(source, name_);
    readFd = stream_->fd();
  }
  rewindable_ = seekable || stream_->buffered();

  file_ = sf_open_fd(readFd, SFM_READ, &info_, SF_FALSE);
  if (!file_)
    throw Failure("cannot read input " + name_ + ": not a sound file libsndfile can read (" +
                  sf_strerror(nullptr) + ")");
}

void InputFile::readLength() {
  frames_ = info_.frames >= 0 && info_.frames <= kMostPlausibleFrames ? info_.frames : -1;
  // A streamed WAV says "all ones" for its data size; libsndfile divides that into frames.
  const int major = info_.format & SF_FORMAT_TYPEMASK;
  const int64_t frameBytes = bytesPerSample(info_.format) * info_.channels;
  if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && frameBytes > 0 && frames_ >= 0xFFFFFFFFll / frameBytes)
    frames_ = -1;
  std::string log(16384, '\0');
  sf_command(file_, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  log.resize(std::strlen(log.c_str()));
  declaredInLog_ = declaredFramesFromLog(log, frames_ < 0 ? 0 : frames_, frameBytes);
  if (frames_ < 0) declaredInLog_ = -1;
}

void InputFile::placeChannels() {
  const int n = info_.channels;
  if (n != 2 && n != 4 && n != 6 && n != 8) {
    sf_close(file_);
    file_ = nullptr;
    throw Failure("input " + name_ + " has " + std::to_string(n) + (n == 1 ? " channel" : " channels") +
                  "; supported layouts: stereo (2: L, R), quad (4: L, R, Ls, Rs), 5.1 (6: L, R, C, LFE, Ls, Rs), "
                  "7.1 (8: FL, FR, FC, LFE, BL, BR, SL, SR, folded to 5.1)");
  }

  std::vector<int> map(n, SF_CHANNEL_MAP_INVALID);
  const bool hasMap = sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE &&
                      std::any_of(map.begin(), map.end(), [](int v) { return v != SF_CHANNEL_MAP_INVALID; });
  if (n == 8) {
    placeSevenOne(map, hasMap);
    return;
  }

  source_.resize(n);
  for (int k = 0; k < n; ++k) source_[k] = k;
  if (hasMap) {
    const std::vector<Position> wanted = libraryOrder(n);
    std::vector<int> placed(kUnplaced, -1);
    bool ok = true;
    for (int ch = 0; ch < n && ok; ++ch) {
      const Position p = positionOf(map[ch]);
      if (p == kUnplaced || placed[p] >= 0 || std::find(wanted.begin(), wanted.end(), p) == wanted.end())
        ok = false;
      else
        placed[p] = ch;
    }
    if (!ok) {
      const std::string names = mapText(map);
      sf_close(file_);
      file_ = nullptr;
      throw Failure("input " + name_ + ": channel map (" + names + ") cannot be placed; " + std::to_string(n) +
                    " channels must be " + orderText(n) + " (front, center, LFE, and back or side positions)");
    }
    for (int k = 0; k < n; ++k) source_[k] = placed[wanted[k]];
    mapped_ = true;
  } else if (n == 6 && isOgg(info_.format)) {
    for (int k = 0; k < n; ++k) source_[k] = kOggSix[k];
  }
  for (int k = 0; k < n; ++k) identity_order_ = identity_order_ && source_[k] == k;
}

// 7.1: by the file's channel map, else in the Ogg order or the WAV order; folded to 5.1 as it is read.
void InputFile::placeSevenOne(const std::vector<int>& map, bool hasMap) {
  const int n = static_cast<int>(map.size());
  orla::SevenOneOrder order = isOgg(info_.format) ? orla::kVorbisSevenOneOrder : orla::kWaveSevenOneOrder;
  foldOrder_ = isOgg(info_.format) ? "the Ogg order FL FC FR SL SR BL BR LFE"
                                   : "the WAV order FL FR FC LFE BL BR SL SR";
  bool ok = true;
  // The old 7.1 mask (front left and right of center where the side pair is), which libsndfile itself
  // writes for any eight channels without a map, is taken for what it nearly always is: the WAV order.
  const int legacy[8] = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_CENTER,
                         SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT,  SF_CHANNEL_MAP_REAR_RIGHT,
                         SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER};
  if (hasMap && std::equal(map.begin(), map.end(), legacy)) {
    foldOrder_ += ", which the file's old 7.1 mask with a front-of-center pair stands for";
  } else if (hasMap) {
    for (int ch = 0; ch < n && ok; ++ch) ok = speakerOf(map[ch], order[ch]);
    foldOrder_ = "the file's channel map";
  }
  if (!ok || !orla::makeFoldMap(order, foldMap_)) {
    sf_close(file_);
    file_ = nullptr;
    throw Failure("input " + name_ + ": channel map (" + mapText(map) + ") cannot be placed; 8 channels must be " +
                  "front left, right and center, LFE, back left and right, side left and right");
  }
  fold_ = true;
  mapped_ = hasMap && foldOrder_ == "the file's channel map";
}

InputFile::~InputFile() {
  if (file_) sf_close(file_);
  stream_.reset();
  if (fd_ >= 0) close(fd_);
}

std::string InputFile::layoutNote() const {
  if (fold_) return "7.1 (in " + foldOrder_ + ") folded to 5.1";
  if (mapped_) return identity_order_ ? "channels as the file's channel map names them"
                                      : "channels placed by the file's channel map";
  if (!identity_order_) return "channels from the Ogg order L C R Ls Rs LFE";
  return {};
}

void InputFile::rewind() {
  if (!rewindable_ || sf_seek(file_, 0, SEEK_SET) != 0)
    throw Failure("cannot read input " + name_ + " a second time: " + sf_strerror(file_));
}

int64_t InputFile::read(float* out, int64_t count) {
  const int n = info_.channels;
  float* target = identity_order_ && !fold_ ? out : nullptr;
  if (!target) {
    scratch_.resize(static_cast<size_t>(count) * n);
    target = scratch_.data();
  }
  const sf_count_t got = sf_readf_float(file_, target, count);
  if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR))
    throw Failure("reading " + name_ + ": " + sf_strerror(file_));
  if (got == 0 && stream_) stream_->checkRelay();
  if (fold_)
    orla::foldSevenOneToFiveOne(foldMap_, scratch_.data(), out, static_cast<size_t>(got));
  else if (!identity_order_)
    for (sf_count_t f = 0; f < got; ++f)
      for (int k = 0; k < n; ++k) out[f * n + k] = scratch_[f * n + source_[k]];
  return got;
}

int64_t InputFile::declaredBeyond(int64_t found) const {
  const int64_t declared = std::max(frames_, declaredInLog_);
  return declared > found ? declared : -1;
}

}  // namespace orla_cli
