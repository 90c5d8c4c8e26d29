#include "blocks/boosts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "block_test_util.h"

namespace orla {
namespace {

using testutil::kClasses;

using testutil::kPi;
using testutil::ulpDistance;

constexpr double kRates[] = {32000.0, 44100.0, 48000.0};

TEST(BoostTables, PresenceIsTheBilinearHighPass) {
  const double w1 = 2 * kPi * 414.13;
  const double w2 = 2 * kPi * 2948.80;
  for (int c = 0; c < 3; ++c) {
    const double fs = kRates[c];
    const BiquadCoeffs& k = boosts::presenceClassTable(kClasses[c]).section;
    const double p1 = (2 * fs - w1) / (2 * fs + w1);
    const double p2 = (2 * fs - w2) / (2 * fs + w2);
    const double c0 = 4 * fs * fs / ((2 * fs + w1) * (2 * fs + w2));
    // The analog corners are given to 0.01 Hz; the tabulated sets agree with them to about one part in a
    // million.
    const double tol = 2e-6;
    EXPECT_EQ(k.c0, k.c4) << c;
    EXPECT_LE(ulpDistance(k.c2, -2.0f * k.c0), 1) << c;
    EXPECT_NEAR(k.c0, c0, tol * c0) << c;
    EXPECT_NEAR(k.c1, p1 + p2, tol * (p1 + p2)) << c;
    EXPECT_NEAR(k.c3, -p1 * p2, tol * p1 * p2) << c;
  }
}

TEST(BoostTables, ShelfIsTheSixDecibelHighPass) {
  const double g = std::pow(10.0, 6.0 / 20.0);
  for (int c = 0; c < 3; ++c) {
    const double k = std::tan(kPi * 723.0 / kRates[c]);
    const double c1 = (1 - k) / (1 + k);
    const double c0 = g * (1 + c1) / 2;
    const FirstOrderCoeffs& s = boosts::shelfClassTable(kClasses[c]).section;
    EXPECT_LE(ulpDistance(s.c0, static_cast<float>(c0)), 1) << c;
    EXPECT_LE(ulpDistance(s.c1, static_cast<float>(c1)), 1) << c;
    EXPECT_LE(ulpDistance(s.c2, static_cast<float>(-c0)), 1) << c;
  }
}

// One boost bound to a class's table, its state from rest.
template <class Kind>
struct Bound {
  BoostSettings settings{};
  BoostCoeffs<Kind> coeffs{};
  BoostState<Kind> state{};
  explicit Bound(const BoostTable<Kind>& table) {
    boosts::defaults(settings);
    boosts::derive(table, coeffs);
    boosts::resetState(state);
  }
  void run(float* x, int32_t n) { boosts::process(settings, coeffs, state, x, n); }
};
struct Presence : Bound<PresenceKind> {
  explicit Presence(RateClass rc = RateClass::k48000) : Bound(boosts::presenceClassTable(rc)) {}
};
struct Shelf : Bound<ShelfKind> {
  explicit Shelf(RateClass rc = RateClass::k48000) : Bound(boosts::shelfClassTable(rc)) {}
};

float sine(double f, int i) { return static_cast<float>(std::sin(2 * kPi * f * i / 48000.0)); }

TEST(Boosts, DefaultsAndReset) {
  Presence p;
  EXPECT_EQ(p.settings.enabled, 1);
  EXPECT_EQ(p.settings.level, 0.4f);
  EXPECT_EQ(p.state.flushRing.count, 2);
  EXPECT_EQ(p.state.flushRing.entries[0], &p.state.sectionState[0]);
  EXPECT_EQ(p.state.flushRing.entries[1], &p.state.sectionState[1]);
  p.state.sectionState[1] = 0.5f;
  p.state.flushRing.cursor = 1;
  boosts::resetState(p.state);
  EXPECT_EQ(p.state.sectionState[1], 0.0f);
  EXPECT_EQ(p.state.flushRing.cursor, 0);

  Shelf s(RateClass::k44100);
  EXPECT_EQ(s.settings.level, 0.4f);
  EXPECT_EQ(s.state.flushRing.count, 1);
  EXPECT_EQ(s.state.flushRing.entries[0], &s.state.sectionState[0]);
}

TEST(Boosts, LevelZeroIsSilentWhileTheFilterRuns) {
  // Two instances see the same signal; one at level 0 for the first block. Its output is silent, and its
  // filter memory must still have advanced so that the next block matches the other instance.
  Presence p0, p1;
  Shelf s0, s1;
  p0.settings.level = 0.0f;
  s0.settings.level = 0.0f;
  float a[16], b[16], c[16], d[16];
  for (int i = 0; i < 16; ++i) a[i] = b[i] = c[i] = d[i] = sine(3000, i);
  p0.run(a, 16);
  p1.run(b, 16);
  s0.run(c, 16);
  s1.run(d, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(a[i], 0.0f);
    EXPECT_EQ(c[i], 0.0f);
  }
  p0.settings.level = 0.4f;
  s0.settings.level = 0.4f;
  for (int i = 0; i < 16; ++i) a[i] = b[i] = c[i] = d[i] = 0.0f;
  p0.run(a, 16);
  p1.run(b, 16);
  s0.run(c, 16);
  s1.run(d, 16);
  EXPECT_NE(b[0], 0.0f);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(a[i], b[i]);
    EXPECT_EQ(c[i], d[i]);
  }
}

TEST(Boosts, ConstantInputDecaysToZero) {
  for (RateClass rc : kClasses) {
    Presence p(rc);
    Shelf s(rc);
    float x[16], y[16];
    for (int block = 0; block < 3000; ++block) {
      for (int i = 0; i < 16; ++i) x[i] = y[i] = 1.0f;
      p.run(x, 16);
      s.run(y, 16);
    }
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(x[i], 0.0f, 1e-6f);
      EXPECT_NEAR(y[i], 0.0f, 1e-6f);
    }
  }
}

