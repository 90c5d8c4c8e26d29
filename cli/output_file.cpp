#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "descriptor_io.h"
#include "errors.h"
#include "interrupts.h"
#include "ogg_order.h"

namespace orla_cli {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void splitPath(const std::string& path, std::string& dir, std::string& base) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

// ---- where the output goes ---------------------------------------------------------------------------

bool allDigits(const std::string& s) {
  return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The descriptor a name stands for (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N of this
// process), or -1. Such names are written through the descriptor: what they resolve to on disk is not a
// file to replace but whatever the descriptor is open on.
int descriptorAlias(const std::string& path) {
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes)
    if (path.compare(0, prefix.size(), prefix) == 0 && allDigits(path.substr(prefix.size())))
      return std::atoi(path.c_str() + prefix.size());
  return -1;
}

bool isSeekableFile(int fd) {
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) &&
         lseek(fd, 0, SEEK_CUR) == 0;
}

void refuseSameFile(int fd, const FileIdentity& input, const std::string& name) {
  struct stat st {};
  if (input.known && fstat(fd, &st) == 0 && st.st_dev == input.device && st.st_ino == input.inode)
    throw Failure("output " + name + " is the same file as the input; choose another output");
}

// ---- formats -----------------------------------------------------------------------------------------

struct NamedCode {
  const char* name;
  int code;
};

const NamedCode kFormats[] = {
    {"wav", SF_FORMAT_WAV},   {"wavex", SF_FORMAT_WAVEX}, {"w64", SF_FORMAT_W64}, {"rf64", SF_FORMAT_RF64},
    {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF},   {"aif", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF},
    {"caf", SF_FORMAT_CAF},   {"au", SF_FORMAT_AU},       {"snd", SF_FORMAT_AU},  {"ogg", SF_FORMAT_OGG},
    {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS}};

const NamedCode kSubtypes[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},   {"pcm32", SF_FORMAT_PCM_32},
    {"pcm8", SF_FORMAT_PCM_S8},  {"float", SF_FORMAT_FLOAT},    {"double", SF_FORMAT_DOUBLE},
    {"vorbis", SF_FORMAT_VORBIS}, {"opus", SF_FORMAT_OPUS},     {"alaw", SF_FORMAT_ALAW},
    {"ulaw", SF_FORMAT_ULAW}};

std::string namesOf(const NamedCode* table, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i ? ", " : "") + std::string(table[i].name);
  return s;
}

// The most sample data a container with 32-bit chunk sizes holds, leaving room for its header chunks.
// WAV sizes are unsigned; AIFF sizes are signed in most readers. 0: no such limit.
uint64_t dataLimit(int major) {
  constexpr uint64_t kHeaderRoom = 4096;
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) return UINT64_C(0xFFFFFFFF) - kHeaderRoom;
  if (major == SF_FORMAT_AIFF) return UINT64_C(0x7FFFFFFF) - kHeaderRoom;
  return 0;
}

// Containers written front to back without seeking: WAV with the streaming header, AU, FLAC and Ogg.
bool streamable(int major) {
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AU || major == SF_FORMAT_FLAC ||
         major == SF_FORMAT_OGG;
}

bool validFormat(int format, uint32_t channels) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = static_cast<int>(channels);
  info.format = format;
  return sf_format_check(&info) == SF_TRUE;
}

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

// ---- output target -----------------------------------------------------------------------------------

OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : given_(std::move(other.given_)), name_(std::move(other.name_)), path_(std::move(other.path_)),
      fd_(other.fd_), seekable_(other.seekable_), exists_(other.exists_), existing_(other.existing_) {
  other.fd_ = -1;
}

OutputTarget::~OutputTarget() {
  if (fd_ >= 0) close(fd_);
}

