// Input that cannot seek (standard input, a pipe, a FIFO, a socket, a terminal) made readable by
// libsndfile. libsndfile reads WAV, AIFF, AU and Ogg from a pipe correctly, but not FLAC (it fails to
// open), CAF (it reads no frames and reports no error) or RF64 (it loses the last frame). So the stream's
// first bytes are looked at: the four formats that stream are relayed to libsndfile through a pipe of our
// own as they arrive; anything else is first copied whole into an unnamed temporary file, which can seek.
#ifndef ORLA_CLI_INPUT_STREAM_H
#define ORLA_CLI_INPUT_STREAM_H

#include <atomic>
#include <string>
#include <thread>

namespace orla_cli {

class StreamInput {
 public:
  /// Takes ownership of source, a descriptor that cannot seek; name is used in messages. Throws Failure.
  StreamInput(int source, const std::string& name);
  ~StreamInput();
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  /// The descriptor to hand to libsndfile (it stays ours: open it with close_desc false).
  int fd() const { return fd_; }
  /// True when the input was copied to a temporary file first (it can then be read again).
  bool buffered() const { return buffered_; }
  /// Throws Failure when reading the source failed while the relay ran (call after the last frame).
  void checkRelay() const;

 private:
  // The constructor's steps: the first bytes, then a relay for a format that streams, else the checked
  // copy into a temporary file.
  std::string readHead();
  void startRelay(std::string& head);
  void probe(std::string& head);
  void bufferInTemporary(const std::string& head);
  void relayLoop(std::string head);
  std::string name_;
  int source_ = -1;
  int fd_ = -1;        // read end of the relay pipe, or the temporary file
  int relayIn_ = -1;   // write end of the relay pipe
  int stop_[2] = {-1, -1};
  std::thread relay_;
  std::atomic<int> relayError_{0};
  bool buffered_ = false;
};

}  // namespace orla_cli

#endif
