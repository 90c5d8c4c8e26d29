#include "input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "descriptor_io.h"
#include "errors.h"

namespace orla_cli {
namespace {

constexpr size_t kHeadBytes = 12;
constexpr size_t kCopyBytes = 1 << 16;
// What is looked at before a stream that cannot be relayed is copied to a temporary file.
constexpr size_t kProbeBytes = 1 << 16;
// The temporary copy stops while this much of its file system is still free: a twentieth of it, at
// least 16 MiB and at most 1 GiB.
constexpr uint64_t kLeastReserve = uint64_t{16} << 20, kMostReserve = uint64_t{1} << 30;

// The containers libsndfile reads correctly from a pipe, told by their first twelve bytes.
bool streamsFromPipe(const std::string& head) {
  if (head.size() < kHeadBytes) return false;
  const std::string id = head.substr(0, 4), kind = head.substr(8, 4);
  if ((id == "RIFF" || id == "RIFX") && kind == "WAVE") return true;
  if (id == "FORM" && (kind == "AIFF" || kind == "AIFC")) return true;
  return id == ".snd" || id == "OggS";
}

uint32_t littleEndian(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

uint32_t bigEndian(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

// Reads a streamed WAV's or AIFF's chunks up to its audio chunk (an AU's header up to its data offset) onto
// head, within kProbeBytes. libsndfile reading a pipe holds everything before the audio in memory, so a
// chunk declaring gigabytes there would have it take as much; such a stream is refused instead. Empty
// when the header fits, else what is wrong; a stream that ends first is left to libsndfile to judge.
std::string readStreamHeader(int source, std::string& head) {
  const std::string id = head.substr(0, 4);
  auto more = [&](size_t total) {  // reads until head holds total bytes; false at the stream's end
    if (head.size() >= total) return true;
    const size_t want = total - head.size();
    std::string bytes(want, '\0');
    const ssize_t n = readFully(source, bytes.data(), want);
    if (n > 0) head.append(bytes.data(), static_cast<size_t>(n));
    return n == static_cast<ssize_t>(want);
  };
  if (id == ".snd") {
    const uint64_t offset = bigEndian(head, 4);
    if (offset > kProbeBytes)
      return "its header declares " + std::to_string(offset) + " bytes before the audio";
    more(static_cast<size_t>(offset));
    return {};
  }
  if (id == "OggS") return {};  // pages of at most 64 kB each
  const bool big = id != "RIFF";
  const std::string audio = id == "FORM" ? "SSND" : "data";
  for (size_t at = kHeadBytes;;) {
    if (!more(at + 8)) return {};
    const std::string chunk = head.substr(at, 4);
    if (chunk == audio) return {};
    const uint64_t size = big ? bigEndian(head, at + 4) : littleEndian(head, at + 4);
    const uint64_t next = at + 8 + size + (size & 1);
    if (next + 8 > kProbeBytes) {
      std::string name;
      for (char c : chunk) name += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
      return "its chunk '" + name + "' declares " + std::to_string(size) + " bytes before the audio";
    }
    if (!more(static_cast<size_t>(next))) return {};
    at = static_cast<size_t>(next);
  }
}

// Containers libsndfile reads that do not stream, told by their first four bytes: FLAC, CAF, RF64 and
// BW64, Sony Wave64, IFF (8SVX and others), NIST SPHERE, Creative VOC, IRCAM, AVR, PAF, Sound Designer 2
// resources are not streamed at all.
bool knownContainer(const std::string& head) {
  static const char* const kMagic[] = {"fLaC", "caff", "RF64", "BW64", "riff", "FORM", "NIST", "Crea",
                                       "\x64\xa3\x01\x00", "\x00\x01\xa3\x64", "\x64\xa3\x02\x00",
                                       "\x00\x02\xa3\x64", "\x64\xa3\x03\x00", "\x00\x03\xa3\x64",
                                       "\x64\xa3\x04\x00", "\x00\x04\xa3\x64", "2BIT", " paf", "fap ",
                                       "MATL", "ID3"};
  for (const char* m : kMagic) {
    const size_t n = m[0] == '\0' || m[1] == '\0' ? 4 : std::strlen(m);
    if (head.size() >= n && head.compare(0, n, std::string(m, n)) == 0) return true;
  }
  return false;
}

// The bytes seen so far as a file libsndfile can look at.
struct MemoryFile {
  const std::string* data;
  sf_count_t at = 0;
};

bool libsndfileKnows(const std::string& bytes) {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) -> sf_count_t {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->data->size());
  };
  io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f.data->size());
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.at + offset : size + offset;
    if (to < 0) return -1;
    f.at = to;
    return to;
  };
  io.read = [](void* out, sf_count_t count, void* user) -> sf_count_t {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f.data->size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f.at));
    if (n > 0) std::memcpy(out, f.data->data() + f.at, static_cast<size_t>(n));
    f.at += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* user) -> sf_count_t { return static_cast<MemoryFile*>(user)->at; };
  MemoryFile file{&bytes};
  SF_INFO info{};
  SNDFILE* probe = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!probe) return false;
  sf_close(probe);
  return true;
}

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// An unnamed temporary file in TMPDIR (or /tmp), gone when closed.
int unnamedTemporary() {
  const char* dir = getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
#ifdef O_TMPFILE
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = folder + "/.orla-input-XXXXXX";
  const int tmp = mkstemp(pattern.data());
  if (tmp >= 0) unlink(pattern.c_str());
  return tmp;
}

}  // namespace

