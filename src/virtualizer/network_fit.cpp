#include "virtualizer/network_fit.h"

#include "virtualizer/layouts.h"
#include "virtualizer/multichannel.h"

namespace orla {
namespace {

using iir::FirstOrder;
using iir::Group;
using iir::Kind;
using iir::RateDesign;
using iir::Rational;
using iir::SecondOrder;
using iir::Term;
using iir::carry;
using iir::carryFirst;
using iir::carrySecond;
using iir::chooseCandidate;
using iir::constant;
using iir::designGroup;
using iir::kErrorFloor;
using iir::kNotchFloor;
using iir::product;
using iir::rationalOf;
using iir::roundFirstOrder;
using iir::roundSecondOrder;

// Presence high-pass corners of the analog prototype, bilinear transform without prewarping.
constexpr double kPresenceCorner1 = 414.1328;
constexpr double kPresenceCorner2 = 2948.802;

// Levels with which the network combines the sections (the defaults where a level is a setting), read from
// the blocks and the network that define them.
constexpr double kPresenceLevel = PresenceKind::kScale * network::exact::kPresenceLevel;
constexpr double kCenterShelfLevel = network::exact::kCenterShelfLevel;
// Network gains the difference shaper meets in its outputs (the layouts without a center input).
constexpr double kFrontDirect = network::exact::kFrontDirect;
constexpr double kDiffGain = layout_gains::kDifference;
constexpr double kCenterGain = layout_gains::kCenterOfSum;
constexpr double kCenterFromSum = network::exact::kCenterFromSum;

Rational presenceAt(double fs) noexcept {
  const double w1 = 2.0 * iir::kPi * kPresenceCorner1;
  const double w2 = 2.0 * iir::kPi * kPresenceCorner2;
  const double t = 2.0 * fs;
  const double c0 = (t * t) / ((t + w1) * (t + w2));
  const double p1 = (t - w1) / (t + w1);
  const double p2 = (t - w2) / (t + w2);
  return rationalOf(SecondOrder{c0, p1 + p2, -2.0 * c0, -(p1 * p2), c0});
}

// Slot `slot` of a shaper's fit group: stage `stage` of the class, carried over to the rate.
void addShaperStage(const RateDesign& d, Group& g, int slot, int stage, Kind kind) noexcept {
  const FirstOrder cls = iir::fromCoeffs(shaping::classTable(d.rateClass).stage[stage]);
  g.kind[slot] = kind;
  g.cls[slot] = rationalOf(cls);
  g.design[slot] = carryFirst(d, cls);
}

void designDifferenceShaper(const RateDesign& d, const ShelfTable& shelf, ShapingSets& out) noexcept {
  auto first = [&d](Group& g, int slot, int stage, Kind kind) { addShaperStage(d, g, slot, stage, kind); };
  // The difference shaper DS = F2 F0 + a F0 + b F1 F0 (speakers a = 0.5, b = 1.41; headphones 0.158,
  // 1.78), fitted in the outputs it reaches with the centre feed: for an L input without a centre input
  // (quad) L = 0.126 + 0.355 (1 + 0.5 shelf) + 0.63 DS and R = 0.355 (1 + 0.5 shelf) - 0.63 DS, with one
  // (5.1) L = 0.226 + 0.63 DS and R = 0.1 - 0.63 DS. The quad R output nearly cancels toward the top of
  // the band. F0 keeps its zero at 0 Hz (the shaper's only path there), F1 its gain at 0 Hz; F2 is a free
  // first-order section. The centre feed's shelf is the one designed for this rate.
  //
  // With headphone output those outputs need more than the three stages can give where the centre and
  // difference feeds nearly cancel: what is left there is mostly the part of the difference feed in
  // quadrature with the centre feed, so the output follows the shaper's phase, which first-order stages
  // shared with speaker output cannot hold together with its magnitude far from the nominal rate. The
  // headphone difference feed takes a second-order correction E (DS E), fitted with the stages; the class
  // tables have none. The fit starts from E = 1, where the gain at 0 Hz that E's shape keeps leaves two of
  // its four coefficients without effect: hence the even damping.
  Group diff{};
  diff.slots = 5;
  diff.evenDamping = true;
  first(diff, 0, 0, Kind::kHighpass1);
  first(diff, 1, 1, Kind::kLowpass1);
  first(diff, 2, 2, Kind::kFirst);
  diff.kind[3] = Kind::kFixed;
  diff.cls[3] = rationalOf(iir::fromCoeffs(boosts::shelfClassTable(d.rateClass).section));
  diff.design[3] = rationalOf(iir::fromCoeffs(shelf.section));
  const Rational identity{{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  diff.kind[4] = Kind::kGeneral2;
  diff.cls[4] = identity;
  diff.design[4] = identity;
  const double mixes[2][2] = {{shaping::exact::kSpeakerBroadband, shaping::exact::kSpeakerLowBand},
                              {shaping::exact::kHeadphoneBroadband, shaping::exact::kHeadphoneLowBand}};
  diff.combinations = 8;
  for (int m = 0; m < 2; ++m) {
    const double a = mixes[m][0], b = mixes[m][1];
    const double centreShelf = kCenterGain * kCenterShelfLevel;
    for (int side = 0; side < 2; ++side) {
      const double g = side == 0 ? kDiffGain : -kDiffGain;  // L output, R output
      const double floor = side == 0 ? kErrorFloor : kNotchFloor;
      const double direct = side == 0 ? kFrontDirect : 0.0;
      // Speaker output (m = 0) runs the shaper alone, headphone output (m = 1) with E.
      const Term shaper[3] = {m == 0 ? product(g, 2, 0) : product(g, 2, 0, 4),
                              m == 0 ? product(g * a, 0) : product(g * a, 0, 4),
                              m == 0 ? product(g * b, 1, 0) : product(g * b, 1, 0, 4)};
      diff.combination[4 * m + side] = {
          5, {constant(direct + kCenterGain), product(centreShelf, 3), shaper[0], shaper[1], shaper[2]}, floor, true};
      diff.combination[4 * m + 2 + side] = {4, {constant(direct + kCenterFromSum), shaper[0], shaper[1], shaper[2]},
                                            floor, true};
    }
  }
  designGroup(d, diff);
  out.stage[0] = roundFirstOrder(diff.design[0], Kind::kHighpass1);
  out.stage[1] = roundFirstOrder(diff.design[1], Kind::kLowpass1);
  out.stage[2] = roundFirstOrder(diff.design[2], Kind::kFirst);

  out.headphoneCorrection = roundSecondOrder(diff.design[4], Kind::kGeneral2);
  const BiquadCoeffs& e = out.headphoneCorrection;
  out.headphoneCorrected = !(e.c0 == 1.0f && e.c1 == 0.0f && e.c2 == 0.0f && e.c3 == 0.0f && e.c4 == 0.0f);
}

void designSurroundShaper(const RateDesign& d, const PresenceTable& presence, ShapingSets& out) noexcept {
  auto first = [&d](Group& g, int slot, int stage, Kind kind) { addShaperStage(d, g, slot, stage, kind); };
  // The surround shaper 0.34 F5 + 0.665 F4 F3. Its first-order stages cannot follow the class's top band
  // (which the class's zeros at its own Nyquist frequency pull down) at rates far above the nominal one:
  // the band above 12 kHz, where the outputs may deviate twice as much, is weighted so that both parts
  // end near their bounds at 384 kHz. F4 and F5 are free first-order sections (their gains at 0 Hz and
  // zeros move with the fit); F3 keeps its zero at 0 Hz, where the shaper is 0.34 F5 alone.
  Group surround{};
  surround.topShare = 0.95;
  first(surround, 0, 3, Kind::kHighpass1);
  first(surround, 1, 4, Kind::kFirst);
  first(surround, 2, 5, Kind::kFirst);
  // The outputs it reaches on the front pair, each heard by its magnitude: on its own from Ls to R, and
  // against the direct part of Ls from Ls to L (1.6 (0.251 + 3.102 shaper) in the quad and 5.1
  // networks), both through the front pair's presence boost designed for this rate.
  surround.slots = 4;
  surround.kind[3] = Kind::kFixed;
  surround.cls[3] = rationalOf(iir::fromCoeffs(boosts::presenceClassTable(d.rateClass).section));
  surround.design[3] = rationalOf(iir::fromCoeffs(presence.section));
  const double p = kPresenceLevel;
  const double a = shaping::exact::kSurroundLowBand, b = shaping::exact::kSurroundTopBand;
  const double direct = network::exact::kSurroundDirect;
  // Ls reaches L through the surround difference and the surround sum (the layouts with surrounds).
  const double feed = layout_gains::kSurroundDiff + layout_gains::kSurroundSum;
  surround.combinations = 2;
  surround.combination[0] = {4, {product(a, 2), product(b, 1, 0), product(a * p, 2, 3), product(b * p, 1, 0, 3)},
                             kErrorFloor, true};
  surround.combination[1] = {6,
                             {constant(direct), product(direct * p, 3), product(feed * a, 2), product(feed * b, 1, 0),
                              product(feed * a * p, 2, 3), product(feed * b * p, 1, 0, 3)},
                             kErrorFloor, true};
  designGroup(d, surround);
  out.stage[3] = roundFirstOrder(surround.design[0], Kind::kHighpass1);
  out.stage[4] = roundFirstOrder(surround.design[1], Kind::kFirst);
  out.stage[5] = roundFirstOrder(surround.design[2], Kind::kFirst);
}

}  // namespace

void designShaping(const RateDesign& d, const PresenceTable& presence, const ShelfTable& shelf,
                   ShapingSets& out) noexcept {
  designDifferenceShaper(d, shelf, out);
  designSurroundShaper(d, presence, out);
}

void designPresence(const RateDesign& d, PresenceTable& out) noexcept {
  const SecondOrder table = iir::fromCoeffs(boosts::presenceClassTable(d.rateClass).section);
  Group g{};
  g.slots = 1;
  g.kind[0] = Kind::kHighpass2;
  g.cls[0] = rationalOf(table);
  const Rational candidates[2] = {presenceAt(d.rate), carry(d, table, kPresenceCorner2)};
  g.design[0] = chooseCandidate(d, g.cls[0], candidates, 2);
  g.combinations = 1;
  g.combination[0] = {2, {constant(1.0), product(kPresenceLevel, 0)}, kErrorFloor, true};  // the channel with its boost
  designGroup(d, g);
  out.section = roundSecondOrder(g.design[0], Kind::kHighpass2);
}

}  // namespace orla