OutputTarget OutputTarget::resolve(const std::string& output, const FileIdentity& input, bool force) {
  OutputTarget t;
  t.given_ = output;
  t.name_ = outputName(output);

  // Follow the name's own symbolic links (not those of its folders) until a descriptor alias or a name
  // that is not a link.
  std::string p = output;
  int alias = output == "-" ? STDOUT_FILENO : -1;
  for (int hop = 0; alias < 0 && hop < 40; ++hop) {
    alias = descriptorAlias(p);
    struct stat ls {};
    if (alias >= 0 || lstat(p.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) break;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t n = readlink(p.c_str(), link.data(), PATH_MAX);
    if (n <= 0) break;
    const std::string target(link.data(), static_cast<size_t>(n));
    std::string dir, base;
    splitPath(p, dir, base);
    p = target[0] == '/' ? target : (dir == "/" ? "/" : dir + "/") + target;
  }

  if (alias >= 0) {
    const int flags = fcntl(alias, F_GETFL);
    if (flags < 0)
      throw Failure("cannot write output " + t.name_ + ": descriptor " + std::to_string(alias) + " is not open");
    if ((flags & O_ACCMODE) == O_RDONLY)
      throw Failure("cannot write output " + t.name_ + ": descriptor " + std::to_string(alias) +
                    " is open for reading only");
    t.fd_ = fcntl(alias, F_DUPFD_CLOEXEC, 3);
    if (t.fd_ < 0) throw Failure("cannot write output " + t.name_ + ": " + std::strerror(errno));
  } else {
    struct stat st {};
    if (stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) throw Failure("output " + t.name_ + " is a folder");
      if (S_ISSOCK(st.st_mode))
        throw Failure("cannot write output " + t.name_ + ": it is a socket, which takes no writes by name");
      // A FIFO, terminal or device: written in place (opening a FIFO waits for its reader).
      t.fd_ = open(p.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (t.fd_ < 0) throw Failure("cannot write output " + t.name_ + ": " + std::strerror(errno));
    }
  }
  if (t.fd_ >= 0) {
    if (isatty(t.fd_))
      throw UsageError("output " + t.name_ + " is a terminal; redirect it to a file or a pipe, or name a file");
    refuseSameFile(t.fd_, input, t.name_);
    t.seekable_ = isSeekableFile(t.fd_);
    return t;
  }

  // A regular file, existing or not: checks before anything is written.
  std::string dir, base;
  splitPath(p, dir, base);
  if (base.empty() || base == "." || base == "..") throw Failure("output " + t.name_ + " names a folder, not a file");
  struct stat ds {};
  if (stat(dir.c_str(), &ds) != 0)
    throw Failure("output folder " + quoted(dir) + " of " + t.name_ +
                  (errno == ENOENT ? std::string(" does not exist") : ": " + std::string(std::strerror(errno))));
  if (!S_ISDIR(ds.st_mode)) throw Failure("output folder " + quoted(dir) + " of " + t.name_ + " is not a folder");
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    throw Failure("output folder " + quoted(dir) + " is not writable: " + std::strerror(errno));
  struct stat os {};
  if (stat(p.c_str(), &os) == 0) {
    if (input.known && os.st_dev == input.device && os.st_ino == input.inode)
      throw Failure("output " + t.name_ + " is the same file as input; choose another output name");
    // Write-protected as cp sees it, and for root also a file whose owner may not write it.
    if (!force && (access(p.c_str(), W_OK) != 0 || !(os.st_mode & S_IWUSR))) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(os.st_mode & 07777));
      throw Failure("output " + t.name_ + " is write-protected (mode " + mode + "); --force replaces it");
    }
    t.exists_ = true;
    t.existing_ = os;
  }
  t.path_ = p;
  return t;
}

// ---- output format -----------------------------------------------------------------------------------