StreamInput::StreamInput(int source, const std::string& name) : name_(name), source_(source) {
  std::string head = readHead();
  if (streamsFromPipe(head)) {
    startRelay(head);
    return;
  }
  probe(head);
  bufferInTemporary(head);
}

std::string StreamInput::readHead() {
  std::string head(kHeadBytes, '\0');
  const ssize_t got = readFully(source_, head.data(), head.size());
  if (got < 0) {
    const int e = errno;
    close(source_);
    throw Failure("cannot read input " + name_ + ": " + std::strerror(e));
  }
  head.resize(static_cast<size_t>(got));
  return head;
}

void StreamInput::startRelay(std::string& head) {
  const std::string wrong = readStreamHeader(source_, head);
  if (!wrong.empty()) {
    close(source_);
    source_ = -1;
    throw Failure("cannot read input " + name_ + " as a stream: " + wrong + ", more than the " +
                  std::to_string(kProbeBytes / 1024) + " KiB a stream's header may take (name the file itself "
                  "if it is one)");
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
    const int e = errno;
    close(source_);
    throw Failure("cannot relay input " + name_ + ": " + std::strerror(e));
  }
  fd_ = pipeFds[0];
  relayIn_ = pipeFds[1];
  relay_ = std::thread(&StreamInput::relayLoop, this, head);
}

void StreamInput::probe(std::string& head) {
  // Before anything is copied, the first bytes must be a sound file: a container that does not stream,
  // or one libsndfile recognizes from them. Junk (or /dev/zero) is refused at once.
  if (head.size() == kHeadBytes) {
    std::string more(kProbeBytes - kHeadBytes, '\0');
    const ssize_t n = readFully(source_, more.data(), more.size());
    if (n < 0) {
      const int e = errno;
      close(source_);
      throw Failure("cannot read input " + name_ + ": " + std::strerror(e));
    }
    head.append(more.data(), static_cast<size_t>(n));
  }
  if (!knownContainer(head) && !libsndfileKnows(head)) {
    close(source_);
    source_ = -1;
    throw Failure("cannot read input " + name_ + ": not a sound file libsndfile can read (its first " +
                  std::to_string(head.size()) + " bytes are no format it knows)");
  }
}

void StreamInput::bufferInTemporary(const std::string& head) {
  // Copy the whole stream into a temporary file that libsndfile can seek in, stopping well before the
  // temporary file system is full.
  buffered_ = true;
  fd_ = unnamedTemporary();
  if (fd_ < 0) {
    const int e = errno;
    close(source_);
    throw Failure("cannot buffer input " + name_ + " in a temporary file: " + std::strerror(e));
  }
  auto fail = [&](const std::string& message) {
    close(source_);
    source_ = -1;
    close(fd_);
    fd_ = -1;
    throw Failure(message);
  };
  struct statvfs fs {};
  uint64_t reserve = 0;
  if (fstatvfs(fd_, &fs) == 0)
    reserve = std::clamp<uint64_t>(static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize / 20, kLeastReserve, kMostReserve);
  std::string buffer(kCopyBytes, '\0');
  uint64_t copied = 0;
  bool ok = true;
  for (std::string chunk = head; ok;) {
    if (chunk.empty()) {
      const ssize_t n = readFully(source_, buffer.data(), buffer.size());
      if (n < 0) fail("cannot read input " + name_ + ": " + std::strerror(errno));
      if (n == 0) break;
      chunk.assign(buffer.data(), static_cast<size_t>(n));
    }
    if (reserve > 0 && fstatvfs(fd_, &fs) == 0) {
      const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
      if (free < reserve + chunk.size())
        fail("input " + name_ + " cannot be read as a stream: it must be copied to a temporary file first, and "
             "after " + megabytes(copied) + " only " + megabytes(free) + " of the temporary folder's file system "
             "is left (TMPDIR; the copy stops while " + megabytes(reserve) + " are free); name the file itself, "
             "or set TMPDIR to a folder with more room");
    }
    ok = writeFully(fd_, chunk.data(), chunk.size());
    copied += chunk.size();
    chunk.clear();
  }
  const int e = errno;
  close(source_);
  source_ = -1;
  if (!ok || lseek(fd_, 0, SEEK_SET) != 0) {
    close(fd_);
    fd_ = -1;
    throw Failure("cannot buffer input " + name_ + " in a temporary file: " + std::strerror(ok ? errno : e));
  }
}

StreamInput::~StreamInput() {
  if (relay_.joinable()) {
    // Closing the read end ends a relay blocked in write; the stop pipe ends one waiting for input.
    close(fd_);
    fd_ = -1;
    const char one = 1;
    (void)!write(stop_[1], &one, 1);
    relay_.join();
  }
  for (int fd : {fd_, relayIn_, stop_[0], stop_[1], source_})
    if (fd >= 0) close(fd);
}

void StreamInput::relayLoop(std::string head) {
  bool ok = writeFully(relayIn_, head.data(), head.size());
  std::string buffer(kCopyBytes, '\0');
  while (ok) {
    pollfd fds[2] = {{source_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      relayError_ = errno;
      break;
    }
    if (fds[1].revents) break;
    const ssize_t n = read(source_, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      relayError_ = errno;
      break;
    }
    if (n == 0) break;
    ok = writeFully(relayIn_, buffer.data(), static_cast<size_t>(n));
  }
  // The end of the relayed stream: libsndfile sees the end of the file.
  close(relayIn_);
  relayIn_ = -1;
}

void StreamInput::checkRelay() const {
  const int e = relayError_.load();
  if (e != 0) throw Failure("reading input " + name_ + ": " + std::strerror(e));
}

}  // namespace orla_cli
