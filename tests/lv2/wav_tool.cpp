// Test helper for the real-host comparisons of the LV2 bundle:
//   wav_tool gen OUT CHANNELS RATE FRAMES [OPTION]...
//       a 32-bit float WAV test signal, tones and noise per channel. Options: back or side (the surrounds six
//       channels carry, back by default), lead=N and tail=N (frames of silence before and after), scale=X (a
//       factor on every sample). Six channels are FL FR FC LFE BL|SL BR|SR, eight FL FR FC LFE BL BR SL SR.
//   wav_tool render IN OUT OUT_CHANNELS [ID=V]... [limit]
//       the library's own rendering of IN through the public interface: an eight-channel file folded to 5.1
//       by the support library first, then Configure(rate, in, out, true), the parameters in the order
//       given, one Process call over the whole file, and with limit the support library's safety limiter
//   wav_tool plugin URI IN OUT [SYMBOL=V]...
//       the same, set up as the plugin URI sets up a fresh object (its fixed parameters and its output),
//       then given the controls named whose values are not their defaults, rounded and clamped to the
//       declared range; limit=1 runs the safety limiter after it
//   wav_tool cli-args URI [SYMBOL=V]...          the `orla render` options for the same settings
//   wav_tool compare A B TOLERANCE               same shape and every sample within TOLERANCE; "exact": bit
//                                                for bit
//   wav_tool capture RENDER CAPTURE TAIL [DB]    a recording of a live rendering against RENDER: both start
//                                                at their first non-zero frame and agree bit for bit up to
//                                                TAIL frames before the end of RENDER; with DB, the
//                                                capture agrees up to some frame and from there on is
//                                                RENDER scaled by the output gain DB; with near=TOL,
//                                                every sample within TOL of RENDER instead of bit for bit
//   wav_tool silent FILE                         every sample is zero
//   wav_tool pieces RENDER TAIL CAPTURE...       recordings of one live rendering that moved from one output
//                                                to the next: each capture holds, from its first sound on,
//                                                one run of RENDER bit for bit and silence after it; the runs
//                                                follow each other in order without overlap (frames lost at
//                                                a move are counted), the first starts at RENDER's first
//                                                sound and the last reaches TAIL frames before its end
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orla/channel_fold.h"
#include "orla/orla.h"
#include "orla/safety_limiter.h"
#include "plugin_table.h"

namespace {

struct Audio {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
  size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

bool readWav(const char* path, Audio& audio) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "wav_tool: cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
  const sf_count_t got = sf_readf_float(f, audio.samples.data(), info.frames);
  sf_close(f);
  audio.samples.resize(size_t(got) * size_t(info.channels));
  return true;
}

// Six and eight channels go out as WAVE_FORMAT_EXTENSIBLE with the 5.1 (surrounds as back or side pair) or
// the 7.1 channel mask.
bool writeWav(const char* path, const Audio& audio, bool sideSurrounds = false) {
  SF_INFO info{};
  info.channels = audio.channels;
  info.samplerate = audio.rate;
  info.format = (audio.channels >= 6 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "wav_tool: cannot write %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  if (audio.channels == 6) {
    int map[6] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                  sideSurrounds ? SF_CHANNEL_MAP_SIDE_LEFT : SF_CHANNEL_MAP_REAR_LEFT,
                  sideSurrounds ? SF_CHANNEL_MAP_SIDE_RIGHT : SF_CHANNEL_MAP_REAR_RIGHT};
    sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map, sizeof(map));
  }
  if (audio.channels == 8) {
    int map[8] = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_CENTER,
                  SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT,  SF_CHANNEL_MAP_REAR_RIGHT,
                  SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map, sizeof(map));
  }
  const sf_count_t frames = sf_count_t(audio.frames());
  const bool ok = sf_writef_float(f, audio.samples.data(), frames) == frames;
  sf_close(f);
  return ok;
}

