// The spatial processor's coefficient sets against their design rules and response points, and its three
// paths, derivation, reset and flush ring measured through process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "block_test_util.h"
#include "blocks/spatial_processor.h"
#include "blocks/spatial_reference.h"

namespace orla {
namespace {

using testutil::kClasses;
using testutil::kNominalRate;

using testutil::kPi;
constexpr int32_t kBlock = 16;
constexpr SpatialMode kModes[3] = {SpatialMode::kMonoBand, SpatialMode::kMidSide, SpatialMode::kCrossFeed};

using Complex = std::complex<double>;

Complex zInverse(double f, double fs) { return std::polar(1.0, -2.0 * kPi * f / fs); }

Complex response(const BiquadCoeffs& c, double f, double fs) {
  const Complex z1 = zInverse(f, fs);
  return (double(c.c0) + double(c.c2) * z1 + double(c.c4) * z1 * z1) /
         (1.0 - double(c.c1) * z1 - double(c.c3) * z1 * z1);
}

Complex response(const AllpassCoeffs& c, double f, double fs) {
  const Complex z1 = zInverse(f, fs);
  return (double(c.c0) + z1) / (1.0 - double(c.c1) * z1);
}

double dB(double x) { return 20.0 * std::log10(x); }

// (1 - K) / (1 + K) with K = tan(pi f / fs): the pole or all-pass coefficient of a first-order design.
double firstOrderPole(double f, double fs) {
  const double k = std::tan(kPi * f / fs);
  return (1.0 - k) / (1.0 + k);
}

// A spatial processor bound to one rate class, with its settings applied through the setters.
struct Rig {
  SpatialSettings settings{};
  SpatialCoeffs coeffs{};
  SpatialState state{};
  const spatial::RateTable& table;

  explicit Rig(SpatialMode mode = SpatialMode::kMidSide, int32_t headphone = 0, float space = 0.8f, float center = 0.5f,
               RateClass rc = RateClass::k48000)
      : table(spatial::classTable(rc)) {
    spatial::defaults(settings);
    settings.mode = mode;
    settings.headphone = headphone;
    settings.centerLevel = center;
    settings.spaceLevel = space;
    rederive();
    spatial::resetState(state);
  }

  // Settings changed afterwards take effect through the derivation, as on the host side.
  void rederive() { spatial::derive(settings, table, coeffs); }

  // In place, in blocks of 16.
  void run(std::vector<float>& l, std::vector<float>& r) {
    for (size_t at = 0; at < l.size(); at += kBlock) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, l.size() - at));
      spatial::process(settings, coeffs, state, n, &l[at], &r[at]);
    }
  }
};

std::vector<float> noise(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (float& x : v) x = dist(gen);
  return v;
}

std::vector<float> sine(size_t count, double f, double fs, double amplitude = 0.5) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * f * i / fs));
  return v;
}

// Amplitude of the component at f in y[start, end), by a Hann-windowed projection (no leakage from the
// window's edges or from other tones).
double amplitude(const std::vector<float>& y, size_t start, double f, double fs) {
  const size_t len = y.size() - start;
  double s = 0.0, c = 0.0, wsum = 0.0;
  for (size_t i = 0; i < len; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / static_cast<double>(len));
    const double ph = 2.0 * kPi * f * static_cast<double>(start + i) / fs;
    s += w * y[start + i] * std::sin(ph);
    c += w * y[start + i] * std::cos(ph);
    wsum += w;
  }
  return 2.0 * std::hypot(s, c) / wsum;
}

// One second at 48 kHz; the last quarter is measured, long after every pole has settled.
constexpr size_t kLong = 48000;
constexpr size_t kMeasureFrom = 36000;

// ---------------------------------------------------------------------------------------------------------
// Coefficient tables

