// Frozen renders: long renders over every layout, output mode, rate class, spatial mode, speaker size,
// crossover and deferred sequence, each reduced to a 64-bit hash of its output bits. The engine's output is
// a contract: any restructuring or speed-up must keep every hash.
//
// Each scenario is a short script of host calls run at given frames while a deterministic test signal
// plays through the public interface in calls of varying length. To print the table after a deliberate
// change of behaviour: ORLA_GOLDEN_PRINT=1 ./golden_render_test
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "orla/orla.h"

namespace {

// One row of the table below, filled by position, so the order of the fields must match the order
// in every row. The text members point at string literals, which live for the whole program, so a
// row can be copied by value into the test parameter without any ownership to track.
struct Scenario {
  // Becomes part of the test's name through scenarioName, which turns punctuation into
  // underscores. Two rows must therefore differ in more than punctuation: "a-b" and "a.b" would
  // collide.
  const char* name;
  // Rate of the first Configure and of the test signal. A rate= token moves only the library to
  // another rate; the signal goes on being computed at this one, and so does the length of the
  // render.
  uint32_t rate;
  uint32_t inputs;
  uint32_t outputs;
  // Passed unchanged to every Configure of the scenario, the ones run by conf and rate= included.
  // Rows that switch blocks off before the first Configure and want them left off use false here.
  bool enableAll;
  // Space-separated tokens: pID=V sets a parameter, @F runs the following tokens before frame F, defer /
  // nodefer switch deferred mode, apply applies the queue, conf configures again with the same arguments,
  // rate=R configures again at rate R.
  const char* script;
  // Expected hash over all output bytes of the render. Rows may share a value where different
  // scripts lead to the same output: stereo-headphones-32k and spatial1-headphones-32k both carry
  // 0x2cfa4d4f27e7e598, so a change that separates such a pair is itself a finding.
  uint64_t hash;
};

// The test signal: per channel a different mix of noise, tones and a sweep for 1.5 s, a +12 dB burst for
// 0.25 s, 2 s of digital silence (the flush rings and the limiter recovery at work), 0.25 s of quiet noise.
struct Signal {
  // Kept separate from whatever rate the library currently runs at: time in fill is the frame
  // number divided by this value, so the sections stay where they are after a reconfiguration.
  uint32_t rate;
  uint32_t channels;
  // Generator state, the only thing that changes while the signal plays. It starts from the same
  // seed in each Signal, and render builds a new one per scenario, so a hash doesn't depend on
  // which tests ran before or in what order.
  uint64_t lcg = 0x9E3779B97F4A7C15ull;

  // Steps a 64-bit linear congruential generator, whose unsigned overflow is the intended modulus,
  // and uses the upper 32 bits because the low bits of such a generator repeat with short periods.
  // Read as signed and divided by 2^31 they give -1 to 1; the upper end is reached, since the
  // largest int32 rounds up to 2^31 as a float. Each call advances the state, so adding or
  // dropping one call shifts all later noise.
  float noise() {
    lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<int32_t>(lcg >> 32)) * (1.0f / 2147483648.0f);
  }

  // Four seconds, the sum of the four sections. The cast comes before the multiplication so that
  // the product is formed in 64 bits. At 48000 this is 192000 frames, at 1000 only 4000.
  uint64_t frames() const { return static_cast<uint64_t>(rate) * 4; }

  // Writes n frames of interleaved samples, the first being frame `start` of the whole signal;
  // `out` must hold n * channels floats. Calls must cover the signal once, in order and without
  // gaps, because the noise comes from running state. Under that rule the samples don't depend on
  // how the signal is cut into calls: tones follow from the absolute frame and noise is drawn
  // frame by frame, channel by channel.
  void fill(float* out, uint64_t start, uint32_t n) {
    const double fs = rate;
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t f = start + i;
      // Time is derived afresh from the absolute frame instead of being added up, so no rounding
      // error accumulates and the tones run on without a step from one call to the next.
      const double t = static_cast<double>(f) / fs;
      for (uint32_t c = 0; c < channels; ++c) {
        float x = 0.0f;
        // The sections are half-open. At 48000 the mix covers frames 0 to 71999, the burst 72000
        // to 83999, the silence 84000 to 179999 and the quiet noise 180000 to 191999. A script's @
        // frame can be placed against these: @100000 at that rate changes a setting during
        // silence.
        if (t < 1.5) {
          // Each channel has its own pitch, 55 Hz for channel 0, 110 Hz for channel 1, up to 330
          // Hz for channel 5, so that swapped or wrongly mixed channels change the output.
          const double tone = std::sin(2.0 * M_PI * (55.0 * (c + 1)) * t);
          // The phase is quadratic in time, so the frequency is its derivative, 20 + 6000 t: 20 Hz
          // at the start and 9020 Hz at 1.5 s. It has the same phase on all channels; only its
          // sign and level differ below.
          const double sweep = std::sin(2.0 * M_PI * (20.0 * t + 3000.0 * t * t));
          // Odd channels carry the sweep inverted and weaker. Between channels 0 and 1 it nearly
          // cancels in the sum (0.2 - 0.15 = 0.05) and is strong in the difference (0.35), while
          // the tones and the independent noise reach both, so processing of sum and difference
          // gets distinct material.
          const double mix = (c % 2 == 0) ? 0.3 * tone + 0.2 * sweep : 0.25 * tone - 0.15 * sweep;
          // With the noise added the magnitude stays within about 0.65 on even channels and 0.55
          // on odd ones, so this section is below full scale at the input.
          x = static_cast<float>(mix) + 0.15f * noise();
        } else if (t < 1.75) {
          // Samples reach four times full scale, about 12 dB above it, and are passed to the
          // library unclipped.
          x = 4.0f * noise();
        } else if (t < 3.75) {
          // Exact zeros, and no draw from the generator: the noise after the silence continues
          // where the burst left off, whatever the length of the gap.
          x = 0.0f;
        } else {
          // A thousandth of full scale, about -60 dB, so the render ends on a signal that is weak
          // but not zero.
          x = 0.001f * noise();
        }
        out[static_cast<size_t>(i) * channels + c] = x;
      }
    }
  }
};

