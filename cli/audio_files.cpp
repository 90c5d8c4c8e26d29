/*
 * Reads a two-, four- or six-channel sound file with its channels put into the library's order,
 * and writes a render through a temporary file that takes the destination's name only at the end.
 * For output, chooseOutputFormat turns names and length into a libsndfile code, checkOutputPath
 * settles the real destination, and OutputFile takes both results, then accepts write calls until
 * one commit. The temporary path is also held in process-wide variables shared with a signal
 * handler, so changes to them are made with the cleanup signals blocked. Failures surface as
 * exceptions: UsageError for format choices and Failure for files and paths.
 */
#include "audio_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "errors.h"

namespace orla_cli {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Folds ASCII letters only, so the result does not depend on the locale; other bytes of a UTF-8
// name pass through unchanged.
std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---- channel placement -------------------------------------------------------------------------------

enum Position { kL, kR, kC, kLfe, kLs, kRs, kUnplaced };

// Folds libsndfile's finer positions into the six the library has. Rear and side surrounds share
// kLs and kRs, so a file naming either pair is accepted, while a file naming both produces
// duplicates that the InputFile constructor rejects.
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

// The table is indexed by libsndfile's SF_CHANNEL_MAP_ values, so its entries must stay in the
// order of that enumeration. It only feeds error messages.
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

// The library's channel order per channel count, as positions.
std::vector<Position> libraryOrder(int channels) {
  if (channels == 2) return {kL, kR};
  if (channels == 4) return {kL, kR, kLs, kRs};
  return {kL, kR, kC, kLfe, kLs, kRs};
}

// Ogg Vorbis and Opus carry no channel map: their five-point-one order is fixed as L, C, R, Ls, Rs, LFE
// (two and four channels are in the library's order already). kOggSix[k]: the file channel that carries
// library channel k; file channel j carries library channel kOggSixInFile[j].
constexpr int kOggSix[6] = {0, 2, 1, 5, 3, 4};
// The inverse of kOggSix: kOggSix[3] is 5, so LFE is read from file channel 5, and
// kOggSixInFile[5] is 3, so file channel 5 is written from library channel 3. Change the two
// tables together.
constexpr int kOggSixInFile[6] = {0, 2, 1, 4, 5, 3};

// Masks off the subtype, so Vorbis and Opus in an Ogg container both match.
bool isOgg(int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG; }

const char* orderText(int channels) {
  if (channels == 2) return "L, R";
  if (channels == 4) return "L, R, Ls, Rs";
  return "L, R, C, LFE, Ls, Rs";
}

// ---- temporary file and signals ----------------------------------------------------------------------

// The temporary output being written, removed by the signal handler. Written only with the signals blocked.
char gTempPath[PATH_MAX + 64];
// Tells the handler whether gTempPath names a live file. It is volatile sig_atomic_t because the
// handler may read it between any two instructions of the main code.
volatile sig_atomic_t gTempActive = 0;

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Uses only async-signal-safe calls, which is why the path sits in a plain array and not in a
// std::string. The signal is raised again under its default action so that the parent process sees
// a death by that signal; it is blocked while the handler runs, so it takes effect on return.
extern "C" void removeTempAndDie(int sig) {
  if (gTempActive) unlink(gTempPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Runs its body once per process, however many OutputFile objects are made.
void installCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = removeTempAndDie;
  sigemptyset(&sa.sa_mask);
  // Blocks all three signals while the handler runs for one of them, so a second signal cannot
  // interrupt the removal.
  for (int s : kCleanupSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kCleanupSignals) sigaction(s, &sa, nullptr);
}

// Blocks the cleanup signals for its lifetime.
struct SignalGuard {
  // The mask found on entry, put back on exit, so a signal that was already blocked before the
  // guard stays blocked.
  sigset_t old;
  SignalGuard() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~SignalGuard() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// Splits at the last slash: "mix.wav" gives "." and "mix.wav", "/mix.wav" gives "/" and "mix.wav",
// and "out/" gives "out" and an empty base, which checkOutputPath reports as a folder.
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

}  // namespace

// ---- input -------------------------------------------------------------------------------------------

InputFile::InputFile(const std::string& path) : path_(path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw Failure("cannot read input " + quoted(path) + ": " + std::strerror(errno));
  // Opening a folder read-only succeeds on POSIX systems, so without this test the user would be
  // told that it is not a sound file.
  if (S_ISDIR(st.st_mode)) throw Failure("cannot read input " + quoted(path) + ": it is a folder");
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw Failure("cannot read input " + quoted(path) + ": " + std::strerror(errno));
  // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it too and the class keeps no
  // descriptor of its own.
  file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
  if (!file_)
    throw Failure("cannot read input " + quoted(path) + ": not a sound file libsndfile can read (" +
                  sf_strerror(nullptr) + ")");
  const int n = info_.channels;
  if (n != 2 && n != 4 && n != 6) {
    // A constructor that throws never gets its destructor run, so the handle has to be closed here
    // by hand, as in the channel map failure below.
    sf_close(file_);
    file_ = nullptr;
    throw Failure("input " + quoted(path) + " has " + std::to_string(n) +
                  (n == 1 ? " channel" : " channels") +
                  "; supported layouts: stereo (2: L, R), quad (4: L, R, Ls, Rs), 5.1 (6: L, R, C, LFE, Ls, Rs)");
  }

  // Starts from file order, which stands when the file has neither a usable map nor the fixed Ogg
  // order.
  source_.resize(n);
  for (int k = 0; k < n; ++k) source_[k] = k;
  std::vector<int> map(n, SF_CHANNEL_MAP_INVALID);
  // A map whose entries are all invalid says nothing about placement and counts as no map.
  const bool hasMap = sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE &&
                      std::any_of(map.begin(), map.end(), [](int v) { return v != SF_CHANNEL_MAP_INVALID; });
  if (hasMap) {
    const std::vector<Position> wanted = libraryOrder(n);
    // Indexed by Position and holding the file channel found there, or -1 while that place is
    // free.
    std::vector<int> placed(kUnplaced, -1);
    bool ok = true;
    for (int ch = 0; ch < n && ok; ++ch) {
      const Position p = positionOf(map[ch]);
      // Refuses a position the library lacks, one already taken (rear left beside side left), and
      // one outside this layout (a center in a four-channel file). When all n channels pass, they
      // are n different members of the n wanted positions, so no entry read below is still -1.
      if (p == kUnplaced || placed[p] >= 0 || std::find(wanted.begin(), wanted.end(), p) == wanted.end())
        ok = false;
      else
        placed[p] = ch;
    }
    if (!ok) {
      std::string names;
      for (int ch = 0; ch < n; ++ch) names += (ch ? ", " : "") + std::string(mapName(map[ch]));
      sf_close(file_);
      file_ = nullptr;
      throw Failure("input " + quoted(path) + ": channel map (" + names + ") cannot be placed; " +
                    std::to_string(n) + " channels must be " + orderText(n) +
                    " (front, center, LFE, and back or side positions)");
    }
    // For a file stored as C, L, R, Ls, Rs, LFE, placed[kL] is 1 and placed[kLfe] is 5, so source_
    // becomes 1, 2, 0, 5, 3, 4.
    for (int k = 0; k < n; ++k) source_[k] = placed[wanted[k]];
    mapped_ = true;
  } else if (n == 6 && isOgg(info_.format)) {
    for (int k = 0; k < n; ++k) source_[k] = kOggSix[k];
  }
  // Stays true only when each channel is already in its place, which lets read skip the scratch
  // copy.
  for (int k = 0; k < n; ++k) identity_ = identity_ && source_[k] == k;
}

InputFile::~InputFile() {
  if (file_) sf_close(file_);
}

int64_t InputFile::read(float* out, int64_t count) {
  const int n = info_.channels;
  if (identity_) {
    const sf_count_t got = sf_readf_float(file_, out, count);
    // Zero frames mean either the end of the file or an error, and only the library's error state
    // tells them apart. A short but non-zero count is returned as it is.
    if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR))
      throw Failure("reading " + quoted(path_) + ": " + sf_strerror(file_));
    return got;
  }
  // Sized by the request, not by what arrives; only the first got frames are copied out.
  scratch_.resize(static_cast<size_t>(count) * n);
  const sf_count_t got = sf_readf_float(file_, scratch_.data(), count);
  if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR))
    throw Failure("reading " + quoted(path_) + ": " + sf_strerror(file_));
  for (sf_count_t f = 0; f < got; ++f)
    for (int k = 0; k < n; ++k) out[f * n + k] = scratch_[f * n + source_[k]];
  return got;
}

