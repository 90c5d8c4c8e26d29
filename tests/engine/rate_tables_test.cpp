// The one list of the engine's tables (virtualizer/rate_tables.h), walked whole: at every rate the engine
// designs tables for, every table of the list is finite, non-zero wherever its class set is, and at the
// nominal rates it is the class set itself. A table added to the list without a designer that fills it
// fails here (a set left at zero, or left as something else than its class set at the nominal rates).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blocks/block_test_util.h"
#include "engine/control_block.h"
#include "engine/rate_binding.h"
#include "engine/rate_design.h"
#include "engine/sample_rate.h"
#include "virtualizer/rate_tables.h"

namespace orla {
namespace {

using Values = std::vector<std::pair<std::string, std::vector<float>>>;

// Every value of every table, by the table's name in the list.
Values valuesOf(const RateTables& tables) {
  Values out;
  forEachTable(tables, [&out](const char* name, const auto& table) {
    std::vector<float> v;
    forEachValue(table, [&v](float x) { v.push_back(x); });
    out.emplace_back(name, std::move(v));
  });
  return out;
}

// Rates on both sides of every threshold, the oversampled rates below the classes', the common high rates
// and the extremes Configure accepts (0 Hz is designed as 1 Hz).
const uint32_t kRates[] = {0,      1,      50,     4000,   8000,   11025,  12000,  16000,   22050,      24000,
                           25599,  57601,  64000,  88200,  96000,  176400, 192000, 352800,  384000,     768000,
                           1000000, 16000000, 2147483648u, 4294967295u};

TEST(RateTables, EveryTableIsFiniteAndNonZeroWhereItsClassIsAtEveryDesignedRate) {
  int designedRates = 0;
  for (uint32_t rate : kRates) {
    RateBlock rb;
    planSampleRate(rate, rb);
    if (!rb.designed) continue;  // a class's own tables (8000 and 16000 Hz oversampled to the class rate)
    ++designedRates;
    // At an engine rate of a few hertz a time constant of a fraction of a millisecond (the bass envelope's
    // 0.2 ms attack: exp(-625) at 8 Hz) is rightly 0 in a float; only finiteness is asked there.
    const bool nonZeroAsked = rb.engineRate >= 100;
    const Values got = valuesOf(rb.tables);
    const Values cls = valuesOf(classTables(rateClassFor(rate)));
    ASSERT_EQ(got.size(), cls.size());
    for (size_t t = 0; t < got.size(); ++t) {
      ASSERT_EQ(got[t].second.size(), cls[t].second.size());
      for (size_t i = 0; i < got[t].second.size(); ++i) {
        const float x = got[t].second[i];
        EXPECT_TRUE(std::isfinite(x)) << got[t].first << " value " << i << " at " << rate << " Hz";
        if (nonZeroAsked && cls[t].second[i] != 0.0f) {
          EXPECT_NE(x, 0.0f) << got[t].first << " value " << i << " at " << rate << " Hz";
        }
      }
    }
  }
  EXPECT_GT(designedRates, 15);
}

TEST(RateTables, EveryTableDesignedAtANominalRateIsItsClassSet) {
  for (RateClass rc : testutil::kClasses) {
    const double nominal = nominalRate(rc);
    RateTables designed;
    designRateTables(nominal, rc, nominal, designed);
    const Values got = valuesOf(designed);
    const Values cls = valuesOf(classTables(rc));
    for (size_t t = 0; t < got.size(); ++t) {
      for (size_t i = 0; i < got[t].second.size(); ++i) {
        EXPECT_LE(testutil::ulpDistance(got[t].second[i], cls[t].second[i]), 2)
            << got[t].first << " value " << i << " at " << nominal << " Hz: " << got[t].second[i] << " against "
            << cls[t].second[i];
      }
    }
  }
}

// The one list of the coefficient records, walked whole: unbound every record points nowhere; bound at any
// rate every record points into the tables bound, and still does after a settings change. A record the
// derivation leaves out stays unset and fails here.
TEST(RateTables, EveryCoefficientRecordIsDerivedFromTheBoundTables) {
  auto cb = std::make_unique<ControlBlock>();
  auto coeffs = std::make_unique<CoeffBlock>();
  auto state = std::make_unique<StateBlock>();
  auto rb = std::make_unique<RateBlock>();
  initialize(*cb);
  initCoeffs(*coeffs);
  initRateBlock(*rb);
  forEachCoeffs(static_cast<const VirtualizerCoeffs&>(*coeffs), [](const char* name, const auto& record) {
    EXPECT_EQ(boundTable(record), nullptr) << name << " before any binding";
  });
  for (uint32_t rate : kRates) {
    bindSampleRate(*cb, rate, *rb, *coeffs, *state);
    for (int change = 0; change < 2; ++change) {
      const char* const from = reinterpret_cast<const char*>(coeffs->tables);
      const char* const to = from + sizeof(RateTables);
      forEachCoeffs(static_cast<const VirtualizerCoeffs&>(*coeffs), [&](const char* name, const auto& record) {
        const char* const t = static_cast<const char*>(boundTable(record));
        EXPECT_TRUE(t != nullptr && t >= from && t < to) << name << " at " << rate << " Hz, change " << change;
      });
      cb->stereoPath.spatial.spaceLevel = 0.3f;  // a settings change, then what the host side does after it
      deriveCoeffs(*cb, *coeffs);
    }
  }
}

}  // namespace
}  // namespace orla
