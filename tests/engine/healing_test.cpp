// A state word gone non-finite is caught after the block that can have changed it, even when no output
// shows it yet; the block comes out silent and every state is back at rest, so from the next block on the
// engine renders as a freshly bound one.
#include "engine/healing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/engine_rig.h"
#include "engine/rate_design.h"

namespace orla {
namespace {

using test::EngineRig;

// Within +-0.5, different per plane.
void fill(EngineRig& rig, int block) {
  for (int k = 0; k < kInputPlaneCount; ++k)
    for (int i = 0; i < kBlockFrames; ++i)
      rig.p[k][i] = 0.5f * static_cast<float>(std::sin(0.07 * (k + 1) * (block * kBlockFrames + i) + k));
}

using Words = std::vector<std::pair<std::string, float*>>;

// The words of the rings (each filter memory is registered in one), addresses in rig's state.
template <int Capacity>
void add(Words& words, const char* name, FlushRing<Capacity>& ring) {
  for (int32_t i = 0; i < ring.count; ++i)
    words.emplace_back(std::string(name) + " word " + std::to_string(i), ring.entries[i]);
}

// Every word the stereo path runs into: the filter memories of its blocks, the bass envelope, the limiter
// gain.
Words stereoPathWords(EngineRig& rig) {
  StereoPathState& sp = rig.sb->stereoPath;
  Words words;
  add(words, "spatial processor", sp.spatial.flushRing);
  add(words, "stereo bass enhancer", sp.bass.flushRing);
  add(words, "left shelf", sp.leftShelf.flushRing);
  add(words, "right shelf", sp.rightShelf.flushRing);
  add(words, "left presence", sp.leftPresence.flushRing);
  add(words, "right presence", sp.rightPresence.flushRing);
  words.emplace_back("stereo bass envelope", &sp.bass.envelope);
  words.emplace_back("limiter gain", &sp.limiter.gain);
  return words;
}

// Every word the network runs into: its shapers and crossover, the center and LFE blocks, the stereo bass
// enhancer and presence pair on the front pair.
Words networkWords(EngineRig& rig) {
  StateBlock& s = *rig.sb;
  Words words;
  add(words, "shapers and crossover", s.flushRing);
  add(words, "LFE bass enhancer", s.lfeBass.flushRing);
  add(words, "center presence", s.centerPresence.flushRing);
  add(words, "center shelf", s.centerShelf.flushRing);
  add(words, "stereo bass enhancer", s.stereoPath.bass.flushRing);
  add(words, "left presence", s.stereoPath.leftPresence.flushRing);
  add(words, "right presence", s.stereoPath.rightPresence.flushRing);
  words.emplace_back("LFE bass envelope", &s.lfeBass.envelope);
  words.emplace_back("stereo bass envelope", &s.stereoPath.bass.envelope);
  return words;
}

struct Branch {
  const char* name;
  InputLayout layout;
  OutputMode mode;
  Words (*words)(EngineRig&);
};
const Branch kBranches[] = {
    {"stereo path", InputLayout::kStereo, OutputMode::kSpeakers, stereoPathWords},
    {"network", InputLayout::kFivePointOne, OutputMode::kSixChannel, networkWords},
};

// A bound rig in the branch's mode after 50 blocks of signal (every filter memory in use).
void start(EngineRig& rig, const Branch& branch) {
  rig.cb->inputLayout = branch.layout;
  setOutputMode(*rig.cb, branch.mode);
  rig.bind(RateClass::k44100);
  for (int b = 0; b < 50; ++b) {
    fill(rig, b);
    rig.run(kBlockFrames);
  }
}

// From block `from` on, for `count` blocks, rig renders what fresh renders.
void expectAlikeFrom(EngineRig& rig, EngineRig& fresh, int from, int count) {
  for (int b = from; b < from + count; ++b) {
    fill(rig, b);
    fill(fresh, b);
    rig.run(kBlockFrames);
    fresh.run(kBlockFrames);
    for (int k = 0; k < kOutputPlaneCount; ++k)
      for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(rig.p[k][i], fresh.p[k][i]) << "block " << b;
  }
}

// From block `from` on, rig renders what a fresh binding renders.
void expectFreshFrom(EngineRig& rig, const Branch& branch, int from) {
  EngineRig fresh;
  fresh.cb->inputLayout = branch.layout;
  setOutputMode(*fresh.cb, branch.mode);
  fresh.bind(RateClass::k44100);
  expectAlikeFrom(rig, fresh, from, 30);
}

// Sets designed for 192 kHz, made once.
const RateTables& designedAt192k() {
  static const RateTables tables = [] {
    RateTables t;
    designRateTables(192000.0, RateClass::k48000, 192000.0, t);
    return t;
  }();
  return tables;
}

const float kPoisons[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};

TEST(Healing, EveryWordOfTheBranchRunIsWatched) {
  // An empty block runs every block of the branch on no sample: no output can show the word, only the
  // test of the state words sees it.
  for (const Branch& branch : kBranches) {
    EngineRig probe;
    start(probe, branch);
    const size_t count = branch.words(probe).size();
    ASSERT_GT(count, 20u);
    for (size_t w = 0; w < count; ++w) {
      EngineRig rig;
      start(rig, branch);
      const auto word = branch.words(rig)[w];
      SCOPED_TRACE(std::string(branch.name) + ", " + word.first);
      *word.second = kPoisons[w % 3];
      EXPECT_NE(nonFiniteStateFlags(*rig.cb, *rig.sb), 0u);
      rig.run(0);
      EXPECT_EQ(nonFiniteStateFlags(*rig.cb, *rig.sb), 0u);
      expectFreshFrom(rig, branch, 50);
    }
  }
}

TEST(Healing, AWordOfABlockThatDidNotRunIsCaughtWhenItRuns) {
  // With processing off no filter runs and no state word is read: the down-mix comes out as always. The
  // next block with processing on runs into the word; that block comes out silent.
  for (const Branch& branch : kBranches) {
    SCOPED_TRACE(branch.name);
    EngineRig rig;
    start(rig, branch);
    *branch.words(rig).front().second = kPoisons[0];
    rig.cb->processingEnabled = 0;
    fill(rig, 50);
    rig.run(kBlockFrames);
    EXPECT_NE(rig.p[kPlaneL][0], 0.0f);
    rig.cb->processingEnabled = 1;
    fill(rig, 51);
    rig.run(kBlockFrames);
    for (int k = 0; k < kOutputPlaneCount; ++k)
      for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(rig.p[k][i], 0.0f) << "plane " << k;
    expectFreshFrom(rig, branch, 52);
  }
}

TEST(Healing, TheDoublePrecisionCrossoverWordsAreWatched) {
  // Sets designed far above the classes' rates keep the crossover's words in double precision, outside
  // the flush rings.
  const RateTables& tables = designedAt192k();
  ASSERT_TRUE(tables.crossover.wideState);
  auto start192 = [&tables](EngineRig& rig) {
    rig.cb->inputLayout = InputLayout::kFivePointOne;
    setOutputMode(*rig.cb, OutputMode::kSixChannel);
    rig.cb->lfeBass.enabled = 0;  // both enhancers off: every plane takes a crossover section
    rig.cb->stereoPath.bass.enabled = 0;
    rig.bind(tables);
  };
  for (int w = 0; w < 12; ++w) {
    SCOPED_TRACE("word " + std::to_string(w));
    EngineRig rig;
    start192(rig);
    for (int b = 0; b < 50; ++b) {
      fill(rig, b);
      rig.run(kBlockFrames);
    }
    ASSERT_NE((&rig.sb->crossover.wide[0][0])[w], 0.0);  // in use
    (&rig.sb->crossover.wide[0][0])[w] = static_cast<double>(kPoisons[w % 3]);
    EXPECT_NE(nonFiniteStateFlags(*rig.cb, *rig.sb), 0u);
    rig.run(0);
    EXPECT_EQ(nonFiniteStateFlags(*rig.cb, *rig.sb), 0u);
    EngineRig fresh;
    start192(fresh);
    expectAlikeFrom(rig, fresh, 50, 10);
  }
}

// Ten seconds of digital silence after a burst leave no state word subnormal (a slow path on many
// processors): every word of the branch, and the words outside the rings that designed sets add.
TEST(Silence, LeavesNoSubnormalStateWord) {
  const RateTables& designed = designedAt192k();
  struct Case {
    const char* name;
    Branch branch;
    const RateTables* tables;  // nullptr: the 44.1 kHz class
  };
  const Case cases[] = {
      {"stereo path", kBranches[0], nullptr},
      {"network, six channels", kBranches[1], nullptr},
      {"network, headphones, designed", {"network", InputLayout::kFivePointOne, OutputMode::kHeadphones, networkWords},
       &designed},
      {"network, six channels, designed", kBranches[1], &designed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.cb->inputLayout = c.branch.layout;
    setOutputMode(*rig.cb, c.branch.mode);
    if (c.tables != nullptr) {
      rig.cb->lfeBass.enabled = 0;  // every plane through the crossover
      rig.bind(*c.tables);
    } else {
      rig.bind(RateClass::k44100);
    }
    for (int b = 0; b < 200; ++b) {
      fill(rig, b);
      rig.run(kBlockFrames);
    }
    const int silentBlocks = 10 * 192000 / kBlockFrames;
    for (int b = 0; b < silentBlocks; ++b) {
      for (int k = 0; k < kInputPlaneCount; ++k)
        for (float& x : rig.planes[k]) x = 0.0f;
      rig.run(kBlockFrames);
    }
    for (const auto& word : c.branch.words(rig))
      EXPECT_NE(std::fpclassify(*word.second), FP_SUBNORMAL) << word.first << " = " << *word.second;
    for (const float w : rig.sb->shaping.correction) EXPECT_NE(std::fpclassify(w), FP_SUBNORMAL);
    for (const auto& pair : rig.sb->crossover.wide)
      for (const double w : pair) EXPECT_NE(std::fpclassify(w), FP_SUBNORMAL);
  }
}

// The one list of the virtualizer's state, walked whole in each branch: every word of a record the branch
// does not run stays as a reset leaves it; every word of a record it runs is watched (a NaN there is
// caught before the next block); and through ten seconds of silence no word of the list stays subnormal
// for longer than a ring's turn, so every word that decays is flushed (every crossover plane runs at each
// class rate). A record added to the list with the wrong branches, or without its words in a flush ring,
// fails here.
struct ListedWord {
  std::string name;
  uint32_t branches;
  float* f;
  double* d;
  double value() const { return f != nullptr ? double(*f) : *d; }
};
std::vector<ListedWord> listedWords(StateBlock& s) {
  std::vector<ListedWord> words;
  forEachRecord(static_cast<VirtualizerState&>(s), [&words](const char* name, uint32_t branches, auto& record) {
    int k = 0;
    forEachWord(record, [&](auto& w) {
      const std::string id = std::string(name) + " word " + std::to_string(k++);
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(w)>, double>) {
        words.push_back({id, branches, nullptr, &w});
      } else {
        words.push_back({id, branches, &w, nullptr});
      }
    });
  });
  return words;
}

// A ring takes one step per block, so a word is flushed within one turn of its ring; the virtualizer's own
// ring is the longest.
constexpr int kLongestTurn =
    static_cast<int>(std::extent_v<decltype(decltype(VirtualizerState::flushRing)::entries)>);

TEST(StateList, EveryWordIsRunOnlyByItsBranchesWatchedAndFlushed) {
  const RateTables& designed = designedAt192k();
  struct Case {
    const char* name;
    InputLayout layout;
    OutputMode mode;
    const RateTables* tables;  // nullptr: the class tables of rc
    uint32_t branch;
    RateClass rc = RateClass::k44100;
    bool frontBass = true;  // off: the front pair takes its crossover sections too
  };
  const Case cases[] = {
      {"stereo path", InputLayout::kStereo, OutputMode::kSpeakers, nullptr, kStereoPathBranch},
      {"stereo path, headphones, designed", InputLayout::kStereo, OutputMode::kHeadphones, &designed,
       kStereoPathBranch},
      {"network, six channels", InputLayout::kFivePointOne, OutputMode::kSixChannel, nullptr, kNetworkBranch},
      {"network, six channels, every crossover plane, 32 kHz class", InputLayout::kFivePointOne,
       OutputMode::kSixChannel, nullptr, kNetworkBranch, RateClass::k32000, false},
      {"network, six channels, every crossover plane, 44.1 kHz class", InputLayout::kFivePointOne,
       OutputMode::kSixChannel, nullptr, kNetworkBranch, RateClass::k44100, false},
      {"network, six channels, every crossover plane, 48 kHz class", InputLayout::kFivePointOne,
       OutputMode::kSixChannel, nullptr, kNetworkBranch, RateClass::k48000, false},
      {"network, headphones, designed", InputLayout::kFivePointOne, OutputMode::kHeadphones, &designed,
       kNetworkBranch},
      {"network, six channels, designed", InputLayout::kFivePointOne, OutputMode::kSixChannel, &designed,
       kNetworkBranch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = [&c](EngineRig& rig) {
      rig.cb->inputLayout = c.layout;
      setOutputMode(*rig.cb, c.mode);
      rig.cb->lfeBass.enabled = 0;  // every plane through the crossover
      if (!c.frontBass) rig.cb->stereoPath.bass.enabled = 0;
      if (c.tables != nullptr) {
        rig.bind(*c.tables);
      } else {
        rig.bind(c.rc);
      }
    };
    EngineRig rig, rest;
    start(rig);
    start(rest);
    for (int b = 0; b < 200; ++b) {
      fill(rig, b);
      rig.run(kBlockFrames);
    }
    const std::vector<ListedWord> words = listedWords(*rig.sb);
    const std::vector<ListedWord> atRest = listedWords(*rest.sb);
    ASSERT_EQ(words.size(), atRest.size());
    ASSERT_EQ(nonFiniteStateFlags(*rig.cb, *rig.sb), 0u);
    for (size_t i = 0; i < words.size(); ++i) {
      const ListedWord& w = words[i];
      if ((w.branches & c.branch) == 0) {
        EXPECT_EQ(w.value(), atRest[i].value()) << w.name << " changed in a branch that does not run it";
        continue;
      }
      // Poisoned, the word is caught; put back, nothing is.
      const double kept = w.value();
      if (w.f != nullptr) *w.f = kPoisons[i % 3];
      if (w.d != nullptr) *w.d = static_cast<double>(kPoisons[i % 3]);
      EXPECT_NE(nonFiniteStateFlags(*rig.cb, *rig.sb), 0u) << w.name << " is not watched";
      if (w.f != nullptr) *w.f = static_cast<float>(kept);
      if (w.d != nullptr) *w.d = kept;
      EXPECT_EQ(nonFiniteStateFlags(*rig.cb, *rig.sb), 0u) << w.name;
    }
    // Looked at after every block: a word in a ring is zeroed within a turn of it once under the flush
    // threshold, while one left out decays through the subnormal range for a hundred blocks or more (and
    // may still round to exactly 0 in the end) or stays there.
    const std::vector<ListedWord> decaying = listedWords(*rig.sb);
    std::vector<int> run(decaying.size(), 0), longest(decaying.size(), 0);
    const int silentBlocks = 10 * 192000 / kBlockFrames;
    for (int b = 0; b < silentBlocks; ++b) {
      for (int k = 0; k < kInputPlaneCount; ++k)
        for (float& x : rig.planes[k]) x = 0.0f;
      rig.run(kBlockFrames);
      for (size_t i = 0; i < decaying.size(); ++i) {
        const ListedWord& w = decaying[i];
        const int kind = w.f != nullptr ? std::fpclassify(*w.f) : std::fpclassify(*w.d);
        run[i] = kind == FP_SUBNORMAL ? run[i] + 1 : 0;
        longest[i] = std::max(longest[i], run[i]);
      }
    }
    for (size_t i = 0; i < decaying.size(); ++i)
      EXPECT_LE(longest[i], kLongestTurn) << decaying[i].name << " stayed subnormal for " << longest[i]
                                          << " blocks of silence" << (run[i] > 0 ? ", to the end" : "");
  }
}

}  // namespace
}  // namespace orla
