// A stereo host moving from the stereo layout to 5.1 and then to headphones: the planes the host does not
// supply must not carry earlier output back into the network.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "orla/orla.h"

namespace {

struct Object {
  IZelTechWrapper* p = ZelCreateTechInstance();
  ~Object() { ZelDestroyTechInstance(p); }
  IZelTechWrapper* operator->() const { return p; }
};

// Processes `seconds` of noise in 512-frame calls; returns the largest output magnitude, or infinity as
// soon as a sample is not finite.
float renderNoise(IZelTechWrapper* object, std::mt19937& gen, double seconds) {
  constexpr uint32_t kFrames = 512;
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> in(kFrames * 2), out(kFrames * 2);
  float peak = 0.0f;
  const int calls = static_cast<int>(seconds * 48000 / kFrames);
  for (int c = 0; c < calls; ++c) {
    for (float& s : in) s = dist(gen);
    EXPECT_TRUE(object->Process(in.data(), kFrames, out.data()));
    for (float s : out) {
      if (!std::isfinite(s)) return INFINITY;
      peak = std::fmax(peak, std::fabs(s));
    }
  }
  return peak;
}

TEST(Feedback, StereoHostSwitchingTo51AndThenHeadphonesStaysBounded) {
  Object object;
  ASSERT_TRUE(object->Configure(48000, 2, 2, true));
  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_INPUT_MODE, 0));  // stereo layout, default mask 47
  std::mt19937 gen(31);
  EXPECT_LT(renderNoise(object.p, gen, 1.0), 8.0f);

  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_INPUT_MODE, 1));  // 5.1 with only L and R supplied
  EXPECT_LT(renderNoise(object.p, gen, 2.0), 8.0f);

  ASSERT_TRUE(object->SetParameter(ORLA_PARAM_OUTPUT_MODE, 1));  // headphones
  EXPECT_LT(renderNoise(object.p, gen, 3.0), 8.0f);
}

}  // namespace
