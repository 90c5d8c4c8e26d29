// The headphone correction: the text format line by line, every filter kind against its analogue
// prototype, and the runner against a direct reference of the same sections.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "orla/correction.h"
#include "portable_math.h"

namespace {

using orla::support::CorrectionError;
using orla::support::CorrectionKind;
using orla::support::CorrectionSettings;

constexpr double kPi = 3.14159265358979323846;

CorrectionSettings parse(const std::string& text) { return orla::support::parseCorrection(text, "eq.txt"); }

TEST(CorrectionFormat, ReadsEveryWrittenForm) {
  const struct {
    const char* line;
    CorrectionKind kind;
    bool on;
    double fc, gain, q, slope;
  } rows[] = {
      {"Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70", CorrectionKind::Peaking, true, 105, -3.1, 0.70, 0},
      {"Filter 12: OFF PEQ Fc 2.5 kHz Gain 4 dB Q 2", CorrectionKind::Peaking, false, 2500, 4, 2, 0},
      {"filter: on pk fc 100 hz gain 1 db q 1", CorrectionKind::Peaking, true, 100, 1, 1, 0},
      {"  Filter 3 :  ON  LSC  Fc 105 Hz  Gain 6.5 dB  Q 0.70  ", CorrectionKind::LowShelf, true, 105, 6.5, 0.7, 0},
      {"Filter 4: ON LS Fc 300 Hz Gain 5 dB", CorrectionKind::LowShelf, true, 300, 5, 0.7071067811865476, 1},
      {"Filter 5: ON HSC 6dB Fc 8000 Hz Gain -2 dB", CorrectionKind::HighShelf, true, 8000, -2, 0.7071067811865476, 0.5},
      {"Filter 6: ON HS 12 dB Fc 9000Hz Gain -2dB", CorrectionKind::HighShelf, true, 9000, -2, 0.7071067811865476, 1},
      {"Filter 7: ON LP Fc 18000 Hz", CorrectionKind::LowPass, true, 18000, 0, 0.7071067811865476, 0},
      {"Filter 8: ON HPQ Fc 20 Hz Q 0.5", CorrectionKind::HighPass, true, 20, 0, 0.5, 0},
      {"Filter 9: ON NO Fc 50 Hz", CorrectionKind::Notch, true, 50, 0, 30, 0},
      {"Filter 10: ON NO Fc 60 Hz Q 10", CorrectionKind::Notch, true, 60, 0, 10, 0},
  };
  for (const auto& row : rows) {
    const CorrectionSettings s = parse(std::string("# a comment\n\n") + row.line + "\n");
    ASSERT_EQ(s.filters.size(), 1u) << row.line;
    const auto& f = s.filters[0];
    EXPECT_EQ(f.kind, row.kind) << row.line;
    EXPECT_EQ(f.on, row.on) << row.line;
    EXPECT_DOUBLE_EQ(f.frequency, row.fc) << row.line;
    EXPECT_DOUBLE_EQ(f.gainDb, row.gain) << row.line;
    EXPECT_DOUBLE_EQ(f.q, row.q) << row.line;
    EXPECT_DOUBLE_EQ(f.slope, row.slope) << row.line;
    EXPECT_EQ(f.line, 3u) << row.line;
  }
  const CorrectionSettings s = parse("\xEF\xBB\xBFPreamp: -6.2 dB\r\nPreamp: 1 dB\r\nFilter 1: ON PK Fc 1 kHz Gain 2 dB Q 1\r\n");
  EXPECT_DOUBLE_EQ(s.preampDb, -5.2);
  EXPECT_EQ(s.filters.size(), 1u);
}

TEST(CorrectionFormat, NamesTheFileLineAndWhatWasExpected) {
  const struct {
    const char* line;
    const char* expected;
  } rows[] = {
      {"Preamp: -6.2", "the unit of the preamp"},
      {"Preamp: loud dB", "the preamp as a number"},
      {"Preamp: -6 dB extra", "nothing after"},
      {"Channel: L R", "expected \"Preamp"},
      {"GraphicEQ: 20 0; 40 1", "expected \"Preamp"},
      {"Filtre 1: ON PK Fc 100 Hz Gain 1 dB Q 1", "expected \"Preamp"},
      {"Filter 1: MAYBE PK Fc 100 Hz Gain 1 dB Q 1", "ON or OFF"},
      {"Filter 1: ON", "a filter kind"},
      {"Filter 1: ON BP Fc 100 Hz Q 1", "a filter kind (PK"},
      {"Filter 1: ON PK Fc 100 Gain 1 dB Q 1", "Hz or kHz after Fc"},
      {"Filter 1: ON PK Fc 100 Hz Gain 1 Q 1", "dB after Gain"},
      {"Filter 1: ON PK Gain 1 dB Q 1", "expected Fc"},
      {"Filter 1: ON PK Fc 100 Hz Q 1", "needs Gain"},
      {"Filter 1: ON PK Fc 100 Hz Gain 1 dB", "needs Q"},
      {"Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain 1 dB Q 1", "Fc is given twice"},
      {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 BW 2", "expected Fc, Gain or Q"},
      {"Filter 1: ON LP Fc 100 Hz Q 1", "LP takes no Q"},
      {"Filter 1: ON LP Fc 100 Hz Gain 3 dB", "takes no Gain"},
      {"Filter 1: ON LPQ Fc 100 Hz", "LPQ needs Q"},
      {"Filter 1: ON LSC 6dB Fc 100 Hz Gain 3 dB Q 1", "a slope or a Q"},
      {"Filter 1: ON PK Fc -5 Hz Gain 1 dB Q 1", "Fc above 0"},
      {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 0", "Q above 0"},
      {"Filter 1: ON PK Fc 100 Hz Gain 99 dB Q 1", "within -60 to 60"},
      {"Filter 1: ON PK Fc nan Hz Gain 1 dB Q 1", "Fc as a number"},
      {"Filter 1: ON HSC 30dB Fc 100 Hz Gain 3 dB", "slope above 0"},
      {"Filter 1: ON LSC 24dB Fc 100 Hz Gain 30 dB", "too steep for its gain"},  // no Q at any rate
      {"Filter 1: ON PK Fc 100 Hz Gain +-1 dB Q 1", "Gain as a number"},
  };
  for (const auto& row : rows) {
    try {
      parse(std::string("Preamp: -1 dB\n") + row.line + "\n");
      ADD_FAILURE() << "accepted: " << row.line;
    } catch (const CorrectionError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("eq.txt:2: ", 0), 0u) << what;
      EXPECT_NE(what.find(row.expected), std::string::npos) << row.line << " -> " << what;
    }
  }
}

TEST(CorrectionFormat, RefusesWhatIsNotARegularTextFile) {
  EXPECT_THROW(orla::support::readCorrectionFile("/"), CorrectionError);
  EXPECT_THROW(orla::support::readCorrectionFile("/nonexistent/eq.txt"), CorrectionError);
  const std::string path = ::testing::TempDir() + "correction_binary.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "Preamp: -1 dB\n" << '\0' << "\n";
  }
  EXPECT_THROW(orla::support::readCorrectionFile(path), CorrectionError);
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string("\xFF\xFEP\0r\0", 6);  // UTF-16: said as such, not as "not a text file"
  }
  try {
    orla::support::readCorrectionFile(path);
    ADD_FAILURE() << "UTF-16 accepted";
  } catch (const CorrectionError& e) {
    EXPECT_NE(std::string(e.what()).find("UTF-16"), std::string::npos) << e.what();
  }
  std::remove(path.c_str());
  EXPECT_THROW(parse(""), CorrectionError);  // nothing to correct with: not a correction
  EXPECT_THROW(parse("\xEF\xBB\xBF# only a comment\r\n\r\n"), CorrectionError);
}