TEST(SpatialTables, RuledValuesAreTheirRulesRounded) {
  const double gain = std::sqrt(10.0) - 1.0;
  const double centre[3] = {3556.0, 5023.0, 7603.0};
  const double width[3] = {3556.0 / 6.0, 5023.0 / 3.0, 7603.0 / 6.0};
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    const double fs = kNominalRate[rc];
    const spatial::RateTable& sets = spatial::classTable(kClasses[rc]);
    SCOPED_TRACE(testing::Message() << "class " << rc);

    // Both difference equalisers share the poles of 200 Hz and 7 kHz.
    const double p1 = firstOrderPole(200.0, fs);
    const double p2 = firstOrderPole(7000.0, fs);
    for (const BiquadCoeffs* eq : {&sets.headphoneDiff, &sets.speakerDiff}) {
      EXPECT_FLOAT_EQ(eq->c1, static_cast<float>(p1 + p2));
      EXPECT_FLOAT_EQ(eq->c3, static_cast<float>(-p1 * p2));
    }

    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "band " << k + 1);
      const double w0 = 2.0 * kPi * centre[k] / fs;
      const double wb = 2.0 * kPi * width[k] / fs;
      const double alpha = (1.0 - std::sin(wb)) / std::cos(wb);
      const BiquadCoeffs& b = sets.band[k];
      EXPECT_FLOAT_EQ(b.c0, static_cast<float>(gain * (1.0 - alpha) / 2.0));
      EXPECT_FLOAT_EQ(b.c1, static_cast<float>(std::cos(w0) * (1.0 + alpha)));
      EXPECT_EQ(b.c2, 0.0f);
      EXPECT_FLOAT_EQ(b.c3, static_cast<float>(-alpha));
      EXPECT_EQ(b.c4, -b.c0);
      // The design's peak: gain G at the centre.
      EXPECT_NEAR(std::abs(response(b, centre[k], fs)), gain, 1e-4);
    }

    // The cross-feed all-passes, the same published pairs in every class.
    const AllpassCoeffs published[3] = {
        {-0.785430908f, 0.785429001f}, {0.54309845f, -0.543100357f}, {-0.469726562f, 0.469724655f}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(sets.crossFeed[k].c0, published[k].c0) << k;
      EXPECT_EQ(sets.crossFeed[k].c1, published[k].c1) << k;
    }

    EXPECT_FLOAT_EQ(sets.diffAllpass.c1, static_cast<float>(firstOrderPole(48.0, fs)));
    EXPECT_FLOAT_EQ(sets.sumSection.a, static_cast<float>(firstOrderPole(5023.0, fs)));
    EXPECT_EQ(sets.sumSection.b, sets.sumSection.a);
  }
}

TEST(SpatialTables, DifferenceEqualisersAt48kHz) {
  struct Point {
    double hz, headphoneDb, speakerDb;
  };
  // The stated curve points; they hold to 0.05 dB except where the tolerance below says otherwise.
  const Point points[] = {
      {20.0, 10.5, 9.8}, {200.0, 7.5, 6.9}, {1000.0, -5.0, -2.8}, {2000.0, -12.1, -2.8},
      {5000.0, -4.3, 2.9}, {10000.0, 0.0, 6.2}, {15000.0, 1.0, 7.3},
  };
  const spatial::RateTable& sets = spatial::classTable(RateClass::k48000);
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.hz << " Hz");
    // "0 dB near 10 kHz" (-0.15 dB at 10 kHz itself).
    const double headphoneTol = p.hz == 10000.0 ? 0.2 : 0.06;
    // The speaker curve is -2.69 dB at 2 kHz and 7.25 dB at 15 kHz.
    const double speakerTol = p.hz == 2000.0 ? 0.15 : (p.hz == 15000.0 ? 0.08 : 0.05);
    EXPECT_NEAR(dB(std::abs(response(sets.headphoneDiff, p.hz, 48000.0))), p.headphoneDb, headphoneTol);
    EXPECT_NEAR(dB(std::abs(response(sets.speakerDiff, p.hz, 48000.0))), p.speakerDb, speakerTol);
  }
}