// ---- output format -----------------------------------------------------------------------------------

namespace {

struct NamedCode {
  const char* name;
  int code;
};

// Several names may share a code. A lookup leaves 0 for a name it does not find, so no entry may
// have the code 0. The opus entry alone carries a subtype as well, which chooseOutputFormat splits
// off.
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

// Bytes per sample of the subtypes whose containers count their data in 32-bit sizes; 0: not known.
int64_t bytesPerSample(int sub) {
  switch (sub) {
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

// The most sample data a container with 32-bit chunk sizes holds, leaving room for its header chunks.
// WAV sizes are unsigned; AIFF sizes are signed in most readers. 0: no such limit.
int64_t dataLimit(int major) {
  constexpr int64_t kHeaderRoom = 4096;
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) return INT64_C(0xFFFFFFFF) - kHeaderRoom;
  if (major == SF_FORMAT_AIFF) return INT64_C(0x7FFFFFFF) - kHeaderRoom;
  return 0;
}

// Asks libsndfile whether the container, subtype and channel count go together. The rate is a
// fixed placeholder, so a real rate that the codec refuses shows up only when OutputFile opens the
// file.
bool validFormat(int format, uint32_t channels) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = static_cast<int>(channels);
  info.format = format;
  return sf_format_check(&info) == SF_TRUE;
}

}  // namespace