OutputFormat chooseOutputFormat(const OutputTarget& target, const std::string& formatName,
                                const std::string& subtypeName, uint32_t channels, int64_t frames) {
  const std::string& path = target.given();
  const bool pipe = target.stream() && !target.seekableStream();
  int major = 0;
  std::string majorName;
  if (!formatName.empty()) {
    majorName = lowered(formatName);
    for (const NamedCode& f : kFormats)
      if (majorName == f.name) major = f.code;
    if (!major)
      throw UsageError("--format: '" + formatName + "' is not one of " +
                       namesOf(kFormats, sizeof kFormats / sizeof kFormats[0]));
  } else {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
      major = SF_FORMAT_WAV;
      majorName = "wav";
    } else {
      majorName = lowered(path.substr(dot + 1));
      for (const NamedCode& f : kFormats)
        if (majorName == f.name) major = f.code;
      if (!major)
        throw UsageError("cannot tell the output format from the extension '." + majorName + "' of '" + path +
                         "'; name it with --format (" +
                         namesOf(kFormats, sizeof kFormats / sizeof kFormats[0]) + ")");
    }
  }
  // Plain WAV cannot say where more than two channels go; the extensible header carries the mask.
  if ((major & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && channels > 2) major = SF_FORMAT_WAVEX | (major & SF_FORMAT_SUBMASK);

  int sub = major & SF_FORMAT_SUBMASK;
  major &= SF_FORMAT_TYPEMASK;
  if (pipe && !streamable(major))
    throw UsageError("format " + majorName + " cannot be written to " + target.name() +
                     ", which cannot seek: libsndfile must go back to finish its header; choose --format wav, au, "
                     "flac, ogg or opus");
  if (!subtypeName.empty()) {
    const std::string want = lowered(subtypeName);
    sub = 0;
    for (const NamedCode& s : kSubtypes)
      if (want == s.name) sub = s.code;
    if (!sub)
      throw UsageError("--subtype: '" + subtypeName + "' is not one of " +
                       namesOf(kSubtypes, sizeof kSubtypes / sizeof kSubtypes[0]));
    // 8-bit PCM is unsigned in some containers and signed in others.
    if (sub == SF_FORMAT_PCM_S8 && !validFormat(major | sub, channels)) sub = SF_FORMAT_PCM_U8;
    if (!validFormat(major | sub, channels))
      throw UsageError("format " + majorName + " cannot hold " + want + " samples");
  } else if (!sub) {
    for (int candidate : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS}) {
      if (validFormat(major | candidate, channels)) {
        sub = candidate;
        break;
      }
    }
    if (!sub) throw UsageError("format " + majorName + " cannot be written");
  }
  if (!validFormat(major | sub, channels))
    throw UsageError("format " + majorName + " cannot hold " + std::to_string(channels) + " channels");

  // A WAV or AIFF file past its size limit would be written without complaint and read back wrong. A
  // WAV stream says "unknown length" and has no such limit.
  OutputFormat out;
  const uint64_t limit = pipe ? 0 : dataLimit(major);
  const uint64_t frameBytes = static_cast<uint64_t>(bytesPerSample(sub)) * channels;
  if (limit > 0 && frameBytes > 0 && frames > 0 && static_cast<uint64_t>(frames) > limit / frameBytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", static_cast<double>(frames) * static_cast<double>(frameBytes) / (1 << 30));
    if (major == SF_FORMAT_AIFF || !formatName.empty())
      throw UsageError("the render of " + std::to_string(frames) + " frames needs " + std::string(size) +
                       " GiB, more than format " + majorName + " can hold; choose --format rf64, w64, caf or flac");
    major = SF_FORMAT_RF64;
    out.note = "the render needs " + std::string(size) + " GiB, more than WAV can hold; writing RF64 (WAV with " +
               "64-bit sizes) to " + target.name();
  }

  out.format = major | sub;
  out.lossy = sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS;
  out.integer = !(sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || out.lossy);
  out.name = majorName;
  SF_FORMAT_INFO fi{};
  fi.format = major;
  std::string majorText = sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 ? fi.name : majorName;
  SF_FORMAT_INFO si{};
  si.format = sub;
  std::string subText = sf_command(nullptr, SFC_GET_FORMAT_INFO, &si, sizeof si) == 0 ? si.name : "";
  out.description = subText.empty() ? majorText : majorText + ", " + subText;
  return out;
}