int generate(const char* path, int channels, int rate, long frames, int argc, char** argv) {
  bool sideSurrounds = false;
  long lead = 0, tail = 0;
  double scale = 1.0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "side") == 0 || std::strcmp(argv[i], "back") == 0) {
      sideSurrounds = argv[i][0] == 's';
    } else if (std::sscanf(argv[i], "lead=%ld", &lead) == 1 || std::sscanf(argv[i], "tail=%ld", &tail) == 1 ||
               std::sscanf(argv[i], "scale=%lf", &scale) == 1) {
    } else {
      std::fprintf(stderr, "wav_tool: unknown gen option %s\n", argv[i]);
      return 2;
    }
  }
  Audio a;
  a.channels = channels;
  a.rate = rate;
  a.samples.assign(size_t(lead + frames + tail) * size_t(channels), 0.0f);
  uint32_t noise = 0x12345678u;
  const double pi = 3.14159265358979323846;
  for (long i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double white = (double(noise >> 8) / double(1u << 24)) * 2.0 - 1.0;
      const double tone = std::sin(2.0 * pi * (55.0 + 170.0 * c) * double(i) / rate);
      // A loud stretch in the middle drives the limiter and the bass servo.
      const double swell = (i > frames / 3 && i < frames / 2) ? 1.6 : 0.45;
      a.samples[size_t(lead + i) * size_t(channels) + size_t(c)] = float(scale * swell * (0.5 * tone + 0.25 * white));
    }
  }
  return writeWav(path, a, sideSurrounds) ? 0 : 1;
}

int render(const char* in, const char* out, int outChannels, int argc, char** argv) {
  Audio a;
  if (!readWav(in, a)) return 1;
  if (a.frames() == 0) {
    std::fprintf(stderr, "wav_tool: %s holds no audio\n", in);
    return 1;
  }
  if (a.channels == int(orla::kSevenOneChannels)) {
    std::vector<float> folded(a.frames() * orla::kFiveOneChannels);
    orla::foldSevenOneToFiveOne(a.samples.data(), folded.data(), a.frames());
    a.samples.swap(folded);
    a.channels = int(orla::kFiveOneChannels);
  }
  IZelTechWrapper* object = ZelCreateTechInstance();
  if (object == nullptr || !object->Configure(uint32_t(a.rate), uint32_t(a.channels), uint32_t(outChannels), true)) {
    std::fprintf(stderr, "wav_tool: configuration refused\n");
    return 1;
  }
  bool limit = false;
  for (int i = 0; i < argc; ++i) {
    unsigned id = 0;
    int value = 0;
    if (std::strcmp(argv[i], "limit") == 0) {
      limit = true;
      continue;
    }
    if (std::sscanf(argv[i], "%u=%d", &id, &value) != 2) {
      std::fprintf(stderr, "wav_tool: bad parameter %s\n", argv[i]);
      return 2;
    }
    if (!object->SetParameter(id, value)) {
      std::fprintf(stderr, "wav_tool: parameter %s refused\n", argv[i]);
      return 1;
    }
  }
  Audio b;
  b.channels = outChannels;
  b.rate = a.rate;
  b.samples.assign(a.frames() * size_t(outChannels), 0.0f);
  if (!object->Process(a.samples.data(), uint32_t(a.frames()), b.samples.data())) {
    std::fprintf(stderr, "wav_tool: Process failed\n");
  }
  ZelDestroyTechInstance(object);
  if (limit) {
    orla::SafetyLimiterCoefficients c{};
    orla::SafetyLimiterState state{};
    if (!orla::designSafetyLimiter(orla::SafetyLimiterSettings{}, double(a.rate), c)) return 1;
    orla::runSafetyLimiter(c, state, b.samples.data(), b.frames(), uint32_t(outChannels));
  }
  return writeWav(out, b) ? 0 : 1;
}

const orla_lv2::PluginInfo* findPlugin(const char* uri) {
  for (const orla_lv2::PluginInfo& p : orla_lv2::kPlugins) {
    if (std::strcmp(p.uri, uri) == 0) return &p;
  }
  std::fprintf(stderr, "wav_tool: no plugin %s\n", uri);
  return nullptr;
}

// The controls SYMBOL=V names, as the integers the plugin hands the library: the values away from their
// defaults, rounded and clamped; limit tells whether limit=1 was among them.
struct ControlValues {
  std::vector<std::pair<uint32_t, int32_t>> moved;  // control index, value
  bool limit = false;
};

