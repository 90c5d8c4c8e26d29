// Designed coefficient sets: the class tables come back at the nominal rates, every set is stable and
// finite at any rate, and at the compared rates every section (and the shapers, boosts and spatial paths
// built from them) answers in hertz as the class does at its nominal rate.
#include "engine/rate_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blocks/block_test_util.h"
#include "blocks/boosts.h"
#include "blocks/output_limiter.h"
#include "engine/sample_rate.h"

namespace orla {
namespace {

using testutil::kClasses;

using C = std::complex<double>;
using testutil::kPi;
using testutil::ulpDistance;

// The rates the response checks run at, and the extremes the stability checks add (Configure accepts
// every 32-bit rate, 0 Hz included, which is designed as 1 Hz).
const uint32_t kComparedRates[] = {8000, 11025, 16000, 22050, 24000, 64000, 88200, 96000, 176400, 192000, 384000};
const uint32_t kExtremeRates[] = {0,     1,     2,      50,     1000,   4000,    8000,     22050,       25599,
                                  57601, 96000, 192000, 384000, 768000, 1000000, 16000000, 2147483648u, 4294967295u};

// ---- Responses, evaluated directly from the float coefficients.

C zInv(double f, double fs) { return std::polar(1.0, -2.0 * kPi * f / fs); }
C respond(const BiquadCoeffs& c, C z) {
  return (double(c.c0) + double(c.c2) * z + double(c.c4) * z * z) / (1.0 - double(c.c1) * z - double(c.c3) * z * z);
}
C respond(const ResonatorCoeffs& c, C z) {
  return double(c.g) * (1.0 - z * z) / (1.0 - double(c.p1) * z - double(c.p2) * z * z);
}
C respond(const FirstOrderCoeffs& c, C z) { return (double(c.c0) + double(c.c2) * z) / (1.0 - double(c.c1) * z); }
C respond(const LowpassCoeffs& c, C z) { return double(c.g) * (1.0 + z) / (1.0 - double(c.p) * z); }
C respond(const AllpassCoeffs& c, C z) { return (double(c.c0) + z) / (1.0 - double(c.c1) * z); }
C respond(const SumAllpassCoeffs& c, C z) { return (double(c.a) - z) / (1.0 - double(c.b) * z); }

// Largest pole radius of 1 - c1 z^-1 - c3 z^-2 (c3 = 0 for first order).
double radius(double c1, double c3) {
  const C d = std::sqrt(C(c1 * c1 + 4.0 * c3, 0.0));
  return std::max(std::abs((c1 + d) / 2.0), std::abs((c1 - d) / 2.0));
}

// One coefficient set of the aggregate: its values, its response and its largest pole radius.
struct SetView {
  std::string name;
  std::function<std::vector<float>(const RateTables&)> values;
  std::function<C(const RateTables&, C)> response;
  std::function<double(const RateTables&)> poles;
};

template <class Get>
SetView biquadView(std::string name, Get get) {
  return {std::move(name),
          [get](const RateTables& s) {
            const BiquadCoeffs& c = get(s);
            return std::vector<float>{c.c0, c.c1, c.c2, c.c3, c.c4};
          },
          [get](const RateTables& s, C z) { return respond(get(s), z); },
          [get](const RateTables& s) { return radius(get(s).c1, get(s).c3); }};
}
template <class Get>
SetView resonatorView(std::string name, Get get) {
  return {std::move(name),
          [get](const RateTables& s) {
            const ResonatorCoeffs& c = get(s);
            return std::vector<float>{c.g, c.p1, c.p2};
          },
          [get](const RateTables& s, C z) { return respond(get(s), z); },
          [get](const RateTables& s) { return radius(get(s).p1, get(s).p2); }};
}
template <class Get>
SetView firstOrderView(std::string name, Get get) {
  return {std::move(name),
          [get](const RateTables& s) {
            const auto& c = get(s);
            return std::vector<float>{c.c0, c.c1, c.c2};
          },
          [get](const RateTables& s, C z) { return respond(get(s), z); },
          [get](const RateTables& s) { return std::abs(double(get(s).c1)); }};
}
template <class Get>
SetView lowpassView(std::string name, Get get) {
  return {std::move(name),
          [get](const RateTables& s) {
            const LowpassCoeffs& c = get(s);
            return std::vector<float>{c.g, c.p};
          },
          [get](const RateTables& s, C z) { return respond(get(s), z); },
          [get](const RateTables& s) { return std::abs(double(get(s).p)); }};
}
template <class Get>
SetView allpassView(std::string name, Get get) {
  return {std::move(name),
          [get](const RateTables& s) {
            const AllpassCoeffs& c = get(s);
            return std::vector<float>{c.c0, c.c1};
          },
          [get](const RateTables& s, C z) { return respond(get(s), z); },
          [get](const RateTables& s) { return std::abs(double(get(s).c1)); }};
}

const char* const kCrossoverNames[4] = {"80", "120", "160", "200"};
const char* const kSizeNames[8] = {"40", "60", "100", "150", "200", "250", "300", "400"};

std::vector<SetView> allSets() {
  std::vector<SetView> v;
  for (int k = 0; k < 6; ++k)
    v.push_back(firstOrderView("F" + std::to_string(k), [k](const RateTables& s) -> const FirstOrderCoeffs& {
      return s.shaping.stage[k];
    }));
  v.push_back(biquadView("headphone difference correction",
                         [](const RateTables& s) -> const BiquadCoeffs& { return s.shaping.headphoneCorrection; }));
  for (int k = 0; k < 4; ++k) {
    v.push_back(
        biquadView(std::string("crossover lowpass ") + kCrossoverNames[k],
                   [k](const RateTables& s) -> const BiquadCoeffs& { return s.crossover.lowpass[k]; }));
    v.push_back(
        biquadView(std::string("crossover highpass ") + kCrossoverNames[k],
                   [k](const RateTables& s) -> const BiquadCoeffs& { return s.crossover.highpass[k]; }));
  }
  for (int r = 0; r < 8; ++r) {
    const std::string size = std::string(" ") + kSizeNames[r] + " Hz";
    v.push_back(lowpassView("bass lowpass" + size,
                            [r](const RateTables& s) -> const LowpassCoeffs& { return s.bass.rows[r].lowpass; }));
    v.push_back(resonatorView("bass resonator 1" + size, [r](const RateTables& s) -> const ResonatorCoeffs& {
      return s.bass.rows[r].resonator1;
    }));
    v.push_back(resonatorView("bass resonator 2" + size, [r](const RateTables& s) -> const ResonatorCoeffs& {
      return s.bass.rows[r].resonator2;
    }));
  }
  v.push_back(biquadView("presence", [](const RateTables& s) -> const BiquadCoeffs& { return s.presence.section; }));
  v.push_back(firstOrderView("shelf", [](const RateTables& s) -> const FirstOrderCoeffs& { return s.shelf.section; }));
  v.push_back(biquadView("headphone difference",
                         [](const RateTables& s) -> const BiquadCoeffs& { return s.spatial.headphoneDiff; }));
  v.push_back(biquadView("speaker difference",
                         [](const RateTables& s) -> const BiquadCoeffs& { return s.spatial.speakerDiff; }));
  for (int k = 0; k < 3; ++k)
    v.push_back(biquadView("band " + std::to_string(k + 1),
                           [k](const RateTables& s) -> const BiquadCoeffs& { return s.spatial.band[k]; }));
  v.push_back(allpassView("difference low-cut",
                          [](const RateTables& s) -> const AllpassCoeffs& { return s.spatial.diffAllpass; }));
  v.push_back({"sum all-pass",
               [](const RateTables& s) {
                 return std::vector<float>{s.spatial.sumSection.a, s.spatial.sumSection.b};
               },
               [](const RateTables& s, C z) { return respond(s.spatial.sumSection, z); },
               [](const RateTables& s) { return std::abs(double(s.spatial.sumSection.b)); }});
  for (int k = 0; k < 3; ++k)
    v.push_back(allpassView("cross-feed all-pass " + std::to_string(k + 1),
                            [k](const RateTables& s) -> const AllpassCoeffs& { return s.spatial.crossFeed[k]; }));
  return v;
}

// What the engine binds for a configured rate, planned once per test program: the tables (designed, or a
// class's own), the rate they run at (a multiple of the configured rate below 25.6 kHz) and the top of
// the band that reaches the output (0.4 of the configured rate behind the resamplers).
struct Planned {
  RateTables tables;
  double engineRate;
  double passband;
};
const Planned& planned(uint32_t rate) {
  static std::vector<std::pair<uint32_t, Planned>> cache;
  for (const auto& entry : cache) {
    if (entry.first == rate) return entry.second;
  }
  RateBlock rb;
  planSampleRate(rate, rb);
  Planned p{rb.designed ? rb.tables : classTables(rateClassFor(rate)), std::max(1.0, double(rb.engineRate)),
            rb.factor > 1 ? 0.4 * rate : HUGE_VAL};
  cache.emplace_back(rate, p);
  return cache.back().second;
}
const RateTables& designed(uint32_t rate) { return planned(rate).tables; }

// ---- The compared band: 20 Hz up to 0.8 of the lower Nyquist limit, in two parts (to 12 kHz, to 16 kHz).

struct Band {
  double top12;  // end of the 0.5 dB part
  double top16;  // end of the 1 dB part (= top12 when 16 kHz is out of reach)
};
Band bandFor(double rate, double nominal, double passband) {
  const double lower = std::min(0.8 * 0.5 * std::min(rate, nominal), passband);
  return {std::min(12000.0, lower), std::min(16000.0, lower)};
}
std::vector<double> logGrid(double from, double to, int perOctave = 24) {
  std::vector<double> f;
  if (to <= from) return f;
  const int n = static_cast<int>(std::ceil(std::log2(to / from) * perOctave));
  for (int i = 0; i <= n; ++i) f.push_back(from * std::pow(to / from, double(i) / n));
  return f;
}

double db(double x) { return 20.0 * std::log10(x); }

// Worst magnitude deviation in dB of h against t over the grid, where t is within 40 dB of `peak` (a stop
// band deeper than that moves no output of the network by a measurable amount).
template <class H, class T>
double worstDeviation(const std::vector<double>& grid, double peak, H h, T t) {
  double worst = 0.0;
  for (double f : grid) {
    const double m = std::abs(t(f));
    if (m < 0.01 * peak) continue;
    worst = std::max(worst, std::abs(db(std::abs(h(f)) / m)));
  }
  return worst;
}

// ---- Tests.

TEST(RateDesign, NominalRatesReproduceTheClassTables) {
  const std::vector<SetView> sets = allSets();
  for (RateClass rc : kClasses) {
    const RateTables& table = classTables(rc);
    RateTables d;
    designRateTables(nominalRate(rc), rc, nominalRate(rc), d);
    for (const SetView& s : sets) {
      const std::vector<float> a = s.values(d);
      const std::vector<float> b = s.values(table);
      int64_t worst = 0;
      for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, ulpDistance(a[i], b[i]));
      EXPECT_LE(worst, 2) << s.name << " at " << nominalRate(rc);
    }
    EXPECT_LE(ulpDistance(d.bass.attack, table.bass.attack), 1);
    EXPECT_LE(ulpDistance(d.bass.release, table.bass.release), 1);
    EXPECT_LE(ulpDistance(d.limiter.recovery, table.limiter.recovery), 1);
    EXPECT_EQ(d.bass.servoRate, table.bass.servoRate);
    EXPECT_EQ(d.bass.servoStride, table.bass.servoStride);
    EXPECT_EQ(d.limiter.recoveryStride, table.limiter.recoveryStride);
    EXPECT_EQ(d.limiter.reductionRate, table.limiter.reductionRate);
  }
}

// Runs one section kind through the engine's own recurrence: a stretch of full-scale noise, then silence.
template <class Run>
void driveSection(const std::string& name, uint32_t rate, Run run) {
  std::mt19937 gen(rate);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  constexpr int kBlock = 16;
  constexpr int kBlocks = 2048;
  float in[kBlock];
  float out[kBlock];
  float peak = 0.0f;
  for (int b = 0; b < 2 * kBlocks; ++b) {
    for (float& x : in) x = b < kBlocks ? noise(gen) : 0.0f;
    run(in, out, kBlock);
    for (float y : out) {
      ASSERT_TRUE(std::isfinite(y)) << name << " at " << rate;
      peak = std::max(peak, std::abs(y));
    }
  }
  EXPECT_LT(peak, 100.0f) << name << " at " << rate;
}

TEST(RateDesign, EverySetIsStableAndFiniteAtAnyRate) {
  std::vector<uint32_t> rates(std::begin(kExtremeRates), std::end(kExtremeRates));
  rates.insert(rates.end(), std::begin(kComparedRates), std::end(kComparedRates));
  const std::vector<SetView> sets = allSets();
  for (uint32_t rate : rates) {
    const RateTables& d = designed(rate);
    for (const SetView& s : sets) {
      for (float v : s.values(d)) ASSERT_TRUE(std::isfinite(v)) << s.name << " at " << rate;
      EXPECT_LT(s.poles(d), 1.0 - 1e-5) << s.name << " at " << rate;
    }
    EXPECT_GE(d.bass.attack, 0.0f);
    EXPECT_LT(d.bass.attack, 1.0f);
    EXPECT_GT(d.bass.release, 0.0f);
    EXPECT_LT(d.bass.release, 1.0f);
    EXPECT_GT(d.limiter.recovery, 0.0f);
    EXPECT_TRUE(std::isfinite(d.limiter.recovery));

    // Every section through the engine's recurrences.
        auto biquad = [&](const std::string& name, const BiquadCoeffs& c) {
      float st[2] = {0.0f, 0.0f};
      driveSection(name, rate, [&](const float* in, float* out, int n) { biquadSection(c, st, in, out, n); });
    };
    auto firstOrder = [&](const std::string& name, const FirstOrderCoeffs& c) {
      float st = 0.0f;
      driveSection(name, rate, [&](const float* in, float* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = in[i];
        firstOrderSection(c, &st, out, n);
      });
    };
    auto allpass = [&](const std::string& name, const AllpassCoeffs& c) {
      float st = 0.0f;
      driveSection(name, rate, [&](const float* in, float* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = in[i];
        allpassSection(c, &st, out, n);
      });
    };
    for (int k = 0; k < 6; ++k) firstOrder("F" + std::to_string(k), d.shaping.stage[k]);
    biquad("headphone difference correction", d.shaping.headphoneCorrection);
    for (int k = 0; k < 4; ++k) {
      biquad("crossover lowpass", d.crossover.lowpass[k]);
      biquad("crossover highpass", d.crossover.highpass[k]);
    }
    for (int r = 0; r < 8; ++r) {
      float st = 0.0f;
      driveSection("bass lowpass", rate, [&](const float* in, float* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = in[i];
        lowpassSection(d.bass.rows[r].lowpass, &st, out, n);
      });
      for (const ResonatorCoeffs* c : {&d.bass.rows[r].resonator1, &d.bass.rows[r].resonator2}) {
        float rs[2] = {0.0f, 0.0f};
        driveSection("bass resonator", rate,
                     [&](const float* in, float* out, int n) { resonatorSection(*c, rs, in, out, n); });
      }
    }
    biquad("presence", d.presence.section);
    firstOrder("shelf", d.shelf.section);
    biquad("headphone difference", d.spatial.headphoneDiff);
    biquad("speaker difference", d.spatial.speakerDiff);
    for (int k = 0; k < 3; ++k) biquad("band", d.spatial.band[k]);
    allpass("difference low-cut", d.spatial.diffAllpass);
    for (int k = 0; k < 3; ++k) allpass("cross-feed all-pass", d.spatial.crossFeed[k]);
    {
      // The sum all-pass runs inline in the spatial processor: y = a x + s; s = b y - x.
      const SumAllpassCoeffs c = d.spatial.sumSection;
      float st = 0.0f;
      driveSection("sum all-pass", rate, [&](const float* in, float* out, int n) {
        for (int i = 0; i < n; ++i) {
          const float y = c.a * in[i] + st;
          out[i] = y;
          st = c.b * y - in[i];
        }
      });
    }
  }
}

TEST(RateDesign, TimeConstantsAndPerSampleStepsFollowTheRate) {
  std::vector<uint32_t> rates(std::begin(kExtremeRates), std::end(kExtremeRates));
  rates.insert(rates.end(), std::begin(kComparedRates), std::end(kComparedRates));
  for (uint32_t rate : rates) {
    const RateTables& d = designed(rate);
    const double fs = planned(rate).engineRate;
    const double nominal = nominalRate(rateClassFor(rate));
    // Steps every `stride` samples: about as many per second as the class takes, none too small for a
    // float.
    const int32_t stride = d.limiter.recoveryStride;
    EXPECT_EQ(stride, std::max(1, static_cast<int32_t>(fs / nominal))) << rate;
    EXPECT_EQ(d.bass.servoStride, stride) << rate;
    // +1 dB per second of the new rate: (1 + r)^(fs / stride) = 10^(1/20).
    EXPECT_NEAR(fs / stride * std::log1p(double(d.limiter.recovery)) * 20.0 / std::log(10.0), 1.0, 1e-4) << rate;
    // The servo's and the limiter's steps in seconds: the class's per nominal sample, held at the size
    // they have at 0.8 of the nominal rate below it.
    const double scale = std::min(nominal / fs, 1.25);
    EXPECT_NEAR(d.bass.servoRate / (0.02 * scale * stride), 1.0, 1e-6) << rate;
    EXPECT_NEAR(d.limiter.reductionRate / (0.2 * scale), 1.0, 1e-6) << rate;
    // The envelope time constants stay in seconds, to within what a float can hold: half a step of the
    // float grid at a moves the time constant by (ulp / 2a) / |ln a| of itself.
    const struct {
      float a;
      double seconds;
    } decays[] = {{d.bass.attack, 0.0002}, {d.bass.release, 0.06}};
    for (const auto& k : decays) {
      const double exact = std::exp(-1.0 / (k.seconds * fs));
      if (exact < 1e-30 || exact >= double(std::nextafter(1.0f, 0.0f))) continue;  // beyond float range
      const double ulp = double(std::nextafter(k.a, 1.0f)) - double(k.a);
      const double tau = -1.0 / (fs * std::log(double(k.a)));
      EXPECT_NEAR(tau / k.seconds, 1.0, ulp / (exact * -std::log(exact)) + 1e-12) << rate;
    }
  }
}

// Frequency at which |response| crosses `level` times its reference magnitude, by bisection in [lo, hi]
// (the response is monotonic there).
double crossing(const std::function<double(double)>& magnitude, double reference, double level, double lo, double hi) {
  const bool risesThrough = magnitude(lo) < magnitude(hi);
  for (int i = 0; i < 100; ++i) {
    const double mid = std::sqrt(lo * hi);
    const bool above = magnitude(mid) / reference > level;
    if (above == risesThrough) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return std::sqrt(lo * hi);
}

TEST(RateDesign, CrossoverCornersStayWithinOnePercent) {
  const double corners[4] = {80.0, 120.0, 160.0, 200.0};
  std::vector<uint32_t> rates(std::begin(kComparedRates), std::end(kComparedRates));
  for (uint32_t rate : rates) {
    const RateTables& d = designed(rate);
    const double fs = planned(rate).engineRate;
    for (int k = 0; k < 4; ++k) {
      const BiquadCoeffs lp = d.crossover.lowpass[k];
      const BiquadCoeffs hp = d.crossover.highpass[k];
      auto lpm = [&](double f) { return std::abs(respond(lp, zInv(f, fs))); };
      auto hpm = [&](double f) { return std::abs(respond(hp, zInv(f, fs))); };
      const double half = 1.0 / std::sqrt(2.0);
      const double fl = crossing(lpm, lpm(0.0), half, corners[k] / 4, corners[k] * 4);
      const double fh = crossing(hpm, hpm(0.5 * fs), half, corners[k] / 4, corners[k] * 4);
      EXPECT_NEAR(fl / corners[k], 1.0, 0.01) << "low-pass " << corners[k] << " at " << rate;
      EXPECT_NEAR(fh / corners[k], 1.0, 0.01) << "high-pass " << corners[k] << " at " << rate;
    }
  }
}

// The linear responses the network and the stereo path build from the sections, with the default levels,
// and how far each may deviate from the class: below 25.6 kHz (the engine runs at a multiple of the rate
// there, on tables made from the 32 kHz class) up to 0.8 of the configured rate's Nyquist limit, above
// 57.6 kHz (the 48 kHz class) up to 12 kHz and from 12 to 16 kHz.
struct Composite {
  std::string name;
  std::function<C(const RateTables&, C)> response;
  double low = 0.5;     // below 25.6 kHz
  double high12 = 0.5;  // above 57.6 kHz, to 12 kHz
  double high16 = 1.0;  // above 57.6 kHz, 12 to 16 kHz
};

std::vector<Composite> allComposites() {
  auto sh = [](const RateTables& s, int k, C z) { return respond(s.shaping.stage[k], z); };
  // Headphone output runs the difference feed through the sets' correction, where they have one.
  auto differenceShaper = [sh](double a, double b, bool headphones) {
    return [sh, a, b, headphones](const RateTables& s, C z) {
      const C f0 = sh(s, 0, z);
      const C ds = sh(s, 2, z) * f0 + a * f0 + b * sh(s, 1, z) * f0;
      return headphones && s.shaping.headphoneCorrected ? ds * respond(s.shaping.headphoneCorrection, z) : ds;
    };
  };
  std::vector<Composite> v;
  for (int hp = 0; hp < 2; ++hp) {
    const auto ds = hp ? differenceShaper(0.158, 1.78, true) : differenceShaper(0.5, 1.41, false);
    const std::string out = hp ? "headphones" : "speakers";
    v.push_back({"difference shaper, " + out, ds});
    // The network's L to R outputs: the centre feed against the difference feed, without a centre input
    // (quad, where the two nearly cancel toward the top of the band) and with one (5.1).
    v.push_back({"quad network L to R, " + out, [ds](const RateTables& s, C z) {
                   return 0.355 * (1.0 + 0.5 * respond(s.shelf.section, z)) - 0.63 * ds(s, z);
                 }});
    // L to L: the same feeds added, with the direct part.
    v.push_back({"quad network L to L, " + out, [ds](const RateTables& s, C z) {
                   return 0.126 + 0.355 * (1.0 + 0.5 * respond(s.shelf.section, z)) + 0.63 * ds(s, z);
                 }});
    v.push_back({"5.1 network L to R, " + out, [ds](const RateTables& s, C z) { return 0.1 - 0.63 * ds(s, z); }});
    v.push_back({"5.1 network L to L, " + out, [ds](const RateTables& s, C z) { return 0.226 + 0.63 * ds(s, z); }});
  }
  v.push_back({"surround shaper",
               [sh](const RateTables& s, C z) { return 0.34 * sh(s, 5, z) + 0.665 * sh(s, 4, z) * sh(s, 3, z); }});
  v.push_back({"presence boost", [](const RateTables& s, C z) { return 1.0 + 1.2 * respond(s.presence.section, z); }});
  v.push_back({"shelf boost", [](const RateTables& s, C z) { return 1.0 + 0.4 * respond(s.shelf.section, z); }});
  v.push_back({"presence and shelf", [](const RateTables& s, C z) {
                 return 1.0 + 1.2 * respond(s.presence.section, z) + 0.4 * respond(s.shelf.section, z);
               }});
  // The stereo path's channel in the mono band mode on speakers: the boosts against the inverted channel.
  v.push_back({"presence and shelf against the channel", [](const RateTables& s, C z) {
                 return -1.0 + 1.2 * respond(s.presence.section, z) + 0.4 * respond(s.shelf.section, z);
               }});
  for (int hp = 0; hp < 2; ++hp) {
    for (int sign = 0; sign < 2; ++sign) {
      // L to R has a notch where the two terms cancel.
      v.push_back({std::string("mid/side, ") + (hp ? "headphones" : "speakers") + (sign ? ", L to R" : ", L to L"),
                   [hp, sign](const RateTables& s, C z) {
                     const C diff = respond(hp ? s.spatial.headphoneDiff : s.spatial.speakerDiff, z) *
                                    respond(s.spatial.diffAllpass, z);
                     return sign ? 0.5 - 0.8 * diff : 0.5 + 0.8 * diff;
                   }});
    }
  }
  for (int sign = 0; sign < 2; ++sign) {
    v.push_back({std::string("mono band, ") + (sign ? "R" : "L") + " to both",
                 [sign](const RateTables& s, C z) {
                   C bands = 0.0;
                   for (int k = 0; k < 3; ++k) bands += respond(s.spatial.band[k], z);
                   return (sign ? -0.8 : 0.8) * bands + respond(s.spatial.sumSection, z);
                 }});
  }
  v.push_back({"cross-feed, same signal on both inputs", [](const RateTables& s, C z) {
                 const C l = respond(s.spatial.crossFeed[0], z) * respond(s.spatial.crossFeed[1], z);
                 const C r = respond(s.spatial.crossFeed[2], z);
                 return l + 2.008 * (l - r);
               }});
  for (int r = 0; r < 8; ++r) {
    // One input, the servo gain of the resonant band at 1 and the default level: the channel loses the
    // low-passed input and gets the bass signal back.
    auto bassSignal = [r](const RateTables& s, C z) {
      const C lp = respond(s.bass.rows[r].lowpass, z);
      const C res = respond(s.bass.rows[r].resonator1, z) + respond(s.bass.rows[r].resonator2, z);
      return 0.6 * lp * lp * (0.5 - res);
    };
    v.push_back({std::string("bass enhancer ") + kSizeNames[r] + " Hz, channel",
                 [r, bassSignal](const RateTables& s, C z) {
                   return 1.0 - respond(s.bass.rows[r].lowpass, z) + bassSignal(s, z);
                 }});
    v.push_back({std::string("bass enhancer ") + kSizeNames[r] + " Hz, bass signal", bassSignal});
  }
  for (int k = 0; k < 4; ++k) {
    const std::string name = std::string("crossover ") + kCrossoverNames[k] + " Hz";
    v.push_back({name + ", LFE", [k](const RateTables& s, C z) { return -respond(s.crossover.lowpass[k], z); }});
    v.push_back({name + ", other channels",
                 [k](const RateTables& s, C z) { return respond(s.crossover.highpass[k], z); }});
  }
  return v;
}
struct Worst {
  double upTo12 = 0.0;
  double upTo16 = 0.0;
};

// Worst deviation of a response of the designed sets at `rate` against the class tables at the nominal
// rate, on the compared band.
Worst compare(uint32_t rate, const std::function<C(const RateTables&, C)>& response) {
  const RateClass rc = rateClassFor(rate);
  const double nominal = nominalRate(rc);
  const Planned& p = planned(rate);
  const RateTables& d = p.tables;
  const RateTables& t = classTables(rc);
  const Band band = bandFor(p.engineRate, nominal, p.passband);
  auto h = [&](double f) { return response(d, zInv(f, p.engineRate)); };
  auto c = [&](double f) { return response(t, zInv(f, nominal)); };
  double peak = 0.0;
  for (double f : logGrid(20.0, band.top16)) peak = std::max(peak, std::abs(c(f)));
  Worst w;
  w.upTo12 = worstDeviation(logGrid(20.0, band.top12), peak, h, c);
  w.upTo16 = band.top16 > band.top12 ? worstDeviation(logGrid(band.top12, band.top16), peak, h, c) : 0.0;
  return w;
}

void printRow(const std::string& name, const std::vector<Worst>& row) {
  std::printf("%-40s", name.c_str());
  for (const Worst& w : row) {
    if (w.upTo16 > 0.0) {
      std::printf(" %5.2f/%-5.2f", w.upTo12, w.upTo16);
    } else {
      std::printf(" %5.2f      ", w.upTo12);
    }
  }
  std::printf("\n");
}

void printHeader(const char* title) {
  std::printf("%-40s", title);
  for (uint32_t r : kComparedRates) std::printf(" %-11u", r);
  std::printf("\n(worst deviation in dB from 20 Hz to 12 kHz or 0.8 x the lower Nyquist limit / from 12 to 16 kHz)\n");
}

// Every section and every combination at the compared rates against the class at its nominal rate. The
// sections' figures are printed for the record: in stop bands and near notches they say little about the
// outputs; the combinations are what the outputs are made of, and they carry the bounds.
TEST(RateDesign, ResponsesMatchTheClass) {
  printHeader("section");
  for (const SetView& s : allSets()) {
    std::vector<Worst> row;
    for (uint32_t rate : kComparedRates) row.push_back(compare(rate, s.response));
    printRow(s.name, row);
  }
  printHeader("combined response");
  for (const Composite& c : allComposites()) {
    std::vector<Worst> row;
    for (uint32_t rate : kComparedRates) {
      const Worst w = compare(rate, c.response);
      if (rate < 25600) {
        EXPECT_LE(w.upTo12, c.low) << c.name << " at " << rate;
      } else {
        EXPECT_LE(w.upTo12, c.high12) << c.name << " at " << rate;
        EXPECT_LE(w.upTo16, c.high16) << c.name << " at " << rate;
      }
      row.push_back(w);
    }
    printRow(c.name, row);
  }
}

}  // namespace
}  // namespace orla