std::string streamingWavHeader(int format, uint32_t channels, uint32_t sampleRate) {
  const int major = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) return {};
  uint32_t tag = 1, bits = 0;
  switch (sub) {
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_16: bits = 16; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32: bits = 32; break;
    case SF_FORMAT_FLOAT: tag = 3, bits = 32; break;
    case SF_FORMAT_DOUBLE: tag = 3, bits = 64; break;
    case SF_FORMAT_ALAW: tag = 6, bits = 8; break;
    case SF_FORMAT_ULAW: tag = 7, bits = 8; break;
    default: return {};
  }
  const bool extensible = major == SF_FORMAT_WAVEX || channels > 2;
  const uint32_t blockAlign = channels * bits / 8;
  std::string fmt;
  put16(fmt, extensible ? 0xFFFE : tag);
  put16(fmt, channels);
  put32(fmt, sampleRate);
  put32(fmt, sampleRate * blockAlign);
  put16(fmt, blockAlign);
  put16(fmt, bits);
  if (extensible) {
    put16(fmt, 22);
    put16(fmt, bits);
    // Front left and right; for six channels also center, LFE, back left and back right.
    put32(fmt, channels == 6 ? 0x3F : channels == 2 ? 0x3 : 0);
    put32(fmt, tag);  // the sub-format GUID: the format tag, then 0000-0010-8000-00AA00389B71
    put16(fmt, 0x0000);
    put16(fmt, 0x0010);
    fmt += std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
  } else if (tag != 1) {
    put16(fmt, 0);  // cbSize: no extension
  }
  std::string h = "RIFF";
  put32(h, 0xFFFFFFFF);
  h += "WAVEfmt ";
  put32(h, static_cast<uint32_t>(fmt.size()));
  h += fmt;
  h += "data";
  put32(h, 0xFFFFFFFF);
  return h;
}

// ---- output file -------------------------------------------------------------------------------------