bool controlValues(const orla_lv2::PluginInfo& p, int argc, char** argv, ControlValues& values) {
  values = {};
  for (int i = 0; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    bool found = false;
    for (uint32_t c = 0; eq != nullptr && c < p.controlCount; ++c) {
      const orla_lv2::ControlPort& port = p.controls[c];
      if (std::strlen(port.symbol) != size_t(eq - argv[i]) ||
          std::strncmp(port.symbol, argv[i], size_t(eq - argv[i])) != 0) {
        continue;
      }
      found = true;
      const double v = std::atof(eq + 1);
      if (std::isnan(v) || std::fabs(v - port.defaultValue) <= 0.0005) break;
      const int32_t value = v <= port.minimum ? port.minimum : v >= port.maximum ? port.maximum : int32_t(std::lround(v));
      if (port.parameter == orla_lv2::kNoParameter) {
        values.limit = value != 0;
      } else {
        values.moved.emplace_back(c, value);
      }
    }
    if (!found) {
      std::fprintf(stderr, "wav_tool: %s is no control of %s\n", argv[i], p.uri);
      return false;
    }
  }
  return true;
}

// The parameters in the order the plugin sets them: the fixed ones, the output, then the moved controls.
std::vector<std::string> parameterArgs(const orla_lv2::PluginInfo& p, const ControlValues& values) {
  std::vector<std::string> args;
  for (uint32_t i = 0; i < p.fixedCount; ++i) {
    args.push_back(std::to_string(p.fixed[i].parameter) + "=" + std::to_string(p.fixed[i].value));
  }
  for (uint32_t c = 0; c < p.controlCount; ++c) {
    if (p.controls[c].setAtStart) {
      args.push_back(std::to_string(p.controls[c].parameter) + "=" +
                     std::to_string(std::lround(p.controls[c].defaultValue)));
    }
  }
  for (const auto& [c, value] : values.moved) {
    args.push_back(std::to_string(p.controls[c].parameter) + "=" + std::to_string(value));
  }
  if (values.limit) args.push_back("limit");
  return args;
}

int renderAsPlugin(const char* uri, const char* in, const char* out, int argc, char** argv) {
  const orla_lv2::PluginInfo* p = findPlugin(uri);
  ControlValues values;
  if (p == nullptr || !controlValues(*p, argc, argv, values)) return 2;
  std::vector<std::string> args = parameterArgs(*p, values);
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(&a[0]);
  return render(in, out, int(p->outputs), int(argp.size()), argp.data());
}

// The orla render options for the plugin's setup: the output (the control's value or the role's), the moved
// controls as raw parameters and --limit. The layout is the command's own choice from the channel count,
// as the plugin's is from its ports.
int cliArgs(const char* uri, int argc, char** argv) {
  const orla_lv2::PluginInfo* p = findPlugin(uri);
  ControlValues values;
  if (p == nullptr || !controlValues(*p, argc, argv, values)) return 2;
  std::string line;
  int32_t output = p->outputs == 6 ? 2 : -1;
  for (uint32_t c = 0; c < p->controlCount; ++c) {
    if (p->controls[c].parameter == ORLA_PARAM_OUTPUT_MODE) output = int32_t(std::lround(p->controls[c].defaultValue));
  }
  for (const auto& [c, value] : values.moved) {
    if (p->controls[c].parameter == ORLA_PARAM_OUTPUT_MODE) {
      output = value;
    } else {
      line += " --param " + std::to_string(p->controls[c].parameter) + "=" + std::to_string(value);
    }
  }
  line += output == 2 ? " --output 6ch" : output == 1 ? " --output headphones" : " --output speakers";
  if (values.limit) line += " --limit";
  std::printf("%s\n", line.c_str() + 1);
  return 0;
}

int compare(const char* pathA, const char* pathB, const char* toleranceText) {
  const bool exact = std::strcmp(toleranceText, "exact") == 0;
  const double tolerance = exact ? 0.0 : std::atof(toleranceText);
  Audio a, b;
  if (!readWav(pathA, a) || !readWav(pathB, b)) return 1;
  if (a.channels != b.channels || a.frames() != b.frames() || a.rate != b.rate) {
    std::fprintf(stderr, "wav_tool: shapes differ: %s %d ch %zu frames %d Hz, %s %d ch %zu frames %d Hz\n",
                 pathA, a.channels, a.frames(), a.rate, pathB, b.channels, b.frames(), b.rate);
    return 1;
  }
  double worst = 0.0, peak = 0.0;
  size_t where = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double d = std::fabs(double(a.samples[i]) - double(b.samples[i]));
    if (!(d <= worst)) {
      worst = d;
      where = i;
    }
    peak = std::fmax(peak, std::fabs(double(a.samples[i])));
  }
  std::printf("%s vs %s: %zu frames, peak %.6g, largest difference %.3g (frame %zu, channel %zu)\n", pathA,
              pathB, a.frames(), peak, worst, where / size_t(a.channels), where % size_t(a.channels));
  if (exact) {
    const bool same = std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
    if (!same) std::printf("not bit for bit the same\n");
    return same ? 0 : 1;
  }
  return worst <= tolerance ? 0 : 1;
}

