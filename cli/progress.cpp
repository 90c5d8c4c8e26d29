#include "progress.h"

#include <cstdio>

namespace orla_cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFirstDrawAfter = 0.5;  // seconds: short renders never show a bar
constexpr double kRedrawEvery = 0.1;
constexpr int kBarWidth = 30;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Progress::Progress(bool enabled, int64_t totalFrames, uint32_t sampleRate)
    : enabled_(enabled && totalFrames > 0 && sampleRate > 0), total_(totalFrames), rate_(sampleRate),
      start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() { finish(); }

double Progress::elapsedSeconds() const { return seconds(Clock::now() - start_); }

void Progress::update(int64_t done) {
  if (!enabled_) return;
  const auto now = Clock::now();
  const double elapsed = seconds(now - start_);
  if (elapsed < kFirstDrawAfter || (drawn_ && seconds(now - lastDraw_) < kRedrawEvery)) return;
  lastDraw_ = now;
  const double fraction = done >= total_ ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  const double speed = elapsed > 0 ? static_cast<double>(done) / rate_ / elapsed : 0.0;
  const double left = done > 0 ? elapsed * (static_cast<double>(total_ - done) / static_cast<double>(done)) : 0.0;
  char bar[kBarWidth + 1];
  const int filled = static_cast<int>(fraction * kBarWidth);
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kBarWidth] = '\0';
  const long leftSeconds = static_cast<long>(left + 0.5);
  std::fprintf(stderr, "\r[%s] %3d%%  %6.1fx real time  %ld:%02ld left\033[K", bar,
               static_cast<int>(fraction * 100.0), speed, leftSeconds / 60, leftSeconds % 60);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }
}

}  // namespace orla_cli