OutputFormat chooseOutputFormat(const std::string& path, const std::string& formatName,
                                const std::string& subtypeName, uint32_t channels, int64_t frames) {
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
    // A dot before the last slash belongs to a folder name, so "takes.v2/mix" has no extension and
    // becomes WAV.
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
  if ((major & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && channels > 2) major = SF_FORMAT_WAVEX;

  // Non-zero here only for the opus entry; the other names leave the subtype to be chosen below.
  int sub = major & SF_FORMAT_SUBMASK;
  major &= SF_FORMAT_TYPEMASK;
  if (!subtypeName.empty()) {
    const std::string want = lowered(subtypeName);
    // An explicit subtype replaces the one that came with the format name.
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
    // Takes the first subtype the container accepts. WAV gets float, FLAC has no float and gets
    // 24-bit PCM, and Ogg refuses both and ends at Vorbis.
    for (int candidate : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS}) {
      if (validFormat(major | candidate, channels)) {
        sub = candidate;
        break;
      }
    }
    if (!sub) throw UsageError("format " + majorName + " cannot be written");
  }
  // The branches above have already tested their result; this catches the opus entry, whose
  // subtype came straight from the table.
  if (!validFormat(major | sub, channels))
    throw UsageError("format " + majorName + " cannot hold " + std::to_string(channels) + " channels");

  // A WAV or AIFF file past its size limit would be written without complaint and read back wrong.
  OutputFormat out;
  const int64_t limit = dataLimit(major), sampleBytes = bytesPerSample(sub);
  // Dividing the limit avoids overflow from a huge frame count. Stereo float in WAV has 4294963199
  // / 8 = 536870399 frames as its largest length, and one frame more enters the block. An unknown
  // length or a compressed subtype skips the check.
  if (limit > 0 && sampleBytes > 0 && frames > 0 && frames > limit / (sampleBytes * channels)) {
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", static_cast<double>(frames * sampleBytes * channels) / (1 << 30));
    // Only a WAV type taken from the file name may be switched silently to RF64 with a note; a
    // format the user named is honored or refused, and AIFF has no such 64-bit twin here.
    if (major == SF_FORMAT_AIFF || !formatName.empty())
      throw UsageError("the render of " + std::to_string(frames) + " frames needs " + std::string(size) +
                       " GiB, more than format " + majorName +
                       " can hold; choose --format rf64, w64, caf or flac");
    major = SF_FORMAT_RF64;
    out.note = "the render needs " + std::string(size) + " GiB, more than WAV can hold; writing RF64 (WAV with " +
               "64-bit sizes) to '" + path + "'";
  }

  out.format = major | sub;
  // Everything but the floating-point and lossy subtypes, so A-law and mu-law count as integer too
  // and OutputFile turns clipping on for them.
  out.integer = !(sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || sub == SF_FORMAT_VORBIS ||
                  sub == SF_FORMAT_OPUS);
  SF_FORMAT_INFO fi{};
  fi.format = major;
  // libsndfile describes container and subtype separately, so each is looked up alone. The name
  // the user gave stands in when the container lookup fails.
  std::string majorText = sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 ? fi.name : majorName;
  SF_FORMAT_INFO si{};
  si.format = sub;
  std::string subText = sf_command(nullptr, SFC_GET_FORMAT_INFO, &si, sizeof si) == 0 ? si.name : "";
  out.description = subText.empty() ? majorText : majorText + ", " + subText;
  return out;
}