OutputFile::OutputFile(OutputTarget& target, const OutputFormat& format, uint32_t channels, uint32_t sampleRate)
    : target_(target), channels_(channels), rate_(sampleRate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = static_cast<int>(channels);
  info.format = format.format;
  int writeFd = target.fd();
  if (!target.stream()) {
    fd_ = createTemporaryBeside(target, tempPath_);
    writeFd = fd_;
  } else if (!target.seekableStream()) {
    // libsndfile writes no WAV to a pipe: the header of a stream of unknown length, then the raw samples.
    const std::string header = streamingWavHeader(format.format, channels, sampleRate);
    if (!header.empty()) {
      if (!writeFully(writeFd, header.data(), header.size()))
        throw Failure("writing " + target.name() + ": " + std::strerror(errno));
      info.format = SF_FORMAT_RAW | (format.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    }
  }
  file_ = sf_open_fd(writeFd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    const std::string why = sf_strerror(nullptr);
    discard();
    throw Failure("cannot write " + target.name() + ": " + why);
  }
  oggOrder_ = channels == 6 && isOgg(format.format);
  if (format.integer) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The peak chunk carries the time of writing; without it the same render gives the same bytes.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  std::vector<int> map = channels == 6
                             ? std::vector<int>{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                                SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
                                                SF_CHANNEL_MAP_REAR_RIGHT}
                             : std::vector<int>{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT};
  if (map.size() == channels)  // formats without a channel map simply refuse it
    sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
}

int createTemporaryBeside(const OutputTarget& target, std::string& path) {
  // ".NAME.orla-XXXXXX" beside the destination, NAME cut (on a character boundary) to fit the longest
  // name the folder takes.
  std::string dir, base;
  splitPath(target.path(), dir, base);
  const long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::string suffix = ".orla-XXXXXX";
  size_t keep = static_cast<size_t>(nameMax > 0 ? nameMax : NAME_MAX) - 1 - suffix.size();
  if (base.size() > keep) {
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base.resize(keep);
  }
  const std::string pattern = (dir == "/" ? std::string("/") : dir + "/") + "." + base + suffix;
  const int fd = createTemporary(pattern, path);
  if (fd < 0) throw Failure("cannot write in output folder " + quoted(dir) + ": " + std::strerror(errno));
  return fd;
}

void takeOverMode(const OutputTarget& target, int fd) {
  // A replaced file keeps its permission bits (and, where allowed, its owner); a new one gets the mode
  // an ordinary new file would have.
  mode_t mode;
  if (target.exists()) {
    const struct stat& old = target.existing();
    mode = old.st_mode & 07777;
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0)
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::write(const float* frames, int64_t count) {
  if (oggOrder_) {
    scratch_.resize(static_cast<size_t>(count) * 6);
    for (int64_t f = 0; f < count; ++f)
      for (int j = 0; j < 6; ++j) scratch_[f * 6 + j] = frames[f * 6 + kOggSixInFile[j]];
    frames = scratch_.data();
  }
  if (sf_writef_float(file_, frames, count) != count) throw writeError(sf_strerror(file_));
  written_ += count;
}

void OutputFile::verify(const std::string& readPath) {
  SF_INFO info{};
  SNDFILE* back = sf_open(readPath.c_str(), SFM_READ, &info);
  if (!back) throw writeError("the finished file cannot be read back (" + std::string(sf_strerror(nullptr)) + ")");
  // The header's length, then the last frames themselves: an encoder whose final writes failed leaves
  // a header that promises more than the file holds.
  int64_t found = info.frames;
  if (info.frames == written_ && info.channels == static_cast<int>(channels_) &&
      info.samplerate == static_cast<int>(rate_)) {
    const int64_t start = std::max<int64_t>(0, written_ - 4096);
    found = start;
    if (start == 0 || sf_seek(back, start, SEEK_SET) == start) {
      std::vector<float> tail(static_cast<size_t>(1024) * channels_);
      sf_count_t n;
      while ((n = sf_readf_float(back, tail.data(), 1024)) > 0) found += n;
    }
  }
  sf_close(back);
  if (found != written_)
    throw writeError("the finished file holds " + std::to_string(found < 0 ? 0 : found) + " of the " +
                     std::to_string(written_) + " frames written");
}

void OutputFile::commit() {
  const int closeResult = sf_close(file_);
  file_ = nullptr;
  if (closeResult != 0) throw writeError(sf_error_number(closeResult));
  if (!target_.stream()) {
    if (fsync(fd_) != 0) throw writeError(std::strerror(errno));
    verify(tempPath_);
    takeOverMode(target_, fd_);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) throw writeError(std::strerror(errno));
    if (!commitTemporary(tempPath_, target_.path()))
      throw Failure("cannot move the finished output into " + target_.name() + ": " + std::strerror(errno));
    tempPath_.clear();
  } else if (target_.seekableStream()) {
    if (fsync(target_.fd()) != 0 && errno != EINVAL) throw writeError(std::strerror(errno));
    verify("/proc/self/fd/" + std::to_string(target_.fd()));
  }
  committed_ = true;
}

Failure OutputFile::writeError(const std::string& why) const {
  // libsndfile's encoders report a failed write as an "internal error"; say what the file system says.
  std::string message = "writing " + target_.name() + ": " + why;
  struct statvfs fs {};
  const int fd = fd_ >= 0 ? fd_ : target_.fd();
  if (why.find("No space") == std::string::npos && fd >= 0 && fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0)
    message += " (no space left on the output's file system)";
  return Failure(message);
}

void OutputFile::discard() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) discardTemporary(tempPath_);
  tempPath_.clear();
}

}  // namespace orla_cli