TEST(SpatialTables, LowerClassesFollowThe48kHzCurves) {
  // Up to 500 Hz the lower classes stay within 0.03 dB of the 48 kHz curves and at 1 kHz within 0.12 dB
  // (the notch region above moves further with the rate); a numerator off in its fourth digit moves the
  // low end by more.
  struct Point {
    double hz, toleranceDb;
  };
  const Point points[] = {{20.0, 0.035}, {100.0, 0.035}, {200.0, 0.035}, {500.0, 0.035}, {1000.0, 0.15}};
  const spatial::RateTable& ref = spatial::classTable(RateClass::k48000);
  for (int rc = 0; rc < 2; ++rc) {
    const spatial::RateTable& sets = spatial::classTable(kClasses[rc]);
    for (const Point& p : points) {
      SCOPED_TRACE(testing::Message() << "class " << rc << ", " << p.hz << " Hz");
      EXPECT_NEAR(dB(std::abs(response(sets.headphoneDiff, p.hz, kNominalRate[rc]))),
                  dB(std::abs(response(ref.headphoneDiff, p.hz, 48000.0))), p.toleranceDb);
      EXPECT_NEAR(dB(std::abs(response(sets.speakerDiff, p.hz, kNominalRate[rc]))),
                  dB(std::abs(response(ref.speakerDiff, p.hz, 48000.0))), p.toleranceDb);
    }
  }
}

TEST(SpatialTables, DifferenceLowCutResponse) {
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    SCOPED_TRACE(testing::Message() << "class " << rc);
    const double fs = kNominalRate[rc];
    const AllpassCoeffs& c = spatial::classTable(kClasses[rc]).diffAllpass;
    EXPECT_NEAR(dB(std::abs(response(c, 0.0, fs))), -18.4, 0.05);
    EXPECT_NEAR(dB(std::abs(response(c, 20.0, fs))), -7.9, 0.05);
    EXPECT_NEAR(dB(std::abs(response(c, 100.0, fs))), -0.9, 0.06);
    for (double hz : {300.0, 1000.0, 5000.0, fs / 2.0}) EXPECT_NEAR(dB(std::abs(response(c, hz, fs))), 0.0, 0.1);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Mid/side path

TEST(SpatialMidSide, SpaceZeroGivesTheScaledSum) {
  for (int32_t headphone : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "headphone " << headphone);
    Rig rig(SpatialMode::kMidSide, headphone, 0.0f, 0.7f);
    const std::vector<float> l0 = noise(1000, 1), r0 = noise(1000, 2);
    std::vector<float> l = l0, r = r0;
    rig.run(l, r);
    for (size_t i = 0; i < l.size(); ++i) {
      const float expected = 0.7f * (r0[i] + l0[i]);
      ASSERT_FLOAT_EQ(l[i], expected) << i;
      ASSERT_EQ(r[i], l[i]) << i;
    }
  }
}

TEST(SpatialMidSide, IdenticalInputsGiveTwiceCenterLevel) {
  Rig rig(SpatialMode::kMidSide, 0, 0.8f, 0.6f);
  // Excite the difference filters, then let them settle on identical inputs.
  std::vector<float> l = noise(800, 3), r = noise(800, 4);
  rig.run(l, r);
  std::vector<float> same = noise(kLong, 5);
  l = same;
  r = same;
  rig.run(l, r);
  const std::vector<float> probe = noise(160, 6);
  l = probe;
  r = probe;
  rig.run(l, r);
  for (size_t i = 0; i < probe.size(); ++i) {
    EXPECT_NEAR(l[i], 2.0f * 0.6f * probe[i], 1e-6) << i;
    EXPECT_NEAR(r[i], 2.0f * 0.6f * probe[i], 1e-6) << i;
  }
}