size_t firstSound(const Audio& a) {
  for (size_t i = 0; i < a.samples.size(); ++i) {
    if (a.samples[i] != 0.0f) return i / size_t(a.channels);
  }
  return a.frames();
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

int capture(const char* renderPath, const char* capturePath, long tail, const char* gainText) {
  Audio r, c;
  if (!readWav(renderPath, r) || !readWav(capturePath, c)) return 1;
  if (r.channels != c.channels || r.rate != c.rate) {
    std::fprintf(stderr, "wav_tool: %s has %d channels at %d Hz, %s %d at %d Hz\n", renderPath, r.channels, r.rate,
                 capturePath, c.channels, c.rate);
    return 1;
  }
  const size_t r0 = firstSound(r), c0 = firstSound(c);
  if (r0 == r.frames() || long(r.frames() - r0) <= tail) {
    std::fprintf(stderr, "wav_tool: %s holds too little sound\n", renderPath);
    return 1;
  }
  const size_t n = r.frames() - r0 - size_t(tail);
  if (c.frames() < c0 + n) {
    std::fprintf(stderr, "wav_tool: %s holds %zu frames from its first sound on, %zu wanted\n", capturePath,
                 c.frames() - std::min(c0, c.frames()), n);
    return 1;
  }
  const size_t ch = size_t(r.channels);
  const float* want = &r.samples[r0 * ch];
  const float* got = &c.samples[c0 * ch];
  if (gainText != nullptr && std::strncmp(gainText, "near=", 5) == 0) {
    const double tolerance = std::atof(gainText + 5);
    double worst = 0.0;
    size_t where = 0;
    for (size_t i = 0; i < n * ch; ++i) {
      const double d = std::fabs(double(got[i]) - double(want[i]));
      if (d > worst || std::isnan(d)) worst = d, where = i;
    }
    std::printf("%s vs %s: sound from frame %zu and %zu, %zu frames, largest difference %.3g (frame %zu), "
                "allowed %.3g\n", renderPath, capturePath, r0, c0, n, worst, where / ch, tolerance);
    return worst <= tolerance ? 0 : 1;
  }
  size_t agree = 0;  // frames that agree from the start
  while (agree < n) {
    bool same = true;
    for (size_t k = 0; k < ch; ++k) same = same && sameBits(got[agree * ch + k], want[agree * ch + k]);
    if (!same) break;
    ++agree;
  }
  std::printf("%s vs %s: sound from frame %zu and %zu, %zu of %zu frames agree from the start\n", renderPath,
              capturePath, r0, c0, agree, n);
  if (gainText == nullptr) return agree == n ? 0 : 1;
  if (agree == 0 || agree == n) {
    std::printf("the capture %s\n", agree == 0 ? "differs from its first frame" : "never changes");
    return 1;
  }
  // The output gain is the library's last multiplication, a float product with the stored float gain.
  const float gain = float(std::pow(10.0, std::atof(gainText) * 0.05));
  for (size_t i = agree * ch; i < n * ch; ++i) {
    if (!sameBits(got[i], float(double(want[i]) * double(gain)))) {
      std::printf("frame %zu: %.9g where the changed gain gives %.9g\n", i / ch, double(got[i]),
                  double(want[i]) * double(gain));
      return 1;
    }
  }
  std::printf("from frame %zu on the capture is the rendering at %s dB, bit for bit\n", agree, gainText);
  return 0;
}

// The frame of want at or after from that equals frame f of got in every channel, or want's frame count.
size_t findFrame(const Audio& want, size_t from, const Audio& got, size_t f) {
  const size_t ch = size_t(want.channels);
  for (size_t i = from; i < want.frames(); ++i) {
    bool same = true;
    for (size_t k = 0; k < ch && same; ++k) same = sameBits(want.samples[i * ch + k], got.samples[f * ch + k]);
    if (same) return i;
  }
  return want.frames();
}

int pieces(const char* renderPath, long tail, int count, char** capturePaths) {
  Audio r;
  if (!readWav(renderPath, r)) return 1;
  const size_t ch = size_t(r.channels);
  const size_t r0 = firstSound(r);
  if (r0 == r.frames() || long(r.frames() - r0) <= tail) {
    std::fprintf(stderr, "wav_tool: %s holds too little sound\n", renderPath);
    return 1;
  }
  const size_t end = r.frames() - size_t(tail);
  size_t next = r0;  // the first frame of the rendering no piece has held yet
  for (int p = 0; p < count; ++p) {
    Audio c;
    if (!readWav(capturePaths[p], c)) return 1;
    if (c.channels != r.channels || c.rate != r.rate) {
      std::fprintf(stderr, "wav_tool: %s has %d channels at %d Hz, %s %d at %d Hz\n", renderPath, r.channels,
                   r.rate, capturePaths[p], c.channels, c.rate);
      return 1;
    }
    const size_t c0 = firstSound(c);
    if (c0 == c.frames()) {
      std::printf("%s holds no sound\n", capturePaths[p]);
      return 1;
    }
    const size_t at = p == 0 ? r0 : findFrame(r, next, c, c0);
    if (at >= end) {
      std::printf("%s: its first sound is no frame of the rendering after frame %zu\n", capturePaths[p], next);
      return 1;
    }
    size_t run = 0;
    while (at + run < r.frames() && c0 + run < c.frames()) {
      bool same = true;
      for (size_t k = 0; k < ch && same; ++k)
        same = sameBits(c.samples[(c0 + run) * ch + k], r.samples[(at + run) * ch + k]);
      if (!same) break;
      ++run;
    }
    std::printf("%s: frames %zu..%zu of the rendering bit for bit (%zu lost before them)\n", capturePaths[p], at,
                at + run, at - next);
    if (at + run < end) {
      for (size_t i = (c0 + run) * ch; i < c.samples.size(); ++i) {
        if (c.samples[i] != 0.0f) {
          std::printf("%s: frame %zu is neither the rendering nor silence\n", capturePaths[p], i / ch);
          return 1;
        }
      }
    }
    next = at + run;
  }
  if (next < end) {
    std::printf("the pieces end at frame %zu of the rendering, before %zu\n", next, end);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "gen") == 0) {
    return generate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), argc - 6, argv + 6);
  }
  if (argc >= 5 && std::strcmp(argv[1], "render") == 0) {
    return render(argv[2], argv[3], std::atoi(argv[4]), argc - 5, argv + 5);
  }
  if (argc >= 5 && std::strcmp(argv[1], "plugin") == 0) {
    return renderAsPlugin(argv[2], argv[3], argv[4], argc - 5, argv + 5);
  }
  if (argc >= 3 && std::strcmp(argv[1], "cli-args") == 0) return cliArgs(argv[2], argc - 3, argv + 3);
  if (argc == 5 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3], argv[4]);
  if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "capture") == 0) {
    return capture(argv[2], argv[3], std::atol(argv[4]), argc == 6 ? argv[5] : nullptr);
  }
  if (argc == 3 && std::strcmp(argv[1], "silent") == 0) {
    Audio a;
    return readWav(argv[2], a) && firstSound(a) == a.frames() ? 0 : 1;
  }
  if (argc >= 5 && std::strcmp(argv[1], "pieces") == 0) return pieces(argv[2], std::atol(argv[3]), argc - 4, argv + 4);
  std::fprintf(stderr,
               "usage: wav_tool gen OUT CHANNELS RATE FRAMES [side] [lead=N] [tail=N] [scale=X]\n"
               "       wav_tool render IN OUT OUT_CHANNELS [ID=VALUE]... [limit]\n"
               "       wav_tool plugin URI IN OUT [SYMBOL=VALUE]...\n"
               "       wav_tool cli-args URI [SYMBOL=VALUE]...\n"
               "       wav_tool compare A B TOLERANCE|exact\n"
               "       wav_tool capture RENDER CAPTURE TAIL [DB|near=TOL]\n"
               "       wav_tool silent FILE\n"
               "       wav_tool pieces RENDER TAIL CAPTURE...\n");
  return 2;
}
