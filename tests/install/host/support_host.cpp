// A C++ host of the installed support library (orla::support): the parameter table, the fold, the safety
// limiter, the presets and the response analysis, linked through the CMake package.
#include <orla/channel_fold.h>
#include <orla/parameters.h>
#include <orla/presets.h>
#include <orla/response.h>
#include <orla/safety_limiter.h>

#include <cstdio>

int main() {
  int failures = 0;
  const orla::ParameterInfo* gain = orla::findParameterBySymbol("input_gain");
  int32_t value = 0;
  if (gain == nullptr || !orla::parseHostValue(*gain, "-9", value) || value != -9) {
    std::fprintf(stderr, "parameter table: input_gain -9 not read\n");
    ++failures;
  }
  float frame[8] = {0, 0, 0, 0, 0.5f, 0, 0.5f, 0};
  orla::foldSevenOneToFiveOne(frame, frame, 1);
  orla::SafetyLimiterCoefficients coefficients;
  orla::SafetyLimiterState state;
  frame[4] *= 2.0f;
  if (!orla::designSafetyLimiter({}, 48000.0, coefficients)) ++failures;
  orla::runSafetyLimiter(coefficients, state, frame, 1, 6);
  if (!(frame[4] <= coefficients.ceiling && state.gain < 1.0)) {
    std::fprintf(stderr, "fold and limiter: surround %g, gain %g\n", frame[4], state.gain);
    ++failures;
  }
  if (orla::findPreset("late-night") == nullptr) {
    std::fprintf(stderr, "no late-night preset\n");
    ++failures;
  }
  // The response analysis renders through the installed liborla: the bypass down-mix is one frame long.
  orla::support::ResponseSetup setup;
  setup.inputChannels = 2;
  setup.parameters = {{ORLA_PARAM_PROCESSING_ENABLE, 0}, {ORLA_PARAM_BYPASS_GAIN, 0}};
  const orla::support::ImpulseResponses ir = orla::support::measureImpulses(setup);
  if (ir.frames != 1 || ir.at(0, 0)[0] != 1.0 || ir.at(0, 1)[0] != 0.0) {
    std::fprintf(stderr, "response analysis: %zu frames, L to L %g\n", ir.frames, ir.at(0, 0)[0]);
    ++failures;
  }
  if (failures == 0) std::printf("orla support host: ok\n");
  return failures == 0 ? 0 : 1;
}
