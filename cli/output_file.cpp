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

// Folds ASCII letters only, whatever the locale, which is enough to match the lower-case names in
// the format tables.
std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Splits at the last slash without touching the disk: "a/b.wav" gives "a" and "b.wav", "b.wav"
// gives "." and "b.wav", "/b.wav" gives "/" and "b.wav". A trailing slash leaves base empty, which
// resolve() refuses as a folder.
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
  // At most nine digits, so the atoi in descriptorAlias cannot overflow an int.
  return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The descriptor a name stands for (/dev/stdout, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N of this
// process), or -1. Such names are written through the descriptor: what they resolve to on disk is not a
// file to replace but whatever the descriptor is open on.
int descriptorAlias(const std::string& path) {
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  // The whole rest of the name must be digits: "/dev/fd/5" gives 5, while "/dev/fd/5x" gives -1
  // and is treated as an ordinary path.
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes)
    if (path.compare(0, prefix.size(), prefix) == 0 && allDigits(path.substr(prefix.size())))
      return std::atoi(path.c_str() + prefix.size());
  return -1;
}

// True only for a regular file positioned at its start and not opened for appending. Finishing a
// header means going back to offset 0: in append mode that write would land at the end, and after
// earlier output it would hit someone else's bytes. Such files are handled like a pipe.
bool isSeekableFile(int fd) {
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) &&
         lseek(fd, 0, SEEK_CUR) == 0;
}

// "/proc/PID/fd/N" of another process: its process and descriptor numbers, or false.
bool otherProcessDescriptor(const std::string& path, std::string& pid, std::string& number) {
  const std::string prefix = "/proc/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  const auto fd = path.find("/fd/", prefix.size());
  if (fd == std::string::npos) return false;
  pid = path.substr(prefix.size(), fd - prefix.size());
  number = path.substr(fd + 4);
  return allDigits(pid) && allDigits(number);
}