TEST(SpatialMidSide, DifferenceTakesTheSelectedEqualiserAndLowCut) {
  // Antiphase inputs carry only a difference: each output is +-space times the equalised, low-cut
  // difference, and the sum contributes nothing.
  const spatial::RateTable& sets = spatial::classTable(RateClass::k48000);
  for (int32_t headphone : {0, 1}) {
    const BiquadCoeffs& eq = headphone != 0 ? sets.headphoneDiff : sets.speakerDiff;
    for (double hz : {60.0, 1000.0, 2000.0, 10000.0}) {
      SCOPED_TRACE(testing::Message() << "headphone " << headphone << ", " << hz << " Hz");
      Rig rig(SpatialMode::kMidSide, headphone, 0.5f, 0.5f);
      std::vector<float> l = sine(kLong, hz, 48000.0, 0.25);
      std::vector<float> r = l;
      for (float& x : r) x = -x;
      rig.run(l, r);
      const double expected = 0.5 * 0.5 * std::abs(response(eq, hz, 48000.0) * response(sets.diffAllpass, hz, 48000.0));
      EXPECT_NEAR(amplitude(l, kMeasureFrom, hz, 48000.0) / expected, 1.0, 2e-3);
      for (size_t i = kMeasureFrom; i < l.size(); ++i) ASSERT_EQ(r[i], -l[i]) << i;
    }
  }
}

TEST(SpatialMidSide, HeadphoneSendsEveryModeThroughTheHeadphoneEqualiser) {
  const std::vector<float> l0 = noise(2000, 7), r0 = noise(2000, 8);
  Rig reference(SpatialMode::kMidSide, 1);
  std::vector<float> refL = l0, refR = r0;
  reference.run(refL, refR);

  Rig speaker(SpatialMode::kMidSide, 0);
  std::vector<float> spkL = l0, spkR = r0;
  speaker.run(spkL, spkR);
  EXPECT_NE(std::memcmp(spkL.data(), refL.data(), refL.size() * sizeof(float)), 0);

  for (SpatialMode mode : {SpatialMode::kMonoBand, SpatialMode::kCrossFeed}) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode));
    Rig rig(mode, 1);
    std::vector<float> l = l0, r = r0;
    rig.run(l, r);
    EXPECT_EQ(std::memcmp(l.data(), refL.data(), l.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r.data(), refR.data(), r.size() * sizeof(float)), 0);
  }

  // The output mode's setter flips the flag on a block that has run; the derivation swaps the set.
  Rig rig(SpatialMode::kMonoBand, 0);
  rig.settings.headphone = 1;
  rig.rederive();
  std::vector<float> l = l0, r = r0;
  rig.run(l, r);
  EXPECT_EQ(std::memcmp(l.data(), refL.data(), l.size() * sizeof(float)), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Mono band path

TEST(SpatialMonoBand, BothOutputsCarryTheSameSignal) {
  for (float space : {0.0f, 0.8f, 2.0f}) {
    Rig rig(SpatialMode::kMonoBand, 0, space);
    std::vector<float> l = noise(1000, 9), r = noise(1000, 10);
    rig.run(l, r);
    EXPECT_EQ(std::memcmp(l.data(), r.data(), l.size() * sizeof(float)), 0) << "space " << space;
  }
}

TEST(SpatialMonoBand, SpaceZeroGivesTheAllpassedSum) {
  // The sum all-pass as a difference equation: y[i] = a x[i] - x[i-1] + a y[i-1].
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    SCOPED_TRACE(testing::Message() << "class " << rc);
    Rig rig(SpatialMode::kMonoBand, 0, 0.0f, 0.5f, kClasses[rc]);
    const double a = spatial::classTable(kClasses[rc]).sumSection.a;
    const std::vector<float> l0 = noise(1000, 11), r0 = noise(1000, 12);
    std::vector<float> l = l0, r = r0;
    rig.run(l, r);
    double xPrev = 0.0, yPrev = 0.0;
    for (size_t i = 0; i < l.size(); ++i) {
      const double x = double(l0[i]) + double(r0[i]);
      const double y = a * x - xPrev + a * yPrev;
      ASSERT_NEAR(l[i], y, 2e-5) << i;
      xPrev = x;
      yPrev = y;
    }
  }
}