// The analogue prototype of each kind at frequency f, with the cookbook's frequency warping: the digital
// section designed at f0 equals the prototype at tan(pi f / fs) / tan(pi f0 / fs).
std::complex<double> prototype(const orla::support::CorrectionFilter& f, double fs, double hz) {
  const std::complex<double> s(0.0, std::tan(kPi * hz / fs) / std::tan(kPi * f.frequency / fs));
  const double A = std::pow(10.0, f.gainDb / 40.0);
  double invQ = 1.0 / f.q;
  if (f.slope > 0.0) invQ = std::sqrt((A + 1.0 / A) * (1.0 / f.slope - 1.0) + 2.0);
  const std::complex<double> s2 = s * s;
  switch (f.kind) {
    case CorrectionKind::Peaking: return (s2 + s * (A * invQ) + 1.0) / (s2 + s * (invQ / A) + 1.0);
    case CorrectionKind::LowShelf:
      return A * (s2 + std::sqrt(A) * invQ * s + A) / (A * s2 + std::sqrt(A) * invQ * s + 1.0);
    case CorrectionKind::HighShelf:
      return A * (A * s2 + std::sqrt(A) * invQ * s + 1.0) / (s2 + std::sqrt(A) * invQ * s + A);
    case CorrectionKind::LowPass: return 1.0 / (s2 + s * invQ + 1.0);
    case CorrectionKind::HighPass: return s2 / (s2 + s * invQ + 1.0);
    case CorrectionKind::Notch: return (s2 + 1.0) / (s2 + s * invQ + 1.0);
  }
  return 0.0;
}

