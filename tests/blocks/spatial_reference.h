// The spatial processor's transfer functions, sample by sample in double precision, with every filter a
// direct-form reference of its set in the rate table (nothing of the single-precision sections):
//   mid/side (and every mode with headphone output): L, R = center (L + R) +- space LowCut(Eq(L - R)),
//     Eq the headphone or speaker difference equaliser
//   mono band: L = R = space (B1 + B2 + B3)(L - R) + SumAllpass(L + R)
//   cross-feed: a = g AP2(AP1(L)), b = g AP3(R), e = 2.51 space (a - b); L = a + e, R = b - e, with
//     g = 1 - 0.63 space + 0.158 space^2
#pragma once

#include "blocks/block_test_util.h"
#include "blocks/spatial_processor.h"

namespace orla::testutil {

class SpatialReference {
 public:
  SpatialReference(const spatial::RateTable& t, const SpatialSettings& s)
      : s_(s),
        eq_(s.headphone != 0 ? t.headphoneDiff : t.speakerDiff),
        lowCut_(allpass(t.diffAllpass.c0, t.diffAllpass.c1, 1.0f)),
        sumAllpass_(allpass(t.sumSection.a, t.sumSection.b, -1.0f)),
        bands_{BiquadReference(t.band[0]), BiquadReference(t.band[1]), BiquadReference(t.band[2])},
        cross_{allpass(t.crossFeed[0].c0, t.crossFeed[0].c1, 1.0f),
               allpass(t.crossFeed[1].c0, t.crossFeed[1].c1, 1.0f),
               allpass(t.crossFeed[2].c0, t.crossFeed[2].c1, 1.0f)} {}

  void step(double x, double y, double& l, double& r) {
    const double space = s_.spaceLevel;
    if (s_.mode == SpatialMode::kMidSide || s_.headphone != 0) {
      const double d = lowCut_.step(eq_.step(x - y));
      l = s_.centerLevel * (x + y) + space * d;
      r = s_.centerLevel * (x + y) - space * d;
    } else if (s_.mode == SpatialMode::kMonoBand) {
      const double d = x - y;
      l = r = space * (bands_[0].step(d) + bands_[1].step(d) + bands_[2].step(d)) + sumAllpass_.step(x + y);
    } else {
      const double g = 1.0 - 0.63 * space + 0.158 * space * space;
      const double a = g * cross_[1].step(cross_[0].step(x));
      const double b = g * cross_[2].step(y);
      const double e = (a - b) * space * 2.51;
      l = a + e;
      r = b - e;
    }
  }

 private:
  // (c0 + sign z^-1) / (1 - c1 z^-1): the all-pass form of the low-cut and the cross-feed sections
  // (sign +1), and the sign-inverted sum all-pass (a - z^-1) / (1 - b z^-1).
  static FirstOrderReference allpass(float c0, float c1, float sign) {
    return FirstOrderReference(FirstOrderCoeffs{c0, c1, sign});
  }

  SpatialSettings s_;
  BiquadReference eq_;
  FirstOrderReference lowCut_, sumAllpass_;
  BiquadReference bands_[3];
  FirstOrderReference cross_[3];
};

}  // namespace orla::testutil
