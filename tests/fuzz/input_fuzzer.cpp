// libFuzzer target over the command's file readers: each input is a sound file (or anything else) that
// goes through the very code `orla render` reads its input with (cli/input_file.cpp and
// cli/input_stream.cpp: libsndfile's header, the channel map, the 7.1 fold, the length checks, the relay
// or spool of a stream), under AddressSanitizer and UndefinedBehaviorSanitizer.
//
// The first byte chooses how the rest arrives: bit 0 clear, as an in-memory file that can seek (a
// memfd, opened by name as any input file is); set, as a pipe that cannot (opened by name as a FIFO is,
// so it is relayed or spooled). The frames are read to the end and read again from the start where the
// input can rewind (as --normalize does); each read must stay within the frames asked for.
//
//   orla_input_fuzzer CORPUS_DIR -max_total_time=30     fuzz, from the seeds in tests/fuzz/input_corpus
//   orla_input_fuzzer FILE...                           replay inputs (a crash file, a seed)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors.h"
#include "input_file.h"

namespace {

// Frames read per call, and the most read from one input (a header may declare far more than it holds).
constexpr int64_t kChunkFrames = 1024;
constexpr int64_t kMostFrames = int64_t{1} << 20;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "input fuzzer: %s\n", what);
  std::abort();
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t readAll(orla_cli::InputFile& in) {
  const uint32_t channels = in.channels();
  if (channels != 2 && channels != 4 && channels != 6) fault("the reader gave a channel count the library takes none of");
  // One frame more than asked for on each side: a read past its count shows as a changed guard.
  std::vector<float> buffer(static_cast<size_t>(kChunkFrames + 2) * channels, 7.0f);
  int64_t total = 0;
  for (int64_t n; total < kMostFrames && (n = in.read(buffer.data() + channels, kChunkFrames)) > 0; total += n) {
    if (n > kChunkFrames) fault("read returned more frames than asked for");
    for (uint32_t c = 0; c < channels; ++c)
      if (buffer[c] != 7.0f || buffer[(kChunkFrames + 1) * channels + c] != 7.0f)
        fault("read wrote outside the frames asked for");
  }
  return total;
}

void readInput(const std::string& path) {
  try {
    orla_cli::InputFile in(path);
    (void)in.layoutNote();
    const int64_t found = readAll(in);
    (void)in.declaredBeyond(found);
    if (in.rewindable()) {  // --normalize reads a file twice
      in.rewind();
      readAll(in);
    }
  } catch (const orla_cli::CliError&) {
    // Refused with a message, as the command would.
  }
}

}  // namespace

// A stream refused before its end leaves the relay writing into a pipe nobody reads: the command keeps
// SIGPIPE blocked in its threads and takes the failed write, and so does this host.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool stream = data[0] & 1;
  ++data;
  --size;
  // libsndfile's log, as the reader parses it for a header that claims more than the file holds.
  (void)orla_cli::declaredFramesFromLog(std::string(reinterpret_cast<const char*>(data), size), 1000, 4);
  if (!stream) {
    const int fd = memfd_create("orla-input", MFD_CLOEXEC);
    if (fd < 0) fault("memfd_create failed");
    if (!writeAll(fd, data, size) || lseek(fd, 0, SEEK_SET) != 0) fault("cannot fill the in-memory file");
    readInput("/proc/self/fd/" + std::to_string(fd));
    close(fd);
  } else {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fault("pipe2 failed");
    // The whole input fits in the pipe, so it is written before the reader starts.
    if (size >= 65536 && fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size + 1)) < 0) {
      close(ends[0]);
      close(ends[1]);
      return 0;
    }
    if (!writeAll(ends[1], data, size)) fault("cannot fill the pipe");
    close(ends[1]);
    readInput("/proc/self/fd/" + std::to_string(ends[0]));
    close(ends[0]);
  }
  return 0;
}