TEST(SpatialMonoBand, DifferenceTakesTheThreeBands) {
  // Antiphase inputs: the sum is zero, so both outputs are space times the three band slices of 2 x.
  const spatial::RateTable& sets = spatial::classTable(RateClass::k48000);
  for (double hz : {1000.0, 3556.0, 5023.0, 7603.0, 12000.0}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    Rig rig(SpatialMode::kMonoBand, 0, 0.5f);
    std::vector<float> l = sine(kLong, hz, 48000.0, 0.25);
    std::vector<float> r = l;
    for (float& x : r) x = -x;
    rig.run(l, r);
    const Complex bands =
        response(sets.band[0], hz, 48000.0) + response(sets.band[1], hz, 48000.0) + response(sets.band[2], hz, 48000.0);
    const double expected = 0.5 * 0.5 * std::abs(bands);
    EXPECT_NEAR(amplitude(l, kMeasureFrom, hz, 48000.0) / expected, 1.0, 2e-3);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Cross-feed path

TEST(SpatialCrossFeed, SpaceZeroOnlyPhaseShiftsEachChannel) {
  // L passes two all-passes and R one; each keeps its amplitude, and a silent channel stays silent.
  for (int side = 0; side < 2; ++side) {
    for (double hz : {100.0, 1000.0, 5000.0, 15000.0}) {
      SCOPED_TRACE(testing::Message() << (side == 0 ? "left " : "right ") << hz << " Hz");
      Rig rig(SpatialMode::kCrossFeed, 0, 0.0f);
      EXPECT_EQ(rig.coeffs.crossGain, 1.0f);
      const std::vector<float> tone = sine(kLong, hz, 48000.0, 0.5);
      std::vector<float> l = tone, r(kLong, 0.0f);
      if (side == 1) std::swap(l, r);
      rig.run(l, r);
      const std::vector<float>& driven = side == 0 ? l : r;
      const std::vector<float>& silent = side == 0 ? r : l;
      EXPECT_NEAR(amplitude(driven, kMeasureFrom, hz, 48000.0), 0.5, 5e-4);
      for (float x : silent) ASSERT_EQ(x, 0.0f);
      double moved = 0.0;
      for (size_t i = kMeasureFrom; i < kLong; ++i) moved = std::max(moved, double(std::fabs(driven[i] - tone[i])));
      EXPECT_GT(moved, 0.01);  // the phase is shifted
    }
  }
}

TEST(SpatialCrossFeed, SettledConstantInputsFollowTheCrossRule) {
  // The all-passes pass a constant unchanged, so after settling L = g L0 + e and R = g R0 - e with
  // e = g (L0 - R0) space 2.51.
  const float space = 0.5f;
  Rig rig(SpatialMode::kCrossFeed, 0, space);
  const double g = 1.0 - 0.63 * space + 0.158 * space * space;
  std::vector<float> l(1600, 1.0f), r(1600, 0.25f);
  rig.run(l, r);
  const double e = g * (1.0 - 0.25) * space * 2.51;
  EXPECT_NEAR(l.back(), g * 1.0 + e, 2e-5);
  EXPECT_NEAR(r.back(), g * 0.25 - e, 2e-5);
}

// ---------------------------------------------------------------------------------------------------------
// Every path against its transfer function

TEST(SpatialPaths, OutputsFollowTheirTransferFunctions) {
  // Noise on both channels from rest, every path against its transfer function in double precision.
  const std::vector<float> l0 = noise(480, 21), r0 = noise(480, 22);
  const float space = 0.7f, center = 0.4f;
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    for (int path = 0; path < 4; ++path) {  // speaker mid/side, headphone mid/side, mono band, cross-feed
      SCOPED_TRACE(testing::Message() << "class " << rc << ", path " << path);
      const SpatialMode mode =
          path < 2 ? SpatialMode::kMidSide : (path == 2 ? SpatialMode::kMonoBand : SpatialMode::kCrossFeed);
      Rig rig(mode, path == 1 ? 1 : 0, space, center, kClasses[rc]);
      std::vector<float> l = l0, r = r0;
      rig.run(l, r);

      testutil::SpatialReference ref(spatial::classTable(kClasses[rc]), rig.settings);
      double worst = 0.0;
      for (size_t i = 0; i < l0.size(); ++i) {
        double wantL, wantR;
        ref.step(l0[i], r0[i], wantL, wantR);
        worst = std::max({worst, std::fabs(l[i] - wantL), std::fabs(r[i] - wantR)});
      }
      EXPECT_LT(worst, 1e-5);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Mode changes, derivation, reset, flush ring

TEST(SpatialState, ModeSwitchKeepsTheSharedMemories) {
  // A mono band run leaves band memories in the shared words; the cross-feed all-passes ring them out on
  // silent input, where a fresh block stays silent.
  Rig rig(SpatialMode::kMonoBand, 0);
  std::vector<float> l = noise(400, 13), r = noise(400, 14);
  rig.run(l, r);
  const SpatialState before = rig.state;
  rig.settings.mode = SpatialMode::kCrossFeed;
  std::vector<float> zl(16, 0.0f), zr(16, 0.0f);
  rig.run(zl, zr);
  double energy = 0.0;
  for (size_t i = 0; i < zl.size(); ++i) energy += zl[i] * zl[i] + zr[i] * zr[i];
  EXPECT_GT(energy, 0.0);
  // On silence the first sample shows which word each all-pass starts from: word 0 feeds the first left
  // section, word 2 the second, word 4 the right one.
  const double a = rig.coeffs.crossGain * (0.54309845 * before.sharedState[0] + before.sharedState[2]);
  const double b = rig.coeffs.crossGain * before.sharedState[4];
  const double e = (a - b) * 0.8 * 2.51;
  EXPECT_NEAR(zl[0], a + e, 1e-6);
  EXPECT_NEAR(zr[0], b - e, 1e-6);
  // The words the cross-feed path does not use are left as the mono mode had them (the flush step may only
  // zero a word below 1e-15).
  EXPECT_EQ(rig.state.sharedState[1], before.sharedState[1]);
  EXPECT_EQ(rig.state.sumSectionState, before.sumSectionState);

  Rig fresh(SpatialMode::kCrossFeed, 0);
  std::vector<float> fl(16, 0.0f), fr(16, 0.0f);
  fresh.run(fl, fr);
  for (size_t i = 0; i < fl.size(); ++i) {
    EXPECT_EQ(fl[i], 0.0f);
    EXPECT_EQ(fr[i], 0.0f);
  }
}

TEST(SpatialSettingsOps, DerivationFollowsSpaceLevelAndOutput) {
  struct Case {
    float x, crossGain;
  };
  const Case cases[] = {{1.0f, 0.528f}, {0.0f, 1.0f}, {0.8f, 0.59712f}, {0.5f, 0.7245f}};
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    const spatial::RateTable& table = spatial::classTable(kClasses[rc]);
    for (const Case& c : cases) {
      for (int32_t headphone : {0, 1}) {
        SpatialSettings settings{};
        spatial::defaults(settings);
        settings.spaceLevel = c.x;
        settings.headphone = headphone;
        SpatialCoeffs coeffs{};
        spatial::derive(settings, table, coeffs);
        EXPECT_EQ(coeffs.table, &table);
        EXPECT_FLOAT_EQ(coeffs.crossGain, c.crossGain) << "x " << c.x;
        EXPECT_EQ(coeffs.diff, headphone ? &table.headphoneDiff : &table.speakerDiff);
      }
    }
  }
}

TEST(SpatialSettingsOps, Defaults) {
  SpatialSettings d{};
  d.enabled = 0;
  d.mode = SpatialMode::kCrossFeed;
  d.headphone = 1;
  spatial::defaults(d);
  EXPECT_EQ(d.enabled, 1);
  EXPECT_EQ(d.spaceLevel, 0.8f);
  EXPECT_EQ(d.centerLevel, 0.5f);
  EXPECT_EQ(d.mode, SpatialMode::kMidSide);
  EXPECT_EQ(d.headphone, 0);
}

TEST(SpatialState, ResetClearsEveryMemory) {
  for (int rc = 0; rc < kRateClassCount; ++rc) {
    SCOPED_TRACE(testing::Message() << "class " << rc);
    Rig rig(SpatialMode::kMidSide, 1, 1.0f, 0.5f, kClasses[rc]);
    // Every memory is live after a run in each path; a reset clears them all.
    float l[16], r[16];
    for (SpatialMode mode : kModes) {
      rig.settings.mode = mode;
      rig.settings.headphone = mode == SpatialMode::kMidSide ? 1 : 0;
      rig.rederive();
      for (int i = 0; i < 16; ++i) l[i] = r[i] = 0.0f;
      l[0] = 1.0f;
      spatial::process(rig.settings, rig.coeffs, rig.state, 16, l, r);
    }
    SpatialState& state = rig.state;
    EXPECT_NE(state.diffBiquadState[0], 0.0f);
    EXPECT_NE(state.diffAllpassState, 0.0f);
    EXPECT_NE(state.sumSectionState, 0.0f);
    for (float word : state.sharedState) EXPECT_NE(word, 0.0f);
    spatial::resetState(state);
    EXPECT_EQ(state.diffBiquadState[0], 0.0f);
    EXPECT_EQ(state.diffBiquadState[1], 0.0f);
    EXPECT_EQ(state.diffAllpassState, 0.0f);
    EXPECT_EQ(state.sumSectionState, 0.0f);
    for (float word : state.sharedState) EXPECT_EQ(word, 0.0f);
    EXPECT_EQ(state.flushRing.count, 10);
    EXPECT_EQ(state.flushRing.cursor, 0);
  }
}

TEST(SpatialFlush, EmptyCallsWriteNothingAndVisitTheWordsInOrder) {
  Rig rig(SpatialMode::kMonoBand, 0);
  SpatialState& st = rig.state;
  float* const order[10] = {&st.diffBiquadState[0], &st.diffBiquadState[1], &st.diffAllpassState,
                            &st.sumSectionState,    &st.sharedState[0],     &st.sharedState[1],
                            &st.sharedState[2],     &st.sharedState[3],     &st.sharedState[4],
                            &st.sharedState[5]};
  // Decayed words are flushed one per call in registration order; a word at the threshold stays.
  for (float* word : order) *word = 1e-20f;
  st.sharedState[5] = kFlushThreshold;
  float l[4] = {1, 2, 3, 4}, r[4] = {5, 6, 7, 8};
  // Each call takes another path, so every path's empty call is seen to flush.
  for (int k = 0; k < 10; ++k) {
    rig.settings.mode = kModes[k % 3];
    spatial::process(rig.settings, rig.coeffs, st, 0, l, r);
    for (int j = 0; j < 9; ++j) EXPECT_EQ(*order[j], j <= k ? 0.0f : 1e-20f) << "call " << k << ", word " << j;
    EXPECT_EQ(*order[9], kFlushThreshold) << "call " << k;
  }
  // The eleventh call is back at the first word.
  *order[0] = -1e-20f;
  *order[1] = -1e-20f;
  spatial::process(rig.settings, rig.coeffs, st, 0, l, r);
  EXPECT_EQ(*order[0], 0.0f);
  EXPECT_EQ(*order[1], -1e-20f);
  const float expectL[4] = {1, 2, 3, 4}, expectR[4] = {5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(l, expectL, sizeof l), 0);
  EXPECT_EQ(std::memcmp(r, expectR, sizeof r), 0);
}

TEST(SpatialState, UnboundPassesThePairUnchanged) {
  // Before the first binding there are no coefficient sets: every path leaves the pair as it was.
  for (SpatialMode mode : kModes) {
    SpatialSettings settings{};
    spatial::defaults(settings);
    settings.mode = mode;
    SpatialCoeffs coeffs{};
    SpatialState state{};
    float l[4] = {0.5f, -1, 2, 0}, r[4] = {1, 0.25f, -3, 4};
    spatial::process(settings, coeffs, state, 4, l, r);
    const float expectL[4] = {0.5f, -1, 2, 0}, expectR[4] = {1, 0.25f, -3, 4};
    EXPECT_EQ(std::memcmp(l, expectL, sizeof l), 0) << static_cast<int>(mode);
    EXPECT_EQ(std::memcmp(r, expectR, sizeof r), 0) << static_cast<int>(mode);
  }
}

}  // namespace
}  // namespace orla