int openFolder(int at, const std::string& dir) { return openat(at, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

Failure folderFailure(const std::string& dir, const std::string& name, int error) {
  if (error == ENOENT) return Failure("output folder " + quoted(dir) + " of " + name + " does not exist");
  if (error == ENOTDIR) return Failure("output folder " + quoted(dir) + " of " + name + " is not a folder");
  return Failure("output folder " + quoted(dir) + " of " + name + ": " + std::strerror(error));
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// ---- formats -----------------------------------------------------------------------------------------

struct NamedCode {
  const char* name;
  int code;
};

// Several names may share a code. "opus" also carries a subtype, which chooseOutputFormat splits
// off; the other entries leave the sample type open. Error messages list the names in this order.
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
  // Stereo float takes 8 bytes a frame, so WAV's 4294963199 bytes hold 536870399 whole frames, a
  // little over three hours at 48 kHz.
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

// Appends the low byte first whatever the machine's own byte order, as RIFF requires;
// put32(0x12345678) appends 78 56 34 12.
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
    : given_(std::move(other.given_)), name_(std::move(other.name_)), base_(std::move(other.base_)),
      folder_(other.folder_), fd_(other.fd_), seekable_(other.seekable_), exists_(other.exists_),
      existing_(other.existing_), input_(other.input_) {
  other.fd_ = -1;
  other.folder_ = -1;
}

OutputTarget::~OutputTarget() {
  if (fd_ >= 0) close(fd_);
  if (folder_ >= 0) close(folder_);
}

void OutputTarget::refuseSameFile(const FileIdentity& other, const std::string& what) const {
  struct stat st {};
  const bool have = stream() ? fstat(fd_, &st) == 0 : exists_;
  if (!stream()) st = existing_;
  if (other.known && have && st.st_dev == other.device && st.st_ino == other.inode)
    throw Failure("output " + name_ + " is the same file as " + what + "; choose another output");
}

OutputTarget OutputTarget::resolve(const std::string& output, const FileIdentity& input, bool force) {
  std::string dir, base;
  splitPath(output, dir, base);
  if (output != "-" && descriptorAlias(output) < 0) {
    std::string pid, number;
    if (!otherProcessDescriptor(output, pid, number)) {
      if (base.empty() || base == "." || base == "..")
        throw Failure("output " + outputName(output) + " names a folder, not a file");
      const int folder = openFolder(AT_FDCWD, dir);
      if (folder < 0) throw folderFailure(dir, outputName(output), errno);
      try {
        OutputTarget t = resolveIn(folder, dir, base, output, input, force);
        close(folder);
        return t;
      } catch (...) {
        close(folder);
        throw;
      }
    }
  }
  return descriptorName(output, input);
}

OutputTarget OutputTarget::descriptorName(const std::string& given, const FileIdentity& input) {
  // A descriptor name: written through the descriptor, never replaced.
  OutputTarget t;
  t.given_ = given;
  t.name_ = outputName(given);
  const int alias = given == "-" ? STDOUT_FILENO : descriptorAlias(given);
  std::string pid, number;
  if (alias >= 0) {
    if (standardDescriptorWasClosed(alias))
      throw Failure("cannot write output " + t.name_ + ": descriptor " + std::to_string(alias) +
                    " was closed when orla started");
    const int flags = fcntl(alias, F_GETFL);
    if (flags < 0)
      throw Failure("cannot write output " + t.name_ + ": descriptor " + std::to_string(alias) + " is not open");
    if ((flags & O_ACCMODE) == O_RDONLY)
      throw Failure("cannot write output " + t.name_ + ": descriptor " + std::to_string(alias) +
                    " is open for reading only");
    t.fd_ = fcntl(alias, F_DUPFD_CLOEXEC, 3);
    if (t.fd_ < 0) throw Failure("cannot write output " + t.name_ + ": " + std::strerror(errno));
  } else if (otherProcessDescriptor(given, pid, number)) {
    // Another process's descriptor: what it is open on (a pipe, a socket, a file) opened afresh.
    t.fd_ = open(given.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (t.fd_ < 0) {
      const int e = errno;
      std::vector<char> link(PATH_MAX + 1);
      const ssize_t n = readlink(given.c_str(), link.data(), PATH_MAX);
      const std::string what = n > 0 ? " (" + std::string(link.data(), static_cast<size_t>(n)) + ")" : "";
      throw Failure("cannot write output " + t.name_ + ", descriptor " + number + " of process " + pid + what +
                    ": " + std::strerror(e));
    }
  } else {
    throw Failure("output " + t.name_ + " names no descriptor");
  }
  t.finish(input);
  return t;
}

OutputTarget OutputTarget::resolveIn(int folderIn, const std::string& folderName, const std::string& baseIn,
                                     const std::string& given, const FileIdentity& input, bool force) {
  OutputTarget t;
  t.given_ = given;
  t.name_ = outputName(given);
  std::string dir = folderName, base = baseIn;
  // Follow the name's own symbolic links (not those of its folders), each step from the folder the
  // last one reached, until a descriptor name or a name that is not a link.
  int folder = fcntl(folderIn, F_DUPFD_CLOEXEC, 3);
  if (folder < 0) throw Failure("cannot write output " + t.name_ + ": " + std::strerror(errno));
  t.folder_ = folder;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat ls {};
    if (fstatat(t.folder_, base.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(ls.st_mode)) break;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t n = readlinkat(t.folder_, base.c_str(), link.data(), PATH_MAX);
    if (n <= 0) break;
    const std::string target(link.data(), static_cast<size_t>(n));
    std::string pid, number;
    if (target[0] == '/' && (descriptorAlias(target) >= 0 || otherProcessDescriptor(target, pid, number))) {
      close(t.folder_);
      t.folder_ = -1;
      OutputTarget alias = descriptorName(target, input);
      alias.given_ = given;
      alias.name_ = t.name_;
      return alias;
    }
    std::string targetDir, targetBase;
    splitPath(target, targetDir, targetBase);
    const std::string shown = target[0] == '/' ? targetDir : joined(dir, targetDir);
    const int next = openFolder(target[0] == '/' ? AT_FDCWD : t.folder_, targetDir);
    if (next < 0) throw folderFailure(shown, t.name_, errno);
    close(t.folder_);
    t.folder_ = next;
    dir = shown;
    base = targetBase;
  }
  if (base.empty() || base == "." || base == "..") throw Failure("output " + t.name_ + " names a folder, not a file");

  struct stat st {};
  if (fstatat(t.folder_, base.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) throw Failure("output " + t.name_ + " is a folder");
    if (S_ISSOCK(st.st_mode))
      throw Failure("cannot write output " + t.name_ + ": it is a socket, which takes no writes by name");
    // A FIFO, terminal or device: written in place (opening a FIFO waits for its reader).
    t.fd_ = openat(t.folder_, base.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (t.fd_ < 0) throw Failure("cannot write output " + t.name_ + ": " + std::strerror(errno));
    close(t.folder_);
    t.folder_ = -1;
    t.finish(input);
    return t;
  }

  // A regular file, existing or not: checks before anything is written.
  if (faccessat(t.folder_, ".", W_OK | X_OK, 0) != 0)
    throw Failure("output folder " + quoted(dir) + " is not writable: " + std::strerror(errno));
  struct stat os {};
  if (fstatat(t.folder_, base.c_str(), &os, AT_SYMLINK_NOFOLLOW) == 0) {
    t.exists_ = true;
    t.existing_ = os;
    if (input.known && os.st_dev == input.device && os.st_ino == input.inode)
      throw Failure("output " + t.name_ + " is the same file as input; choose another output name");
    // Write-protected as cp sees it, and for root also a file whose owner may not write it.
    if (!force && (faccessat(t.folder_, base.c_str(), W_OK, 0) != 0 || !(os.st_mode & S_IWUSR))) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(os.st_mode & 07777));
      throw Failure("output " + t.name_ + " is write-protected (mode " + mode + "); --force replaces it");
    }
  }
  t.base_ = base;
  t.input_ = input;
  return t;
}

void OutputTarget::finish(const FileIdentity& input) {
  if (isatty(fd_))
    throw UsageError("output " + name_ + " is a terminal; redirect it to a file or a pipe, or name a file");
  refuseSameFile(input, "the input");
  seekable_ = isSeekableFile(fd_);
  // A regular file written as a stream (opened for appending, or positioned past its start) is
  // refused before anything is written when data comes before the render: nothing reads the result.
  struct stat st {};
  const int flags = fcntl(fd_, F_GETFL);
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (!seekable_ && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    if (flags >= 0 && (flags & O_APPEND) && st.st_size > 0)
      throw UsageError("output " + name_ + " is open for appending (>>) to a file of " +
                       std::to_string(st.st_size) + " bytes; a sound file cannot follow other data: redirect "
                       "with > or name the output file");
    if (at > 0)
      throw UsageError("output " + name_ + " is a file open at byte " + std::to_string(at) +
                       "; a sound file cannot follow other data: redirect with > or name the output file");
  }
}

// ---- output format -----------------------------------------------------------------------------------

namespace {

// The container: named by --format, else by the output's extension, else WAV. majorName is set to the name.
int majorFormat(const std::string& path, const std::string& formatName, std::string& majorName) {
  int major = 0;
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
  return major;
}

// The sample format: named by --subtype, else the one the format's code carries, else the first of float,
// 24-bit and Vorbis the container holds.
int chooseSubtype(int major, int sub, const std::string& subtypeName, const std::string& majorName,
                  uint32_t channels) {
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
  return sub;
}

}  // namespace

OutputFormat chooseOutputFormat(const OutputTarget& target, const std::string& formatName,
                                const std::string& subtypeName, uint32_t channels, int64_t frames) {
  const std::string& path = target.given();
  const bool pipe = target.stream() && !target.seekableStream();
  std::string majorName;
  int major = majorFormat(path, formatName, majorName);
  // Plain WAV cannot say where more than two channels go; the extensible header carries the mask.
  if ((major & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && channels > 2) major = SF_FORMAT_WAVEX | (major & SF_FORMAT_SUBMASK);

  int sub = major & SF_FORMAT_SUBMASK;
  major &= SF_FORMAT_TYPEMASK;
  if (pipe && !streamable(major))
    throw UsageError("format " + majorName + " cannot be written to " + target.name() +
                     ", which cannot seek: libsndfile must go back to finish its header; choose --format wav, au, "
                     "flac, ogg or opus");
  sub = chooseSubtype(major, sub, subtypeName, majorName, channels);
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

// Returns an empty string for containers or sample types it has no header for, which tells
// OutputFile to let libsndfile write its own. The result is 44 bytes for stereo 16-bit PCM, 46 for
// stereo float and 68 for the extensible form.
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
  // Bytes in one frame: stereo float gives 2 * 32 / 8 = 8, and at 48000 Hz a byte rate of 384000.
  const uint32_t blockAlign = channels * bits / 8;
  std::string fmt;
  put16(fmt, extensible ? 0xFFFE : tag);
  put16(fmt, channels);
  put32(fmt, sampleRate);
  put32(fmt, sampleRate * blockAlign);
  put16(fmt, blockAlign);
  put16(fmt, bits);
  if (extensible) {
    // The extension's size: 2 bytes of valid bits, 4 of channel mask and 16 of GUID, written in
    // that order below.
    put16(fmt, 22);
    put16(fmt, bits);
    // Front left and right; for six channels also center, LFE, back left and back right.
    put32(fmt, channels == 6 ? 0x3F : channels == 2 ? 0x3 : 0);
    put32(fmt, tag);  // the sub-format GUID: the format tag, then 0000-0010-8000-00AA00389B71
    put16(fmt, 0x0000);
    put16(fmt, 0x0010);
    // The explicit length matters: the bytes contain zeros, and a plain C string would stop at the
    // first.
    fmt += std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
  } else if (tag != 1) {
    put16(fmt, 0);  // cbSize: no extension
  }
  std::string h = "RIFF";
  // The largest 32-bit size stands for "unknown length" here and in the data chunk, since the
  // header has left before the length is known and cannot be corrected.
  put32(h, 0xFFFFFFFF);
  h += "WAVEfmt ";
  put32(h, static_cast<uint32_t>(fmt.size()));
  h += fmt;
  h += "data";
  put32(h, 0xFFFFFFFF);
  return h;
}

std::string temporaryPrefix(const OutputTarget& target) {
  std::string base = target.base();
  const long nameMax = fpathconf(target.folder(), _PC_NAME_MAX);
  const std::string suffix = ".orla-XXXXXX";
  size_t keep = static_cast<size_t>(nameMax > 0 ? nameMax : NAME_MAX) - 1 - suffix.size();
  if (base.size() > keep) {
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base.resize(keep);
  }
  return "." + base + ".orla-";
}

void takeMode(const OutputTarget& target, int fd) {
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

void writeWholeFile(OutputTarget& target, const std::string& bytes) {
  auto failed = [&](int e) { return Failure("writing " + target.name() + ": " + std::strerror(e)); };
  if (target.stream()) {
    if (target.seekableStream() && ftruncate(target.fd(), 0) != 0) throw failed(errno);
    if (!writeFully(target.fd(), bytes.data(), bytes.size())) throw failed(errno);
    return;
  }
  std::string temp;
  const int fd = createTemporary(target.folder(), temporaryPrefix(target), temp);
  if (fd < 0) throw Failure("cannot write in the folder of " + target.name() + ": " + std::strerror(errno));
  bool ok = writeFully(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int e = errno;
  if (ok) takeMode(target, fd);
  if (close(fd) != 0 && ok) ok = false, e = errno;
  if (ok && !commitTemporary(target.folder(), temp, target.base())) ok = false, e = errno;
  if (!ok) {
    discardTemporary(target.folder(), temp);
    throw failed(e);
  }
}

// ---- output file -------------------------------------------------------------------------------------

// Reserved beyond the samples for the header and any chunks around them.
constexpr int64_t kHeaderRoom = 4096;

OutputFile::OutputFile(OutputTarget& target, const OutputFormat& format, uint32_t channels, uint32_t sampleRate,
                       int64_t frames)
    : target_(target), channels_(channels), rate_(sampleRate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = static_cast<int>(channels);
  info.format = format.format;
  try {
    openWriter(info);
    reserve(format.format, frames);
    configure(format);
  } catch (...) {
    discard();
    throw;
  }
}

void OutputFile::openWriter(SF_INFO& info) {
  const OutputTarget& target = target_;
  const int format = info.format;
  const uint32_t channels = channels_, sampleRate = rate_;
  int writeFd = target.fd();
  if (!target.stream()) {
    fd_ = createTemporary(target.folder(), temporaryPrefix(target), tempName_);
    if (fd_ < 0) throw Failure("cannot write in the folder of " + target.name() + ": " + std::strerror(errno));
    writeFd = fd_;
  } else if (target.seekableStream()) {
    // Written in place from its start: what a longer file held before must not follow the new one.
    if (ftruncate(writeFd, 0) != 0) throw Failure("cannot write " + target.name() + ": " + std::strerror(errno));
  } else {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw Failure("cannot write " + target.name() + ": " + std::strerror(errno));
    relayIn_ = ends[1];
    writeFd = ends[1];
    const int from = ends[0], to = target.fd();
    relay_ = std::thread([this, from, to] {
      std::vector<char> buffer(1 << 16);
      for (;;) {
        const ssize_t n = readFully(from, buffer.data(), buffer.size());
        if (n <= 0) break;
        if (!writeFully(to, buffer.data(), static_cast<size_t>(n))) {
          relayError_ = errno ? errno : EIO;
          break;
        }
      }
      close(from);  // a writer still writing now gets EPIPE at once
    });
    // libsndfile writes no WAV to a pipe: the header of a stream of unknown length, then the raw samples.
    const std::string header = streamingWavHeader(format, channels, sampleRate);
    if (!header.empty()) {
      if (!writeFully(writeFd, header.data(), header.size())) throw writeError(std::strerror(errno));
      info.format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    }
  }
  file_ = sf_open_fd(writeFd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    const std::string why = sf_strerror(nullptr);
    throw writeError(why);
  }
  oggOrder_ = channels == 6 && isOgg(format);
}

void OutputFile::reserve(int format, int64_t frames) {
  const int64_t frameBytes = bytesPerSample(format) * static_cast<int64_t>(channels_);
  if (fd_ < 0 || frames <= 0 || frameBytes <= 0 || frames > (INT64_MAX - kHeaderRoom) / frameBytes) return;
  // Only a reservation: the file's length stays what is written. A file system that cannot reserve, or
  // has not the room, is simply written as before (and a full one says so when the samples come).
  reserved_ = fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(frames * frameBytes + kHeaderRoom)) == 0;
}

void OutputFile::configure(const OutputFormat& format) {
  if (format.integer) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The peak chunk carries the time of writing; without it the same render gives the same bytes.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  std::vector<int> map = channels_ == 6
                             ? std::vector<int>{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                                SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT,
                                                SF_CHANNEL_MAP_REAR_RIGHT}
                             : std::vector<int>{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT};
  if (map.size() == channels_)  // formats without a channel map simply refuse it
    sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

// count is in frames, each holding one sample per channel. For six-channel Ogg, slot j of the file
// takes input channel kOggSixInFile[j], copied through scratch_ so the caller's buffer stays
// unchanged.
void OutputFile::write(const float* frames, int64_t count) {
  if (oggOrder_) {
    scratch_.resize(static_cast<size_t>(count) * 6);
    for (int64_t f = 0; f < count; ++f)
      for (int j = 0; j < 6; ++j) scratch_[f * 6 + j] = frames[f * 6 + kOggSixInFile[j]];
    frames = scratch_.data();
  }
  if (sf_writef_float(file_, frames, count) != count) throw writeError(sf_strerror(file_));
  // Grows only after a complete write, because verify() compares the file against this total.
  written_ += count;
}

void OutputFile::verify(int fd) {
  SF_INFO info{};
  SNDFILE* back = lseek(fd, 0, SEEK_SET) == 0 ? sf_open_fd(fd, SFM_READ, &info, SF_FALSE) : nullptr;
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

void OutputFile::finishRelay() {
  if (relayIn_ >= 0) close(relayIn_);
  relayIn_ = -1;
  if (relay_.joinable()) relay_.join();
}

void OutputFile::commit() {
  const int closeResult = sf_close(file_);
  file_ = nullptr;
  if (relay_.joinable()) {
    finishRelay();
    if (relayError_ != 0) throw writeError(std::strerror(relayError_));
  }
  if (closeResult != 0) throw writeError(sf_error_number(closeResult));
  if (!target_.stream()) {
    // The reserved space past the end (the header's room, or the frames of an input shorter than it
    // declared) is given back.
    struct stat st {};
    if (reserved_ && (fstat(fd_, &st) != 0 || ftruncate(fd_, st.st_size) != 0))
      throw writeError(std::strerror(errno));
    if (fsync(fd_) != 0) throw writeError(std::strerror(errno));
    verify(fd_);
    // A replaced file keeps its permission bits (and, where allowed, its owner); a new one gets the mode
    // an ordinary new file would have.
    takeMode(target_, fd_);
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) throw writeError(std::strerror(errno));
    // What the rename would replace is looked at once more, by what is there now: never the input.
    struct stat now {};
    const FileIdentity& input = target_.input();
    if (fstatat(target_.folder(), target_.base().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        ((target_.exists() && (now.st_dev != target_.existing().st_dev || now.st_ino != target_.existing().st_ino)) ||
         (input.known && now.st_dev == input.device && now.st_ino == input.inode)))
      throw Failure("output " + target_.name() + " was replaced by another file while the render ran; nothing "
                    "was written over it");
    if (!commitTemporary(target_.folder(), tempName_, target_.base()))
      throw Failure("cannot move the finished output into " + target_.name() + ": " + std::strerror(errno));
    tempName_.clear();
  } else if (target_.seekableStream()) {
    if (fsync(target_.fd()) != 0 && errno != EINVAL) throw writeError(std::strerror(errno));
    const int back = open(("/proc/self/fd/" + std::to_string(target_.fd())).c_str(), O_RDONLY | O_CLOEXEC);
    if (back < 0) throw writeError("the finished file cannot be read back (" + std::string(std::strerror(errno)) + ")");
    try {
      verify(back);
    } catch (...) {
      close(back);
      throw;
    }
    close(back);
  }
  committed_ = true;
}

Failure OutputFile::writeError(const std::string& given) {
  // What the relay of a stream met is the real reason; libsndfile only sees its own pipe closed. (The
  // relay records its error before it closes the pipe, so a write that failed on the pipe finds it here.
  // The pipe's write end stays open until libsndfile is done with it: its number must not be reused.)
  const int relayed = relayError_.load();
  if (relayed == EPIPE || relayed == ECONNRESET)
    throw BrokenPipe("writing " + target_.name() + ": its reader closed it (broken pipe)");
  std::string why = relayed ? std::string(std::strerror(relayed)) : given;
  // libsndfile's encoders report a failed write as an "internal error", or with no text at all; say what
  // the file system says.
  if (why.find("No error defined") != std::string::npos || why.find("Not a valid error number") != std::string::npos)
    why = errno ? std::strerror(errno) : "the encoder's write failed";
  std::string message = "writing " + target_.name() + ": " + why;
  struct statvfs fs {};
  const int fd = fd_ >= 0 ? fd_ : target_.fd();
  struct stat st {};
  if (why.find("No space") == std::string::npos && fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0)
    message += " (no space left on the output's file system)";
  return Failure(message);
}

void OutputFile::discard() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  finishRelay();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) discardTemporary(target_.folder(), tempName_);
  tempName_.clear();
}

}  // namespace orla_cli
