#include "tech/technology.h"

#include <memory>

namespace orla {

Technology createTechnology() {
  auto engine = std::make_unique<EngineInstance>();
  auto controlBlock = std::make_unique<ControlBlock>();
  auto coeffBlock = std::make_unique<CoeffBlock>();
  auto stateBlock = std::make_unique<StateBlock>();
  auto rateBlock = std::make_unique<RateBlock>();
  EngineInstance& e = *engine;
  e.controlBlock = controlBlock.release();
  e.coeffBlock = coeffBlock.release();
  e.stateBlock = stateBlock.release();
  e.rateBlock = rateBlock.release();
  for (int k = 0; k < kInputPlaneCount; ++k) e.planes[k] = e.planeBuffers[k].s;
  for (ChannelPlane& p : e.planeBuffers)
    for (float& x : p.s) x = 0.0f;
  initialize(*e.controlBlock);
  initCoeffs(*e.coeffBlock);
  initRateBlock(*e.rateBlock);
  return Technology{engine.release(), false, -1.0f, false};
}

void destroyTechnology(Technology& tech) noexcept {
  if (tech.engine == nullptr) return;
  delete tech.engine->controlBlock;
  delete tech.engine->coeffBlock;
  delete tech.engine->stateBlock;
  delete tech.engine->rateBlock;
  delete tech.engine;
  tech.engine = nullptr;
}

bool configure(Technology& tech, uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
               bool enableAllBlocks) noexcept {
  if (inputChannels != 2 && inputChannels != 4 && inputChannels != 6) return false;
  if (outputChannels < 2) return false;
  EngineInstance& e = *tech.engine;
  ControlBlock& cb = *e.controlBlock;
  bindSampleRate(cb, sampleRate, *e.rateBlock, *e.coeffBlock, *e.stateBlock);
  if (enableAllBlocks) {
    StereoPathSettings& sp = cb.stereoPath;
    sp.bass.enabled = 1;
    cb.lfeBass.enabled = 1;
    sp.leftPresence.enabled = 1;
    sp.rightPresence.enabled = 1;
    cb.centerPresence.enabled = 1;
    cb.centerShelf.enabled = 1;
    sp.spatial.enabled = 1;
    sp.leftShelf.enabled = 1;
    sp.rightShelf.enabled = 1;
    sp.limiter.enabled = 1;
  }
  return true;
}

}  // namespace orla
