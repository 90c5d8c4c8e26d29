// The progress bar of a long render on a terminal: percent, speed in multiples of real time, time left.
#ifndef ORLA_CLI_PROGRESS_H
#define ORLA_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>

namespace orla_cli {

class Progress {
 public:
  /// totalFrames < 0: unknown length, no bar. enabled false: never draws.
  Progress(bool enabled, int64_t totalFrames, uint32_t sampleRate);
  ~Progress();
  void update(int64_t framesDone);
  /// Removes the bar from the terminal.
  void finish();
  double elapsedSeconds() const;

 private:
  bool enabled_;
  bool drawn_ = false;
  int64_t total_;
  uint32_t rate_;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace orla_cli

#endif