// Folds bytes into a running 64-bit hash, xor first and multiply second, with the multiplication
// wrapping modulo 2^64. Because the previous value comes in as `h`, hashing a render call by call
// gives the same result as hashing it in one piece, and zero bytes leave `h` as it was. It sees
// the stored bytes of the floats, not their values: 0.0 and -0.0 hash differently, as do two NaNs
// with different bits, and the byte order of the machine counts too.
uint64_t fnv1a(uint64_t h, const void* data, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

struct Event {
  // Counted from the start of the render in host frames, not in time: @20000 is about 0.417 s at
  // 48000 and 0.454 s at 44100. A rate= token doesn't rescale the frames of the tokens after it.
  uint64_t frame;
  std::string token;
};

// Turns a script into events in the order written. An @ token yields no event itself; it sets the
// frame given to all tokens up to the next @. "p5=0 @20000 p15=2 p16=70" becomes p5=0 at frame 0,
// then p15=2 and p16=70 at 20000. Nothing is sorted, and render looks only at the head of the
// list, so frames must not decrease along a script. An empty script gives an empty list.
std::vector<Event> parseScript(const char* script) {
  std::vector<Event> events;
  std::istringstream in(script);
  std::string token;
  uint64_t at = 0;
  // Extraction skips any run of white space and never delivers an empty token, so looking at the
  // first character is valid.
  while (in >> token) {
    if (token[0] == '@') {
      at = std::strtoull(token.c_str() + 1, nullptr, 10);
    } else {
      events.push_back({at, token});
    }
  }
  return events;
}

// Carries out one token as a host call. It returns void because the fatal test macros used here
// need that; when one fires it leaves only this function, so render carries on and still destroys
// the object, with the test marked as failed.
void runToken(IZelTechWrapper* o, const Scenario& s, const std::string& token) {
  if (token == "defer") {
    o->SetDeferredMode(true);
  } else if (token == "nodefer") {
    o->SetDeferredMode(false);
  } else if (token == "apply") {
    o->ApplyDeferred();
  } else if (token == "conf") {
    // Goes back to the scenario's own rate, not to the one last set. In reconfigure-5.1 the
    // library runs at 48000, at 44100 from frame 40000, at 48000 again from 80000 and at 32000
    // from 100000.
    ASSERT_TRUE(o->Configure(s.rate, s.inputs, s.outputs, s.enableAll));
  } else if (token.rfind("rate=", 0) == 0) {
    // The number starts after the five characters of "rate=". Channel counts stay those of the
    // scenario, so the buffers that render sizes from them still fit the new configuration.
    ASSERT_TRUE(o->Configure(static_cast<uint32_t>(std::strtoul(token.c_str() + 5, nullptr, 10)), s.inputs,
                             s.outputs, s.enableAll));
  } else if (token[0] == 'p') {
    // For "p4=-3" the id is read from index 1 and ends at the '=', giving 4; the value is read
    // from just after it and may be negative, giving -3. Without the check for '=', a missing one
    // would make the value start at the token's first character and come out as 0.
    const size_t eq = token.find('=');
    ASSERT_NE(eq, std::string::npos) << token;
    const uint32_t id = static_cast<uint32_t>(std::strtoul(token.c_str() + 1, nullptr, 10));
    const int32_t value = static_cast<int32_t>(std::strtol(token.c_str() + eq + 1, nullptr, 10));
    o->SetParameter(id, value);  // a refused value is part of the scenario
  } else {
    // A token nobody knows fails the test. Skipping it would let a misspelt script pass as a
    // different scenario and have its hash frozen.
    FAIL() << "unknown token " << token;
  }
}

// Plays one scenario from start to end and returns the hash of everything Process wrote, in order.
// The library object and the signal are created here, so scenarios share no state. Checks use the
// non-fatal macros, since this function returns a value; a failed call is reported but the render
// goes on to the end, where the object is destroyed.
uint64_t render(const Scenario& s) {
  IZelTechWrapper* o = ZelCreateTechInstance();
  std::vector<Event> events = parseScript(s.script);
  // Index of the first event not yet run. The loop before Configure and the main loop both advance
  // it, so each event runs at most once and in script order.
  size_t next = 0;
  // Tokens before any @ run before the first Configure, so settings made while unbound are covered too;
  // the first Configure follows them.
  while (next < events.size() && events[next].frame == 0 && events[next].token != "conf") {
    runToken(o, s, events[next].token);
    ++next;
  }
  // Comes after the settings made while unbound and before the first Process. A conf token at
  // frame 0 stops the loop above, so it and the tokens after it run in the main loop, as a second
  // configuration following this one.
  EXPECT_TRUE(o->Configure(s.rate, s.inputs, s.outputs, s.enableAll));

  // Uses the scenario's rate and input count; the generator keeps its default seed.
  Signal signal{s.rate, s.inputs};
  const uint64_t total = signal.frames();
  // Call lengths, used in turn: one frame, sixteen, one less and one more than sixteen, then
  // longer and odd ones, so that calls begin and end at many different offsets. A full round is
  // 5805 frames. The list changes only how the signal is cut into calls, never the input samples.
  static const uint32_t kChunks[] = {1, 16, 15, 17, 256, 4096, 7, 1000, 64, 333};
  std::vector<float> in, out;
  uint64_t h = 0xCBF29CE484222325ull;
  uint64_t frame = 0;
  size_t chunk = 0;
  while (frame < total) {
    // Runs everything due at this frame before the frame is processed, so a change at @20000
    // already applies to the call starting at frame 20000. The loop takes several tokens at one
    // frame in order, which matters for sequences such as "defer p13=100 apply". Events at or
    // after the last frame are never reached.
    while (next < events.size() && events[next].frame <= frame) {
      runToken(o, s, events[next].token);
      ++next;
    }
    // The position in the list moves on even when the length is cut short below, so the remainder
    // of a shortened call isn't made up; the next call takes the next length.
    uint64_t n = kChunks[chunk++ % (sizeof kChunks / sizeof kChunks[0])];
    if (n > total - frame) n = total - frame;
    // Ends the call exactly where the next event is due, so scripted changes fall on their own
    // frame and not on the next call boundary. With an event at 20000, the sixth call of the
    // fourth round starts at frame 17720 and would run 4096 frames to 21816; it is cut to 2280.
    // Since events already due have been run, the distance is at least 1 and the loop always
    // advances.
    if (next < events.size() && events[next].frame > frame && events[next].frame - frame < n) {
      n = events[next].frame - frame;
    }
    in.resize(static_cast<size_t>(n) * s.inputs);
    // Refilled before each call with a value that marks samples Process leaves untouched. They
    // enter the hash as -7 and not as remains of an earlier call, so a change in which output
    // channels are written shows up and the result never depends on old buffer contents.
    out.assign(static_cast<size_t>(n) * s.outputs, -7.0f);
    signal.fill(in.data(), frame, static_cast<uint32_t>(n));
    EXPECT_TRUE(o->Process(in.data(), static_cast<uint32_t>(n), out.data()));
    // Covers all output channels of the call, written or not, and passes the previous hash on.
    h = fnv1a(h, out.data(), out.size() * sizeof(float));
    frame += n;
  }
  ZelDestroyTechInstance(o);
  return h;
}

// Parameter ids used below: 0 processing, 1 allow six channels, 2 input gain, 3 output gain, 4 bypass gain,
// 5 input mode, 6 output mode, 7/8/9 stereo bass, 10 center shelf, 11 stereo presence, 12 center presence,
// 13 surround level, 14/15/16/17 spatial, 18 limiter depth, 19 stereo shelf, 20 crossover, 21/22/23 LFE bass.
const Scenario kScenarios[] = {
    // Stereo path.
    {"stereo-speakers-48k", 48000, 2, 2, true, "p5=0 p6=0", 0x030356d17a7d6afaull},
    {"stereo-headphones-48k", 48000, 2, 2, true, "p5=0 p6=1", 0x45270149642c02b1ull},
    {"stereo-speakers-44k1", 44100, 2, 2, true, "p5=0 p6=0", 0xb248c039391b7d2full},
    {"stereo-headphones-32k", 32000, 2, 2, true, "p5=0 p6=1", 0x2cfa4d4f27e7e598ull},
    {"stereo-blocks-kept-off-48k", 48000, 2, 2, false, "p5=0 p6=0 p7=0 p11=80", 0x961d8bef04c4ffeaull},
    {"stereo-crossfeed-48k", 48000, 2, 2, true, "p5=0 p6=0 p15=1 p16=70", 0x633cb68b24d15cd7ull},
    {"stereo-monoband-44k1", 44100, 2, 2, true, "p5=0 p6=0 p15=2 p19=70", 0x88555f9f7e714eadull},
    {"stereo-monoband-32k", 32000, 2, 2, true, "p5=0 p6=0 p15=2 p17=80 p9=60 p8=6", 0x9a01ec890c518b99ull},
    {"stereo-sizes-limiter-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=0 p9=90 p18=100 p2=12", 0xb01627ca86f966caull},
    {"stereo-size-rows-44k1", 44100, 2, 2, true, "p5=0 p6=1 p8=7 @30000 p8=1 @60000 p8=5 @90000 p8=12", 0x3dab1e2289eb2f87ull},
    {"stereo-blocks-off-48k", 48000, 2, 2, true, "p5=0 p6=0 p7=0 p14=0 p18=0", 0xf8b080a3df8b0f16ull},
    {"stereo-mode-switches-48k", 48000, 2, 2, true,
     "p5=0 p6=0 @20000 p15=2 @40000 p19=20 @60000 p15=1 @80000 p6=1 @100000 p15=0", 0xa9c5c93c8cd68474ull},
    // Stereo through the network.
    {"stereo-network-speakers-48k", 48000, 2, 2, true, "p5=2 p6=0", 0x31b6b1da7b20ebd0ull},
    {"stereo-network-headphones-44k1", 44100, 2, 2, true, "p5=2 p6=1", 0x9371584ea655227aull},
    {"stereo-network-6ch-32k", 32000, 2, 6, true, "p1=1 p5=2 p6=2", 0x741d3745c5698bfbull},
    {"stereo-layout-6ch-48k", 48000, 2, 6, true, "p1=1 p5=0 p6=2 p20=1", 0xf44ed3ef6c549c84ull},
    // Quad.
    {"quad-speakers-48k", 48000, 4, 2, true, "p5=3 p6=0", 0x36ae69abce655fd4ull},
    {"quad-headphones-44k1", 44100, 4, 2, true, "p5=3 p6=1 p13=90", 0xfe2fda7cfde21fecull},
    {"quad-6ch-32k", 32000, 4, 6, true, "p1=1 p5=3 p6=2 p20=3", 0x3e0553b1c7432d40ull},
    // 5.1.
    {"5.1-speakers-48k", 48000, 6, 2, true, "p5=1 p6=0", 0x9d0b18628e59232eull},
    {"5.1-headphones-48k", 48000, 6, 2, true, "p5=1 p6=1", 0xe9b115d8ea00a9ffull},
    {"5.1-headphones-44k1", 44100, 6, 2, true, "p5=1 p6=1", 0xf379c6c04871a059ull},
    {"5.1-speakers-32k", 32000, 6, 2, true, "p5=1 p6=0 p10=80 p11=60", 0x1fc82ae3954fbb41ull},
    {"5.1-default-mask-48k", 48000, 6, 2, true, "", 0x0583b70595d160b8ull},
    {"5.1-default-mask-6out-44k1", 44100, 6, 6, true, "", 0x9d0f53dec9f09798ull},
    {"5.1-blocks-kept-off-headphones-48k", 48000, 6, 2, false, "p6=1 p7=0 p14=0 p21=0", 0x0fc130081af802daull},
    {"5.1-6ch-xover80-48k", 48000, 6, 6, true, "p1=1 p6=2 p20=0 p21=0", 0xd9a1e31d944376f4ull},
    {"5.1-6ch-xover120-44k1", 44100, 6, 6, true, "p1=1 p6=2 p20=1 p21=0", 0x968365c89bd53970ull},
    {"5.1-6ch-xover160-32k", 32000, 6, 6, true, "p1=1 p6=2 p20=2 p21=0", 0xe07d0f52cb3d564aull},
    {"5.1-6ch-xover200-48k", 48000, 6, 6, true, "p1=1 p6=2 p20=3 p21=0 p7=0", 0x6f3296b349992766ull},
    {"5.1-6ch-lfe-bass-48k", 48000, 6, 6, true, "p1=1 p6=2 p21=1 p22=4 p23=70 p12=50", 0xb5f2119e0faf223cull},
    {"5.1-6ch-crossover-switches-44k1", 44100, 6, 6, true,
     "p1=1 p6=2 p21=0 @20000 p20=2 @50000 p20=9 @70000 p20=3 @90000 p21=1 p22=7", 0xb93af560c5e0f344ull},
    {"5.1-6ch-refused-then-8out-48k", 48000, 6, 8, true, "p6=2 @24000 p1=1 p6=2 @48000 p6=1", 0x181ea45fe23fbfc7ull},
    // Processing off: the down-mix of every layout.
    {"bypass-5.1-48k", 48000, 6, 2, true, "p0=0 p5=1 p4=-3", 0x0df275b43502b917ull},
    {"bypass-quad-44k1", 44100, 4, 2, true, "p0=0 p5=3", 0x90c6c2e4034c4237ull},
    {"bypass-stereo-network-32k", 32000, 2, 2, true, "p0=0 p5=2", 0x478d685edebd7ed8ull},
    {"bypass-toggle-stereo-48k", 48000, 2, 2, true, "p5=0 @30000 p0=0 @60000 p0=1", 0xc2d42b11d8ed34b5ull},
    // Rate thresholds and the edges of the class neighbourhoods.
    {"thresh-38049-5.1-headphones", 38049, 6, 2, true, "p5=1 p6=1", 0x2ea63d0913618a02ull},
    {"thresh-38050-5.1-headphones", 38050, 6, 2, true, "p5=1 p6=1", 0x163e33d44221171dull},
    {"thresh-46049-stereo", 46049, 2, 2, true, "p5=0 p6=0", 0xc413e6e9d85c9451ull},
    {"thresh-46050-stereo", 46050, 2, 2, true, "p5=0 p6=0", 0xda86bca9f027b985ull},
    {"edge-25600-quad-speakers", 25600, 4, 2, true, "p5=3 p6=0", 0x943d7c88babcc4b0ull},
    {"edge-57600-5.1-6ch", 57600, 6, 6, true, "p1=1 p6=2 p20=1", 0xfe64ac13838e0a61ull},
    // Deferred sequences, re-configuration and gains.
    {"deferred-5.1-48k", 48000, 6, 2, true,
     "p5=1 p6=1 @20000 defer p13=100 p10=10 p6=0 @40000 apply @60000 p13=0 nodefer @80000 defer p3=-6 apply",
     0xc5f974677fd62858ull},
    {"deferred-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 defer p15=1 p16=20 @30000 apply @50000 p15=2 apply",
     0x37b3da515b866cceull},
    {"reconfigure-5.1", 48000, 6, 2, true, "p5=1 p6=1 @40000 rate=44100 @80000 conf @100000 rate=32000", 0x26562975065cef48ull},
    {"gains-5.1-speakers-48k", 48000, 6, 2, true, "p5=1 p6=0 p2=0 p3=3 p13=30", 0x16266b6401e25031ull},
    {"set-before-configure-6ch", 44100, 6, 6, false, "p1=1 p6=2 p20=2 p21=1 p22=2 p7=1", 0xa5c237d2b33102f8ull},
    // Every layout to every output mode at the three class rates, every block on.
    {"all-stereo-speakers-32k", 32000, 2, 2, true, "p5=0 p6=0", 0x7910bdf241244dfdull},
    {"all-stereo-headphones-32k", 32000, 2, 2, true, "p5=0 p6=1", 0x2cfa4d4f27e7e598ull},
    {"all-stereo-default-mask-32k", 32000, 2, 6, true, "p5=0", 0x340f198ab666fe27ull},
    {"all-stereo-6ch-32k", 32000, 2, 6, true, "p5=0 p1=1 p6=2", 0x741d3745c5698bfbull},
    {"all-stereo-network-speakers-32k", 32000, 2, 2, true, "p5=2 p6=0", 0xc9308457756d9042ull},
    {"all-stereo-network-headphones-32k", 32000, 2, 2, true, "p5=2 p6=1", 0xd6a4237e038956d5ull},
    {"all-stereo-network-default-mask-32k", 32000, 2, 6, true, "p5=2", 0x340f198ab666fe27ull},
    {"all-stereo-network-6ch-32k", 32000, 2, 6, true, "p5=2 p1=1 p6=2", 0x741d3745c5698bfbull},
    {"all-quad-speakers-32k", 32000, 4, 2, true, "p5=3 p6=0", 0x98130a07ee844bc3ull},
    {"all-quad-headphones-32k", 32000, 4, 2, true, "p5=3 p6=1", 0xbdc0dd5bb88e7a96ull},
    {"all-quad-default-mask-32k", 32000, 4, 6, true, "p5=3", 0x5c6e1e9c22334676ull},
    {"all-quad-6ch-32k", 32000, 4, 6, true, "p5=3 p1=1 p6=2", 0xd906b09224cf27caull},
    {"all-5.1-speakers-32k", 32000, 6, 2, true, "p5=1 p6=0", 0x4b634e9158b47effull},
    {"all-5.1-headphones-32k", 32000, 6, 2, true, "p5=1 p6=1", 0x6eb8a1797d43537eull},
    {"all-5.1-default-mask-32k", 32000, 6, 6, true, "p5=1", 0x08cdbb71892eca68ull},
    {"all-5.1-6ch-32k", 32000, 6, 6, true, "p5=1 p1=1 p6=2", 0x9e271d6cafe54857ull},
    {"all-stereo-speakers-44k1", 44100, 2, 2, true, "p5=0 p6=0", 0xb248c039391b7d2full},
    {"all-stereo-headphones-44k1", 44100, 2, 2, true, "p5=0 p6=1", 0x8d759ec53a88adcdull},
    {"all-stereo-default-mask-44k1", 44100, 2, 6, true, "p5=0", 0xe5c6ca7a8612cf67ull},
    {"all-stereo-6ch-44k1", 44100, 2, 6, true, "p5=0 p1=1 p6=2", 0x8b3d3a51ac503168ull},
    {"all-stereo-network-speakers-44k1", 44100, 2, 2, true, "p5=2 p6=0", 0x51150b106c0db31bull},
    {"all-stereo-network-headphones-44k1", 44100, 2, 2, true, "p5=2 p6=1", 0x9371584ea655227aull},
    {"all-stereo-network-default-mask-44k1", 44100, 2, 6, true, "p5=2", 0xe5c6ca7a8612cf67ull},
    {"all-stereo-network-6ch-44k1", 44100, 2, 6, true, "p5=2 p1=1 p6=2", 0x8b3d3a51ac503168ull},
    {"all-quad-speakers-44k1", 44100, 4, 2, true, "p5=3 p6=0", 0x0b1bc1667986902cull},
    {"all-quad-headphones-44k1", 44100, 4, 2, true, "p5=3 p6=1", 0x465e4602a147b46cull},
    {"all-quad-default-mask-44k1", 44100, 4, 6, true, "p5=3", 0x2b967c199530eecaull},
    {"all-quad-6ch-44k1", 44100, 4, 6, true, "p5=3 p1=1 p6=2", 0x4f6745aa7791d09aull},
    {"all-5.1-speakers-44k1", 44100, 6, 2, true, "p5=1 p6=0", 0x57866099577f288eull},
    {"all-5.1-headphones-44k1", 44100, 6, 2, true, "p5=1 p6=1", 0xf379c6c04871a059ull},
    {"all-5.1-default-mask-44k1", 44100, 6, 6, true, "p5=1", 0x9d0f53dec9f09798ull},
    {"all-5.1-6ch-44k1", 44100, 6, 6, true, "p5=1 p1=1 p6=2", 0x0990115452b6aac1ull},
    {"all-stereo-speakers-48k", 48000, 2, 2, true, "p5=0 p6=0", 0x030356d17a7d6afaull},
    {"all-stereo-headphones-48k", 48000, 2, 2, true, "p5=0 p6=1", 0x45270149642c02b1ull},
    {"all-stereo-default-mask-48k", 48000, 2, 6, true, "p5=0", 0x24c3558018e484a8ull},
    {"all-stereo-6ch-48k", 48000, 2, 6, true, "p5=0 p1=1 p6=2", 0x4a7775f7105a57d0ull},
    {"all-stereo-network-speakers-48k", 48000, 2, 2, true, "p5=2 p6=0", 0x31b6b1da7b20ebd0ull},
    {"all-stereo-network-headphones-48k", 48000, 2, 2, true, "p5=2 p6=1", 0x0a83770a6727f881ull},
    {"all-stereo-network-default-mask-48k", 48000, 2, 6, true, "p5=2", 0x24c3558018e484a8ull},
    {"all-stereo-network-6ch-48k", 48000, 2, 6, true, "p5=2 p1=1 p6=2", 0x4a7775f7105a57d0ull},
    {"all-quad-speakers-48k", 48000, 4, 2, true, "p5=3 p6=0", 0x36ae69abce655fd4ull},
    {"all-quad-headphones-48k", 48000, 4, 2, true, "p5=3 p6=1", 0xa7a0cec96647d9ceull},
    {"all-quad-default-mask-48k", 48000, 4, 6, true, "p5=3", 0x6af388bc1e9d6e9aull},
    {"all-quad-6ch-48k", 48000, 4, 6, true, "p5=3 p1=1 p6=2", 0x25933a21950d40eeull},
    {"all-5.1-speakers-48k", 48000, 6, 2, true, "p5=1 p6=0", 0x9d0b18628e59232eull},
    {"all-5.1-headphones-48k", 48000, 6, 2, true, "p5=1 p6=1", 0xe9b115d8ea00a9ffull},
    {"all-5.1-default-mask-48k", 48000, 6, 6, true, "p5=1", 0xd87f205f5622aa78ull},
    {"all-5.1-6ch-48k", 48000, 6, 6, true, "p5=1 p1=1 p6=2", 0xd9a1e31d944376f4ull},
    // Each spatial mode at each class rate; headphones take the mid/side path whatever the mode.
    {"spatial0-speakers-32k", 32000, 2, 2, true, "p5=0 p6=0 p15=0", 0x7910bdf241244dfdull},
    {"spatial1-speakers-32k", 32000, 2, 2, true, "p5=0 p6=0 p15=1", 0x96dde0b82d8503f1ull},
    {"spatial2-speakers-32k", 32000, 2, 2, true, "p5=0 p6=0 p15=2", 0x36cf06613a797a61ull},
    {"spatial1-headphones-32k", 32000, 2, 2, true, "p5=0 p6=1 p15=1", 0x2cfa4d4f27e7e598ull},
    {"spatial2-headphones-32k", 32000, 2, 2, true, "p5=0 p6=1 p15=2", 0x60ff86f52b5064adull},
    {"spatial0-speakers-44k1", 44100, 2, 2, true, "p5=0 p6=0 p15=0", 0xb248c039391b7d2full},
    {"spatial1-speakers-44k1", 44100, 2, 2, true, "p5=0 p6=0 p15=1", 0x8e760008a6d73255ull},
    {"spatial2-speakers-44k1", 44100, 2, 2, true, "p5=0 p6=0 p15=2", 0x88555f9f7e714eadull},
    {"spatial1-headphones-44k1", 44100, 2, 2, true, "p5=0 p6=1 p15=1", 0x8d759ec53a88adcdull},
    {"spatial2-headphones-44k1", 44100, 2, 2, true, "p5=0 p6=1 p15=2", 0xf628d45648321881ull},
    {"spatial0-speakers-48k", 48000, 2, 2, true, "p5=0 p6=0 p15=0", 0x030356d17a7d6afaull},
    {"spatial1-speakers-48k", 48000, 2, 2, true, "p5=0 p6=0 p15=1", 0xfa0b2a1dce930b83ull},
    {"spatial2-speakers-48k", 48000, 2, 2, true, "p5=0 p6=0 p15=2", 0x36dfb45f4d610289ull},
    {"spatial1-headphones-48k", 48000, 2, 2, true, "p5=0 p6=1 p15=1", 0x45270149642c02b1ull},
    {"spatial2-headphones-48k", 48000, 2, 2, true, "p5=0 p6=1 p15=2", 0xe2917ac61efb5da1ull},
    // Each speaker size at each class rate: the stereo path's bass enhancer, and both enhancers of the
    // network (front pair and LFE plane).
    {"size0-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=0", 0x4dfd42453708fd44ull},
    {"size1-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=1", 0xfd622d2159ddf64dull},
    {"size2-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=2", 0xbe89c09b7f230433ull},
    {"size3-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=3", 0x7910bdf241244dfdull},
    {"size4-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=4", 0x0fd641cc2ad0249aull},
    {"size5-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=5", 0x92518a821e0bfb97ull},
    {"size6-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=6", 0x62c31e67d67da50cull},
    {"size7-stereo-32k", 32000, 2, 2, true, "p5=0 p6=0 p8=7", 0x02b5a38ed3b5ba05ull},
    {"size0-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=0", 0x363a82fe822e58eeull},
    {"size1-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=1", 0x02e9e8fc5d1247aaull},
    {"size2-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=2", 0x499618724e9e3629ull},
    {"size3-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=3", 0xb248c039391b7d2full},
    {"size4-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=4", 0x1517ccdc3f6a7425ull},
    {"size5-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=5", 0x9736e4efee43cdd5ull},
    {"size6-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=6", 0xfdfa5e361f0aa7e8ull},
    {"size7-stereo-44k1", 44100, 2, 2, true, "p5=0 p6=0 p8=7", 0xe516569103e0e5fdull},
    {"size0-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=0", 0x3064e69b0444ac57ull},
    {"size1-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=1", 0x62aa0bbd59ad155bull},
    {"size2-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=2", 0x31e1be0f86c003c7ull},
    {"size3-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=3", 0x030356d17a7d6afaull},
    {"size4-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=4", 0xa6af26e8f9249566ull},
    {"size5-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=5", 0xee8841f0592f72caull},
    {"size6-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=6", 0x8d6a0d4830484159ull},
    {"size7-stereo-48k", 48000, 2, 2, true, "p5=0 p6=0 p8=7", 0x57d48a2d85e57ab6ull},
    {"size0-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=0 p22=7", 0x846fab5c16abf3caull},
    {"size1-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=1 p22=6", 0x67d94d0e88e579eeull},
    {"size2-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=2 p22=5", 0xf00eea279008c1bfull},
    {"size3-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=3 p22=4", 0xe51c00f413cdfb2eull},
    {"size4-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=4 p22=3", 0xc1c5c3ae1b87ef63ull},
    {"size5-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=5 p22=2", 0x82ffc2f410c55613ull},
    {"size6-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=6 p22=1", 0xc7cdfc7379f57482ull},
    {"size7-5.1-6ch-32k", 32000, 6, 6, true, "p1=1 p5=1 p6=2 p8=7 p22=0", 0xd8244a218e0e8da5ull},
    {"size0-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=0 p22=7", 0x07373acadf2b2591ull},
    {"size1-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=1 p22=6", 0x7f0fc24d0fa07bd8ull},
    {"size2-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=2 p22=5", 0x2b6466d875ab6de1ull},
    {"size3-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=3 p22=4", 0xe54e8e43bcbc2f9dull},
    {"size4-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=4 p22=3", 0x0f6d897838b6b07eull},
    {"size5-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=5 p22=2", 0x57d67d2a8a3a988aull},
    {"size6-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=6 p22=1", 0x7d4fb4f8b20ef80eull},
    {"size7-5.1-6ch-44k1", 44100, 6, 6, true, "p1=1 p5=1 p6=2 p8=7 p22=0", 0xdf68485e7508dd1aull},
    {"size0-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=0 p22=7", 0x1410e06fba889c5dull},
    {"size1-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=1 p22=6", 0x152d74fc5937c852ull},
    {"size2-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=2 p22=5", 0x99a178d61399a27dull},
    {"size3-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=3 p22=4", 0xbe1bdd651454252dull},
    {"size4-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=4 p22=3", 0x3f2ef8525ff28e94ull},
    {"size5-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=5 p22=2", 0x576ab2d1614ffd32ull},
    {"size6-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=6 p22=1", 0x2623a4cd43fe24d5ull},
    {"size7-5.1-6ch-48k", 48000, 6, 6, true, "p1=1 p5=1 p6=2 p8=7 p22=0", 0x82297c58b6ccea57ull},
    // Each crossover at each class rate with both bass enhancers off (left off by a Configure that keeps the
    // blocks as set), so every plane takes its crossover filter; every other block is on by default.
    {"xover0-5.1-6ch-32k", 32000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=0", 0xaf54ffb46bce0cb2ull},
    {"xover1-5.1-6ch-32k", 32000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=1", 0x01015fc8f880c1a4ull},
    {"xover2-5.1-6ch-32k", 32000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=2", 0xca18ebbaac755a4aull},
    {"xover3-5.1-6ch-32k", 32000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=3", 0x260cca5e2a5b3eb6ull},
    {"xover3-quad-6ch-32k", 32000, 4, 6, false, "p1=1 p5=3 p6=2 p7=0 p21=0 p20=3", 0x018bafac833b141full},
    {"xover0-5.1-6ch-44k1", 44100, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=0", 0xe2a73416314cd8f8ull},
    {"xover1-5.1-6ch-44k1", 44100, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=1", 0x329e21122c87e18full},
    {"xover2-5.1-6ch-44k1", 44100, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=2", 0x89f21b1cdf8e4342ull},
    {"xover3-5.1-6ch-44k1", 44100, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=3", 0x606e555707aa01f7ull},
    {"xover2-quad-6ch-44k1", 44100, 4, 6, false, "p1=1 p5=3 p6=2 p7=0 p21=0 p20=2", 0x50e2b569b5f455f5ull},
    {"xover0-5.1-6ch-48k", 48000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=0", 0xbeadf04521ce8a29ull},
    {"xover1-5.1-6ch-48k", 48000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=1", 0xa8b9276a8bcf8304ull},
    {"xover2-5.1-6ch-48k", 48000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=2", 0xf87e34511839402aull},
    {"xover3-5.1-6ch-48k", 48000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=3", 0xfb2b6f81328d8fd2ull},
    {"xover1-quad-6ch-48k", 48000, 4, 6, false, "p1=1 p5=3 p6=2 p7=0 p21=0 p20=1", 0xae9bc9fc89dbc42bull},

    // Designed coefficients above the class tables' range, and below it at a multiple of the rate between
    // the resamplers (8 and 16 kHz on the 32 kHz tables themselves).
    {"designed-stereo-speakers-96k", 96000, 2, 2, true, "p5=0 p6=0", 0x41eafd9e6f85dfd3ull},
    {"designed-stereo-crossfeed-192k", 192000, 2, 2, true, "p5=0 p6=0 p15=1 p16=70", 0x5b7340f438fca076ull},
    {"designed-stereo-monoband-88k2", 88200, 2, 2, true, "p5=0 p6=0 p15=2", 0x6f0aa322a4aab94dull},
    {"designed-stereo-headphones-384k", 384000, 2, 2, true, "p5=0 p6=1 p18=100 p2=12", 0x246ae5179739ff94ull},
    {"designed-5.1-headphones-96k", 96000, 6, 2, true, "p5=1 p6=1", 0x00b242637e1a1123ull},
    {"designed-5.1-6ch-xover120-192k", 192000, 6, 6, true, "p1=1 p6=2 p20=1 p21=0", 0x53de8ceaa3423a16ull},
    {"designed-5.1-6ch-lfe-bass-64k", 64000, 6, 6, true, "p1=1 p6=2 p21=1 p22=4", 0x410039d6de100dc8ull},
    {"designed-quad-speakers-176k4", 176400, 4, 2, true, "p5=3 p6=0", 0x0e6f19bb08551c40ull},
    {"oversampled-stereo-speakers-22k05", 22050, 2, 2, true, "p5=0 p6=0", 0x1dd5c4fa9f91f624ull},
    {"oversampled-stereo-headphones-11k025", 11025, 2, 2, true, "p5=0 p6=1 p15=1", 0x878c6614056d63f3ull},
    {"oversampled-5.1-speakers-22k05", 22050, 6, 2, true, "p5=1 p6=0", 0x879bca575f44f28full},
    {"oversampled-5.1-6ch-24k", 24000, 6, 6, true, "p1=1 p6=2 p20=3 p21=0", 0x29974ac4eff189f1ull},
    {"oversampled-quad-headphones-16k", 16000, 4, 2, true, "p5=3 p6=1", 0xbf7ccaa679ae1d17ull},
    {"oversampled-stereo-network-8k", 8000, 2, 2, true, "p5=2 p6=0", 0x740eb5e31ec6e15cull},
    {"oversampled-bypass-5.1-22k05", 22050, 6, 2, true, "p0=0 p5=1", 0x45633cda11d91498ull},
    {"oversampled-5.1-headphones-1k", 1000, 6, 2, true, "p5=1 p6=1", 0x1bcf2f6919202e6bull},
    {"reconfigure-designed-and-tables", 96000, 6, 2, true,
     "p5=1 p6=1 @80000 rate=48000 @140000 rate=22050 @160000 rate=192000", 0xb690a6b425d6c20full},
    // Every layout to every output mode at a designed rate above the class tables and at one the engine runs
    // at a multiple of, every block on.
    {"all-stereo-speakers-96k", 96000, 2, 2, true, "p5=0 p6=0", 0x41eafd9e6f85dfd3ull},
    {"all-stereo-headphones-96k", 96000, 2, 2, true, "p5=0 p6=1", 0x94bb75870cbc0c04ull},
    {"all-stereo-default-mask-96k", 96000, 2, 6, true, "p5=0", 0xc93bf2938c14b5c0ull},
    {"all-stereo-6ch-96k", 96000, 2, 6, true, "p5=0 p1=1 p6=2", 0xeb864d5abc8cffc7ull},
    {"all-stereo-network-speakers-96k", 96000, 2, 2, true, "p5=2 p6=0", 0x16c3fbcf4b6a30ebull},
    {"all-stereo-network-headphones-96k", 96000, 2, 2, true, "p5=2 p6=1", 0x6d4c1fc28e89871aull},
    {"all-stereo-network-default-mask-96k", 96000, 2, 6, true, "p5=2", 0xc93bf2938c14b5c0ull},
    {"all-stereo-network-6ch-96k", 96000, 2, 6, true, "p5=2 p1=1 p6=2", 0xeb864d5abc8cffc7ull},
    {"all-quad-speakers-96k", 96000, 4, 2, true, "p5=3 p6=0", 0x4905c0eb4c76f993ull},
    {"all-quad-headphones-96k", 96000, 4, 2, true, "p5=3 p6=1", 0x5df99579428bdc1full},
    {"all-quad-default-mask-96k", 96000, 4, 6, true, "p5=3", 0xcb9334a42e57bc05ull},
    {"all-quad-6ch-96k", 96000, 4, 6, true, "p5=3 p1=1 p6=2", 0xab03db99801f148dull},
    {"all-5.1-speakers-96k", 96000, 6, 2, true, "p5=1 p6=0", 0x7528c9e41c114133ull},
    {"all-5.1-headphones-96k", 96000, 6, 2, true, "p5=1 p6=1", 0x00b242637e1a1123ull},
    {"all-5.1-default-mask-96k", 96000, 6, 6, true, "p5=1", 0xfe30cb92dcc76abeull},
    {"all-5.1-6ch-96k", 96000, 6, 6, true, "p5=1 p1=1 p6=2", 0xa833710c8e3c9bc3ull},
    {"all-stereo-speakers-22k05", 22050, 2, 2, true, "p5=0 p6=0", 0x1dd5c4fa9f91f624ull},
    {"all-stereo-headphones-22k05", 22050, 2, 2, true, "p5=0 p6=1", 0xf9aa8cf08496d4c4ull},
    {"all-stereo-default-mask-22k05", 22050, 2, 6, true, "p5=0", 0x175f56538391f24eull},
    {"all-stereo-6ch-22k05", 22050, 2, 6, true, "p5=0 p1=1 p6=2", 0x0b408d84c4dd28a3ull},
    {"all-stereo-network-speakers-22k05", 22050, 2, 2, true, "p5=2 p6=0", 0x55f49268a9d9d41cull},
    {"all-stereo-network-headphones-22k05", 22050, 2, 2, true, "p5=2 p6=1", 0x2176418788bcf159ull},
    {"all-stereo-network-default-mask-22k05", 22050, 2, 6, true, "p5=2", 0x175f56538391f24eull},
    {"all-stereo-network-6ch-22k05", 22050, 2, 6, true, "p5=2 p1=1 p6=2", 0x0b408d84c4dd28a3ull},
    {"all-quad-speakers-22k05", 22050, 4, 2, true, "p5=3 p6=0", 0x26461d411cdd6dd2ull},
    {"all-quad-headphones-22k05", 22050, 4, 2, true, "p5=3 p6=1", 0xe346c12a06e89ae5ull},
    {"all-quad-default-mask-22k05", 22050, 4, 6, true, "p5=3", 0x920b66168da13da5ull},
    {"all-quad-6ch-22k05", 22050, 4, 6, true, "p5=3 p1=1 p6=2", 0x4137e15b9d671a28ull},
    {"all-5.1-speakers-22k05", 22050, 6, 2, true, "p5=1 p6=0", 0x879bca575f44f28full},
    {"all-5.1-headphones-22k05", 22050, 6, 2, true, "p5=1 p6=1", 0x7a3597f5eaa631feull},
    {"all-5.1-default-mask-22k05", 22050, 6, 6, true, "p5=1", 0xf0aea5c43ac36f31ull},
    {"all-5.1-6ch-22k05", 22050, 6, 6, true, "p5=1 p1=1 p6=2", 0x401a46d166e25cbcull},
    {"xover2-5.1-6ch-96k", 96000, 6, 6, false, "p1=1 p5=1 p6=2 p7=0 p21=0 p20=2", 0x5aa332df16e97f21ull},
    {"xover0-quad-6ch-22k05", 22050, 4, 6, false, "p1=1 p5=3 p6=2 p7=0 p21=0 p20=0", 0x783b084821a78978ull},
    {"size6-5.1-6ch-96k", 96000, 6, 6, true, "p1=1 p5=1 p6=2 p8=6 p22=1", 0x0348d19632cfbf98ull},
    {"size2-stereo-22k05", 22050, 2, 2, true, "p5=0 p6=0 p8=2", 0xb86ef222d35b2e63ull},
};

// Has no members and no set-up: all state belongs to render, and the fixture only supplies the
// row.
class GoldenRender : public ::testing::TestWithParam<Scenario> {};

TEST_P(GoldenRender, OutputBitsAreFrozen) {
  const Scenario& s = GetParam();
  const uint64_t h = render(s);
  // Only the presence of the variable counts, so setting it to 0 also selects printing. In this
  // mode the hash isn't compared, but failures inside render are still reported.
  if (std::getenv("ORLA_GOLDEN_PRINT") != nullptr) {
    // Padded to sixteen digits and ended with the suffix, so the value can go into the table as it
    // stands. The format macro matches uint64_t whichever integer type the platform uses for it.
    std::printf("GOLDEN %s 0x%016" PRIx64 "ull\n", s.name, h);
    return;
  }
  // The comparison itself prints decimal numbers, so the hash is repeated in hexadecimal. Leading
  // zeros are missing here: 0x030356d17a7d6afa would appear as 0x30356d17a7d6afa.
  EXPECT_EQ(h, s.hash) << s.name << ": output changed (hash 0x" << std::hex << h << ")";
}

// GoogleTest accepts only letters, digits and underscores in parameter names and requires them to
// be unique, so "5.1-6ch-xover80-48k" becomes "5_1_6ch_xover80_48k".
std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

// Makes one separate test per row, so a failure names its scenario and a single one can be picked
// with a filter such as *5_1_speakers_48k. A row added to the table becomes a test without further
// changes here.
INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenRender, ::testing::ValuesIn(kScenarios), scenarioName);

}  // namespace