TEST(Boosts, BoostSignalIsTheScaledFilterOutput) {
  // A step and a burst from rest, against direct-form references in double precision: the presence boost
  // is 4 level H(x), the shelf boost level H(x), sign included.
  float input[64];
  for (int i = 0; i < 64; ++i) input[i] = i < 40 ? 1.0f : 0.5f * sine(9000, i);
  for (RateClass rc : kClasses) {
    for (float level : {0.4f, 0.75f}) {
      SCOPED_TRACE(testing::Message() << "class " << index(rc) << ", level " << level);
      Presence p(rc);
      Shelf s(rc);
      p.settings.level = level;
      s.settings.level = level;
      float x[64], y[64];
      for (int i = 0; i < 64; ++i) x[i] = y[i] = input[i];
      for (int at = 0; at < 64; at += 16) {
        p.run(x + at, 16);
        s.run(y + at, 16);
      }
      const BiquadCoeffs& b = boosts::presenceClassTable(rc).section;
      const FirstOrderCoeffs& f = boosts::shelfClassTable(rc).section;
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0, u1 = 0, v1 = 0;
      for (int i = 0; i < 64; ++i) {
        const double in = input[i];
        const double hp = b.c0 * in + b.c2 * x1 + b.c4 * x2 + b.c1 * y1 + b.c3 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = hp;
        const double sh = f.c0 * in + f.c2 * u1 + f.c1 * v1;
        u1 = in;
        v1 = sh;
        EXPECT_NEAR(x[i], 4.0 * level * hp, 1e-5) << i;
        EXPECT_NEAR(y[i], level * sh, 1e-5) << i;
      }
    }
  }
}

TEST(Boosts, HighFrequencyGains) {
  // 12 kHz full scale through the presence boost at level 0.4: about 4 * 0.4 times unity (the designed
  // response there is 0.98). Four samples a period rarely hit the crest, so the amplitude comes from the
  // power.
  Presence p;
  double power = 0.0;
  int count = 0;
  float x[16];
  for (int block = 0; block < 3000; ++block) {
    for (int i = 0; i < 16; ++i) x[i] = sine(12000, 16 * block + i);
    p.run(x, 16);
    if (block < 100) continue;
    for (float y : x) power += double(y) * y;
    count += 16;
  }
  EXPECT_NEAR(std::sqrt(2 * power / count), 1.6 * 0.9815, 0.005);

  // At half the sample rate the shelf filter's gain is exactly G = 10^(6/20); the block scales it by level.
  Shelf s;
  for (int block = 0; block < 600; ++block) {
    for (int i = 0; i < 16; ++i) x[i] = (i % 2 == 0) ? 1.0f : -1.0f;
    s.run(x, 16);
  }
  for (float y : x) EXPECT_NEAR(std::fabs(y), 0.4 * std::pow(10.0, 6.0 / 20.0), 1e-4);
}

TEST(Boosts, EmptyCallAdvancesRingOnly) {
  Presence p;
  Shelf s;
  float x[2] = {7.0f, 7.0f};
  p.state.sectionState[0] = 0.25f;
  p.run(x, 0);
  EXPECT_EQ(p.state.flushRing.cursor, 1);
  p.run(x, 0);
  EXPECT_EQ(p.state.flushRing.cursor, 0);
  EXPECT_EQ(p.state.sectionState[0], 0.25f);
  s.state.sectionState[0] = 1e-20f;
  s.run(x, 0);
  EXPECT_EQ(s.state.flushRing.cursor, 0);
  EXPECT_EQ(s.state.sectionState[0], 0.0f);  // the single word is tested on every call
  EXPECT_EQ(x[0], 7.0f);
  EXPECT_EQ(x[1], 7.0f);
}

TEST(Boosts, UnboundIsSilent) {
  BoostSettings settings{};
  boosts::defaults(settings);
  PresenceBoostCoeffs pc{};
  PresenceBoostState pst{};
  ShelfBoostCoeffs sc{};
  ShelfBoostState sst{};
  float x[2] = {1.0f, -1.0f}, y[2] = {1.0f, -1.0f};
  boosts::process(settings, pc, pst, x, 2);
  boosts::process(settings, sc, sst, y, 2);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(x[1], 0.0f);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.0f);
}

}  // namespace
}  // namespace orla
