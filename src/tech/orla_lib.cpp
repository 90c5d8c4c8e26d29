/*
 * Owns the engine's memory and prepares it for a stream. Construction allocates the engine and its
 * two blocks, points the planes at their buffers, silences them and loads the default settings.
 * Configuration then checks the channel counts, binds the sample rate's class and can switch the
 * processing blocks on.
 */
#include "tech/orla_lib.h"

#include <memory>

namespace orla {

const unsigned char kTechnologyId[16] = {0x79, 0x4D, 0x58, 0x33, 0xA6, 0xB7, 0x8F, 0x4A,
                                         0xA1, 0xC8, 0x06, 0x94, 0xD3, 0x7C, 0x12, 0xB4};

ZelTechWrapperORLA_Lib::ZelTechWrapperORLA_Lib()
    : engine_(nullptr), sixChannelAllowed_(false), savedShelfLevel_(-1.0f), shelfLevelSaved_(false) {
  // All three allocations finish before any pointer is released, so if one throws, the earlier
  // ones are freed.
  auto engine = std::make_unique<EngineInstance>();
  auto controlBlock = std::make_unique<ControlBlock>();
  auto stateBlock = std::make_unique<StateBlock>();
  EngineInstance& e = *engine;
  e.controlBlock = controlBlock.release();
  e.stateBlock = stateBlock.release();
  // Planes by index L, R, Ls, Rs, C, LFE over buffers stored as L, R, C, LFE, Ls, Rs, Cs.
  static constexpr int kBufferOfPlane[kInputPlaneCount] = {0, 1, 4, 5, 2, 3, 6};
  // Plane 2 (Ls) gets buffer 4, and plane 4 (C) gets buffer 2.
  for (int k = 0; k < kInputPlaneCount; ++k) e.inputPlanes[k] = e.planeBuffers[kBufferOfPlane[k]].s;
  for (int k = 0; k < kOutputPlaneCount; ++k) e.outputPlanes[k] = e.inputPlanes[k];
  for (ChannelPlane& p : e.planeBuffers)
    for (float& x : p.s) x = 0.0f;
  initialize(*e.controlBlock);
  loadDefaults(*e.controlBlock);
  engine_ = engine.release();
}

ZelTechWrapperORLA_Lib::~ZelTechWrapperORLA_Lib() {
  // The block pointers live in the engine, so it is deleted last.
  delete engine_->controlBlock;
  delete engine_->stateBlock;
  delete engine_;
  engine_ = nullptr;
}

OrlaTechnologyId ORLA_THISCALL ZelTechWrapperORLA_Lib::GetTechnologyId() { return kTechnologyId; }

bool ZelTechWrapperORLA_Lib::ConfigureImpl(uint32_t sampleRate, uint32_t inputChannels, uint32_t outputChannels,
                                           bool enableAllBlocks) {
  // A refused channel count returns before anything is bound or changed.
  if (inputChannels != 2 && inputChannels != 4 && inputChannels != 6) return false;
  if (outputChannels < 2) return false;
  ControlBlock& cb = *engine_->controlBlock;
  bindRateClass(cb, *engine_->stateBlock, rateClassFor(sampleRate));
  // This only switches blocks on; false clears no flag here.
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