// ---- output path checks ------------------------------------------------------------------------------

std::string checkOutputPath(const std::string& output, const std::string& input) {
  struct stat ls {};
  // lstat looks at the link itself. Renaming over a link would replace it, so the target's path is
  // worked out and returned instead.
  if (lstat(output.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(output.c_str(), resolved)) {
      struct stat is {}, os {};
      // Tested before the call below so that the message names the path the user typed, not the
      // resolved one.
      if (!input.empty() && stat(input.c_str(), &is) == 0 && stat(resolved, &os) == 0 &&
          is.st_dev == os.st_dev && is.st_ino == os.st_ino)
        throw Failure("output " + quoted(output) + " is the same file as input " + quoted(input) +
                      "; choose another output name");
      // realpath has resolved every link, so this call takes the plain-file branch and returns its
      // argument, which is why the result is dropped.
      checkOutputPath(resolved, input);
      return resolved;
    }
  }
  std::string dir, base;
  splitPath(output, dir, base);
  if (base.empty() || base == "." || base == "..")
    throw Failure("output " + quoted(output) + " names a folder, not a file");
  struct stat ds {};
  if (stat(dir.c_str(), &ds) != 0)
    throw Failure("output folder " + quoted(dir) + " of " + quoted(output) +
                  (errno == ENOENT ? std::string(" does not exist") : ": " + std::string(std::strerror(errno))));
  if (!S_ISDIR(ds.st_mode)) throw Failure("output folder " + quoted(dir) + " of " + quoted(output) + " is not a folder");
  // Writing goes through a new file and a rename, both of which need write and search permission
  // on the folder, whatever the mode of an existing output file.
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    throw Failure("output folder " + quoted(dir) + " is not writable: " + std::strerror(errno));
  struct stat os {};
  if (stat(output.c_str(), &os) == 0) {
    if (S_ISDIR(os.st_mode)) throw Failure("output " + quoted(output) + " is a folder");
    struct stat is {};
    // Device and inode identify a file however it is spelled, so hard links and paths such as
    // "./a.wav" against "a.wav" are caught before the rename could replace the input.
    if (!input.empty() && stat(input.c_str(), &is) == 0 && is.st_dev == os.st_dev && is.st_ino == os.st_ino)
      throw Failure("output " + quoted(output) + " is the same file as input " + quoted(input) +
                    "; choose another output name");
  }
  return output;
}

// ---- output file -------------------------------------------------------------------------------------

