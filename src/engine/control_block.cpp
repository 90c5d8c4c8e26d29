#include "engine/control_block.h"

#include "engine/rate_binding.h"

namespace orla {

namespace {

constexpr int32_t kCrossoverPairCount = 4;

constexpr float kLimiterDefaultDepth = 0.75f;
constexpr float kCenterShelfLevel = 0.5f;
constexpr int32_t kStereoBassSpeakerSize = 3;  // the 150 Hz row
constexpr float kBassLevel = 0.3f;
constexpr float kPresenceLevel = 0.3f;
constexpr float kInputGain = 0.5f;
constexpr float kOutputGain = 1.0f;
constexpr float kBypassGain = 0.71f;
constexpr float kSurroundLevel = 0.6f;

// Clears the reference of every block settings record and the record's own StateBlock reference.
void clearReferences(ControlBlock& cb) noexcept {
  cb.lfeBass.state = nullptr;
  cb.centerPresence.state = nullptr;
  cb.centerShelf.state = nullptr;
  StereoPathSettings& sp = cb.stereoPath;
  sp.state = nullptr;
  sp.bass.state = nullptr;
  sp.leftShelf.state = nullptr;
  sp.rightShelf.state = nullptr;
  sp.limiter.state = nullptr;
  sp.spatial.state = nullptr;
  sp.leftPresence.state = nullptr;
  sp.rightPresence.state = nullptr;
  cb.stateBlock = nullptr;
}

}  // namespace

void initialize(ControlBlock& cb) noexcept {
  // The record arrives as raw memory: give every field a defined value before any setter reads one.
  cb = ControlBlock{};
  clearReferences(cb);
  cb.crossoverInForce = 0;
  loadDefaults(cb);
}

void loadDefaults(ControlBlock& cb) noexcept {
  // Block defaults first.
  bass::defaults(cb.lfeBass);
  presence::defaults(cb.centerPresence);
  shelf::defaults(cb.centerShelf);

  StereoPathSettings& sp = cb.stereoPath;
  bass::defaults(sp.bass);
  shelf::defaults(sp.leftShelf);
  shelf::defaults(sp.rightShelf);
  sp.limiter.depth = kLimiterDefaultDepth;
  sp.limiter.enabled = 1;
  spatial::defaults(sp.spatial);
  presence::defaults(sp.leftPresence);
  presence::defaults(sp.rightPresence);

  // Engine defaults, overriding some of the block defaults.
  cb.centerShelf.level = kCenterShelfLevel;
  sp.bass.speakerSize = kStereoBassSpeakerSize;
  bass::selectSize(sp.bass);
  sp.bass.level = kBassLevel;
  bass::updateMaxGain(sp.bass);
  cb.lfeBass.level = kBassLevel;
  bass::updateMaxGain(cb.lfeBass);
  sp.leftPresence.level = kPresenceLevel;
  sp.rightPresence.level = kPresenceLevel;
  cb.processingEnabled = 1;
  cb.centerPresence.level = kPresenceLevel;
  cb.inputLayout = InputLayout::kFivePointOne;
  cb.inputGain = kInputGain;
  cb.outputMode = OutputMode::kDefaultMultichannel;
  cb.outputGain = kOutputGain;
  cb.bypassGain = kBypassGain;
  sp.spatial.headphone = 0;
  spatial::selectDiff(sp.spatial);
  cb.surroundLevel = kSurroundLevel;
  cb.crossoverSelect = 0;
  if (cb.stateBlock != nullptr) selectCrossover(cb);
}

void copyStereoPathSettings(StereoPathSettings& d, const StereoPathSettings& s) noexcept {
  bass::copy(d.bass, s.bass);
  shelf::copy(d.leftShelf, s.leftShelf);
  shelf::copy(d.rightShelf, s.rightShelf);
  limiter::copy(d.limiter, s.limiter);
  spatial::copy(d.spatial, s.spatial);
  presence::copy(d.leftPresence, s.leftPresence);
  presence::copy(d.rightPresence, s.rightPresence);
}

void copySettings(ControlBlock& d, const ControlBlock& s) noexcept {
  bass::copy(d.lfeBass, s.lfeBass);
  presence::copy(d.centerPresence, s.centerPresence);
  shelf::copy(d.centerShelf, s.centerShelf);
  copyStereoPathSettings(d.stereoPath, s.stereoPath);
  d.processingEnabled = s.processingEnabled;
  d.inputGain = s.inputGain;
  d.outputGain = s.outputGain;
  d.bypassGain = s.bypassGain;
  d.inputLayout = s.inputLayout;
  setOutputMode(d, s.outputMode);
  d.surroundLevel = s.surroundLevel;
  d.crossoverSelect = s.crossoverSelect;
  if (d.stateBlock != nullptr) selectCrossover(d);
}

void setOutputMode(ControlBlock& cb, OutputMode mode) noexcept {
  cb.outputMode = mode;
  cb.stereoPath.spatial.headphone = mode == OutputMode::kHeadphones ? 1 : 0;
  spatial::selectDiff(cb.stereoPath.spatial);
}

void selectCrossover(ControlBlock& cb) noexcept {
  const int32_t k = cb.crossoverSelect;
  if (k >= 0 && k < kCrossoverPairCount) cb.crossoverInForce = k;
  StateBlock* sb = cb.stateBlock;
  if (sb == nullptr) return;
  // The pair in force always belongs to the bound class, also when the choice is out of range.
  int32_t f = cb.crossoverInForce;
  if (f < 0 || f >= kCrossoverPairCount) f = 0;
  sb->crossoverLowpass = sb->crossoverLowpassSets[f];
  sb->crossoverHighpass = sb->crossoverHighpassSets[f];
}

}  // namespace orla
