// The technology's records and operations, driven as the wrapper's concrete class drives them: Configure
// clears the recorded channel counts and records those of an accepted configuration, Process hands the
// recorded counts on. The engine stays reachable for inspection.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "orla/orla.h"
#include "tech/technology.h"

namespace orla::test {

class TechHost {
 public:
  TechHost() : tech_(createTechnology()) {}
  ~TechHost() { destroyTechnology(tech_); }
  TechHost(const TechHost&) = delete;
  TechHost& operator=(const TechHost&) = delete;

  bool Configure(uint32_t rate, uint32_t inputs, uint32_t outputs, bool enableAllBlocks) {
    inputs_ = outputs_ = 0;
    if (!configure(tech_, rate, inputs, outputs, enableAllBlocks)) return false;
    inputs_ = inputs;
    outputs_ = outputs;
    return true;
  }
  bool SetParameter(uint32_t id, int32_t value) { return setParameter(tech_, id, value); }
  bool GetParameter(uint32_t id, int32_t* value) const { return getParameter(tech_, id, value); }
  bool Process(const float* input, uint32_t frames, float* output) {
    return process(tech_, inputs_, outputs_, input, frames, output);
  }

  Technology& technology() { return tech_; }

 private:
  Technology tech_;
  uint32_t inputs_ = 0;
  uint32_t outputs_ = 0;
};

struct Tech {
  std::unique_ptr<TechHost> host = std::make_unique<TechHost>();

  TechHost* operator->() const { return host.get(); }
  Technology& tech() const { return host->technology(); }
  ControlBlock& cb() const { return *tech().engine->controlBlock; }
  CoeffBlock& coeffs() const { return *tech().engine->coeffBlock; }
  StateBlock& sb() const { return *tech().engine->stateBlock; }
  int32_t get(uint32_t id) const {
    int32_t v = -12345;
    EXPECT_TRUE(host->GetParameter(id, &v)) << "id " << id;
    return v;
  }
};

}  // namespace orla::test