OutputFile::OutputFile(const std::string& path, const OutputFormat& format, uint32_t channels,
                       uint32_t sampleRate)
    : path_(path) {
  std::string dir, base;
  splitPath(path, dir, base);
  // "out/mix.wav" becomes "out/.mix.wav.orla-XXXXXX", with the X's filled in by mkstemp. Staying
  // in the destination's folder keeps both names on one file system, which rename requires.
  std::string pattern = (dir == "/" ? std::string("/") : dir + "/") + "." + base + ".orla-XXXXXX";
  // An equal size is refused as well, because the terminating zero needs the last byte of
  // gTempPath.
  if (pattern.size() >= sizeof gTempPath) throw Failure("output path " + quoted(path) + " is too long");
  installCleanupHandlers();
  {
    // Held from the creation of the file until the handler knows its name; a signal arriving in
    // between would otherwise leave the file behind.
    SignalGuard guard;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = mkstemp(buf.data());
    if (fd_ < 0)
      throw Failure("cannot write in output folder " + quoted(dir) + ": " + std::strerror(errno));
    tempPath_ = buf.data();
    std::memcpy(gTempPath, buf.data(), buf.size());
    // Set last, after the whole path is in place.
    gTempActive = 1;
  }
  // mkstemp makes the file private; give it the mode an ordinary new file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);

  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = static_cast<int>(channels);
  info.format = format.format;
  // SF_FALSE keeps the descriptor with this class, because commit still has to fsync it after
  // sf_close.
  file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    const std::string why = sf_strerror(nullptr);
    // The destructor will not run after a throw from here, so the temporary file is removed
    // explicitly.
    discard();
    throw Failure("cannot write " + quoted(path) + ": " + why);
  }
  oggOrder_ = channels == 6 && isOgg(format.format);
  // Makes samples beyond full scale stop at the largest integer value instead of wrapping round.
  // It has to be set before the first write.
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

OutputFile::~OutputFile() {
  // Covers an exception during the render as well as a commit that failed part way.
  if (!committed_) discard();
}

void OutputFile::write(const float* frames, int64_t count) {
  // The caller's buffer is const, so reordering goes through scratch_: file channel 1 takes
  // library channel 2 (C), and file channel 5 takes library channel 3 (LFE).
  if (oggOrder_) {
    scratch_.resize(static_cast<size_t>(count) * 6);
    for (int64_t f = 0; f < count; ++f)
      for (int j = 0; j < 6; ++j) scratch_[f * 6 + j] = frames[f * 6 + kOggSixInFile[j]];
    frames = scratch_.data();
  }
  if (sf_writef_float(file_, frames, count) != count)
    throw Failure("writing " + quoted(path_) + ": " + sf_strerror(file_));
}

// The order matters: sf_close completes the headers, fsync puts the data on disk, and only then
// does the rename make it visible, so the destination holds either its former content or a
// finished file. Call it once, after the last write. Any failure throws with committed_ still
// false, and the destructor then removes the temporary file.
void OutputFile::commit() {
  const int closeResult = sf_close(file_);
  // Cleared before the result is tested, so that discard does not close the same handle again.
  file_ = nullptr;
  if (closeResult != 0) throw Failure("writing " + quoted(path_) + ": " + sf_error_number(closeResult));
  if (fsync(fd_) != 0 || close(fd_) != 0) {
    fd_ = -1;
    throw Failure("writing " + quoted(path_) + ": " + std::strerror(errno));
  }
  fd_ = -1;
  // Keeps the rename and the clearing of gTempActive together as far as the cleanup signals are
  // concerned.
  SignalGuard guard;
  if (rename(tempPath_.c_str(), path_.c_str()) != 0)
    throw Failure("cannot move the finished output into " + quoted(path_) + ": " + std::strerror(errno));
  gTempActive = 0;
  committed_ = true;
}

// Can run at any stage and more than once, since each resource is released only if still held and
// then marked as gone. Close results are ignored because the data is being thrown away.
void OutputFile::discard() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) {
    // Removal and flag change happen with the signals blocked, so the handler never acts on a
    // half-updated state.
    SignalGuard guard;
    unlink(tempPath_.c_str());
    gTempActive = 0;
    tempPath_.clear();
  }
}

}  // namespace orla_cli