TEST(CorrectionDesign, EveryKindMatchesItsPrototypeWithinAHundredthOfADecibel) {
  const char* lines[] = {
      "Filter: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70",  "Filter: ON PK Fc 6000 Hz Gain 8 dB Q 4",
      "Filter: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70",  "Filter: ON LS 6dB Fc 300 Hz Gain -4 dB",
      "Filter: ON HSC Fc 10000 Hz Gain -5 dB Q 0.7", "Filter: ON HS Fc 4000 Hz Gain 3 dB",
      "Filter: ON LP Fc 15000 Hz",                   "Filter: ON LPQ Fc 200 Hz Q 2",
      "Filter: ON HP Fc 30 Hz",                      "Filter: ON HPQ Fc 80 Hz Q 0.5",
      "Filter: ON NO Fc 1000 Hz",                    "Filter: ON NO Fc 60 Hz Q 5",
  };
  const double probes[] = {20, 63, 105, 250, 1000, 2500, 6000, 10000, 15000, 19000};
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    for (const char* line : lines) {
      const CorrectionSettings s = parse(line);
      const auto c = orla::support::designCorrection(s, fs);
      ASSERT_EQ(c.sections.size(), 1u);
      for (double hz : probes) {
        const double got = 20.0 * std::log10(std::abs(orla::support::correctionResponse(c, hz)));
        const double want = 20.0 * std::log10(std::abs(prototype(s.filters[0], fs, hz)));
        if (want < -120.0) continue;  // a notch's own frequency
        EXPECT_NEAR(got, want, 0.01) << line << " at " << hz << " Hz, " << fs << " Hz";
      }
    }
  }
  // The defining points, as a user reads them.
  const auto pk = orla::support::designCorrection(parse("Preamp: -6 dB\nFilter: ON PK Fc 1000 Hz Gain -3 dB Q 1"), 48000);
  EXPECT_NEAR(20.0 * std::log10(std::abs(orla::support::correctionResponse(pk, 1000))), -9.0, 1e-9);
  const auto ls = orla::support::designCorrection(parse("Filter: ON LSC Fc 100 Hz Gain 6 dB Q 0.7"), 48000);
  EXPECT_NEAR(20.0 * std::log10(std::abs(orla::support::correctionResponse(ls, 100))), 3.0, 1e-9);
  EXPECT_NEAR(20.0 * std::log10(std::abs(orla::support::correctionResponse(ls, 5))), 6.0, 0.01);
}

TEST(CorrectionDesign, FiltersAboveHalfTheRate) {
  const CorrectionSettings s =
      parse("Filter 1: ON PK Fc 15000 Hz Gain 3 dB Q 1\nFilter 2: ON LSC Fc 14000 Hz Gain -6 dB Q 0.7\n"
            "Filter 3: OFF HP Fc 20000 Hz\nFilter 4: ON PK Fc 1000 Hz Gain 3 dB Q 1\n");
  const auto c = orla::support::designCorrection(s, 22050);
  EXPECT_EQ(c.sections.size(), 1u);
  ASSERT_EQ(c.leftOut.size(), 2u);
  EXPECT_NE(c.leftOut[0].find("line 1"), std::string::npos);
  EXPECT_NE(c.leftOut[0].find("is left out"), std::string::npos);
  EXPECT_NE(c.leftOut[1].find("a plain gain of -6.00 dB, and runs as one"), std::string::npos);  // not "left out"
  EXPECT_NEAR(c.preamp, std::pow(10.0, -6.0 / 20.0), 1e-12);  // the low shelf as a plain gain
  EXPECT_THROW(orla::support::designCorrection(parse("Filter 1: ON HP Fc 12000 Hz"), 22050), CorrectionError);
  EXPECT_THROW(orla::support::designCorrection(s, 0.0), CorrectionError);
  // A Q so small that the cookbook's terms overflow: refused by name, not run as silence.
  EXPECT_THROW(orla::support::designCorrection(parse("Filter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1e-310"), 48000),
               CorrectionError);
}

// Direct form I in long double: the reference the runner is held to.
std::vector<float> reference(const orla::support::CorrectionCoefficients& c, const std::vector<float>& in,
                             uint32_t channels) {
  std::vector<float> out(in.size());
  std::vector<long double> hist(c.sections.size() * channels * 4, 0.0L);
  for (size_t i = 0; i < in.size() / channels; ++i) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      long double x = static_cast<long double>(in[i * channels + ch]) * c.preamp;
      for (size_t s = 0; s < c.sections.size(); ++s) {
        long double* h = &hist[(s * channels + ch) * 4];  // x1 x2 y1 y2
        const auto& k = c.sections[s];
        const long double y = k.b0 * x + k.b1 * h[0] + k.b2 * h[1] - k.a1 * h[2] - k.a2 * h[3];
        h[1] = h[0]; h[0] = x; h[3] = h[2]; h[2] = y;
        x = y;
      }
      out[i * channels + ch] = static_cast<float>(x);
    }
  }
  return out;
}

TEST(CorrectionRun, EqualsADirectReferenceAndHealsNonFiniteOutput) {
  const CorrectionSettings s = parse(
      "Preamp: -6.2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70\nFilter 2: ON PK Fc 3000 Hz Gain -4 dB Q 2\n"
      "Filter 3: ON HSC Fc 10000 Hz Gain 3 dB Q 0.7\nFilter 4: ON HP Fc 15 Hz\n");
  const auto c = orla::support::designCorrection(s, 48000);
  const uint32_t channels = 2;
  std::vector<float> in(48000 * channels);
  uint32_t seed = 7;
  for (float& v : in) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>((double(seed >> 8) / double(1u << 24) * 2.0 - 1.0) * 0.5);
  }
  const std::vector<float> want = reference(c, in, channels);
  std::vector<float> got = in;
  orla::support::CorrectionState state;
  orla::support::resetCorrection(c, channels, state);
  for (size_t done = 0; done < in.size() / channels; done += 333) {  // calls of uneven length
    const size_t n = std::min<size_t>(333, in.size() / channels - done);
    EXPECT_TRUE(orla::support::runCorrection(c, state, got.data() + done * channels, n));
  }
  double worst = 0.0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, double(std::fabs(got[i] - want[i])));
  EXPECT_LT(worst, 1e-6);

  // A NaN in: that call silent, the state back at rest, the next call as from a fresh start.
  std::vector<float> bad(64 * channels, 0.25f);
  bad[10] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(orla::support::runCorrection(c, state, bad.data(), 64));
  for (float v : bad) EXPECT_EQ(v, 0.0f);
  std::vector<float> next(in.begin(), in.begin() + 256 * channels), fresh = next;
  orla::support::runCorrection(c, state, next.data(), 256);
  orla::support::CorrectionState rest;
  orla::support::resetCorrection(c, channels, rest);
  orla::support::runCorrection(c, rest, fresh.data(), 256);
  EXPECT_EQ(next, fresh);
}

}  // namespace

namespace {

// The design's own sine, cosine and power of ten (the same bits from every C library) are as accurate as
// the system's over what the design asks of them: angles below pi, gains within +-60 dB; and 0 dB is
// exactly unity, so that a preamp of 0 dB leaves every sample as it is.
TEST(CorrectionDesign, OwnElementaryFunctionsMatchTheSystemsWithinAFewUnitsInTheLastPlace) {
  constexpr double kUlp = std::numeric_limits<double>::epsilon();
  for (int i = 0; i < 20000; ++i) {
    const double w = kPi * i / 20000.0;
    double s = 0, c = 0;
    orla::support::portable::sineCosine(w, s, c);
    ASSERT_NEAR(s, std::sin(w), 4 * kUlp) << w;
    ASSERT_NEAR(c, std::cos(w), 4 * kUlp) << w;
    const double x = -3.0 + 6.0 * i / 20000.0;
    const double p = std::pow(10.0, x);
    ASSERT_NEAR(orla::support::portable::powerOfTen(x), p, 8 * kUlp * p) << x;
  }
  EXPECT_EQ(orla::support::portable::powerOfTen(0.0), 1.0);
}

}  // namespace
