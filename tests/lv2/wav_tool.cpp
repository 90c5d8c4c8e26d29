// Test helper for the real-host comparisons of the LV2 bundle:
//   wav_tool gen OUT CHANNELS RATE FRAMES [side] a 32-bit float WAV test signal (tones and noise per channel;
//                                                 six channels are FL FR FC LFE and BL BR, or SL SR with side)
//   wav_tool render IN OUT OUT_CHANNELS [ID=V]... the library's own rendering of IN through the public
//                                                 interface: Configure(rate, in, out, true), the parameters
//                                                 in the order given, one Process call over the whole file
//   wav_tool plugin URI IN OUT [SYMBOL=V]...      the same, set up as the plugin URI sets up its object: its
//                                                 fixed parameters, then every control (the defaults with the
//                                                 values given, rounded and clamped to the declared range)
//   wav_tool cli-args URI [SYMBOL=V]...          the `orla render` options for the same settings
//   wav_tool compare A B TOLERANCE               same shape and every sample within TOLERANCE
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orla/orla.h"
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

// Six channels go out as WAVE_FORMAT_EXTENSIBLE with the 5.1 channel mask, surrounds as back or side pair.
bool writeWav(const char* path, const Audio& audio, bool sideSurrounds = false) {
  SF_INFO info{};
  info.channels = audio.channels;
  info.samplerate = audio.rate;
  info.format = (audio.channels == 6 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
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
  const sf_count_t frames = sf_count_t(audio.frames());
  const bool ok = sf_writef_float(f, audio.samples.data(), frames) == frames;
  sf_close(f);
  return ok;
}

int generate(const char* path, int channels, int rate, long frames, bool sideSurrounds) {
  Audio a;
  a.channels = channels;
  a.rate = rate;
  a.samples.resize(size_t(frames) * size_t(channels));
  uint32_t noise = 0x12345678u;
  const double pi = 3.14159265358979323846;
  for (long i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double white = (double(noise >> 8) / double(1u << 24)) * 2.0 - 1.0;
      const double tone = std::sin(2.0 * pi * (55.0 + 170.0 * c) * double(i) / rate);
      // A loud stretch in the middle drives the limiter and the bass servo.
      const double swell = (i > frames / 3 && i < frames / 2) ? 1.6 : 0.45;
      a.samples[size_t(i) * size_t(channels) + size_t(c)] = float(swell * (0.5 * tone + 0.25 * white));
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
  IZelTechWrapper* object = ZelCreateTechInstance();
  if (object == nullptr || !object->Configure(uint32_t(a.rate), uint32_t(a.channels), uint32_t(outChannels), true)) {
    std::fprintf(stderr, "wav_tool: configuration refused\n");
    return 1;
  }
  for (int i = 0; i < argc; ++i) {
    unsigned id = 0;
    int value = 0;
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
  return writeWav(out, b) ? 0 : 1;
}

const orla_lv2::PluginInfo* findPlugin(const char* uri) {
  for (const orla_lv2::PluginInfo& p : orla_lv2::kPlugins) {
    if (std::strcmp(p.uri, uri) == 0) return &p;
  }
  std::fprintf(stderr, "wav_tool: no plugin %s\n", uri);
  return nullptr;
}

// The integer value of every control of p: its default unless SYMBOL=V names it, rounded and clamped.
bool controlValues(const orla_lv2::PluginInfo& p, int argc, char** argv, std::vector<int32_t>& values) {
  values.clear();
  for (uint32_t c = 0; c < p.controlCount; ++c) values.push_back(p.controls[c].defaultValue);
  for (int i = 0; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    bool found = false;
    for (uint32_t c = 0; eq != nullptr && c < p.controlCount; ++c) {
      const orla_lv2::ControlPort& port = p.controls[c];
      if (std::strlen(port.symbol) != size_t(eq - argv[i]) ||
          std::strncmp(port.symbol, argv[i], size_t(eq - argv[i])) != 0) {
        continue;
      }
      const double v = std::atof(eq + 1);
      values[c] = std::isnan(v)           ? port.defaultValue
                  : v <= port.minimum ? port.minimum
                  : v >= port.maximum ? port.maximum
                                      : int32_t(std::lround(v));
      found = true;
    }
    if (!found) {
      std::fprintf(stderr, "wav_tool: %s is no control of %s\n", argv[i], p.uri);
      return false;
    }
  }
  return true;
}

std::vector<std::string> parameterArgs(const orla_lv2::PluginInfo& p, const std::vector<int32_t>& values) {
  std::vector<std::string> args;
  for (uint32_t i = 0; i < p.fixedCount; ++i) {
    args.push_back(std::to_string(p.fixed[i].parameter) + "=" + std::to_string(p.fixed[i].value));
  }
  for (uint32_t c = 0; c < p.controlCount; ++c) {
    args.push_back(std::to_string(p.controls[c].parameter) + "=" + std::to_string(values[c]));
  }
  return args;
}

int renderAsPlugin(const char* uri, const char* in, const char* out, int argc, char** argv) {
  const orla_lv2::PluginInfo* p = findPlugin(uri);
  std::vector<int32_t> values;
  if (p == nullptr || !controlValues(*p, argc, argv, values)) return 2;
  std::vector<std::string> args = parameterArgs(*p, values);
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(&a[0]);
  return render(in, out, int(p->outputs), int(argp.size()), argp.data());
}

int cliArgs(const char* uri, int argc, char** argv) {
  const orla_lv2::PluginInfo* p = findPlugin(uri);
  std::vector<int32_t> values;
  if (p == nullptr || !controlValues(*p, argc, argv, values)) return 2;
  std::string line = p->inputs == 6 ? "--input 5.1" : "--input stereo";
  bool outputControl = false;
  for (uint32_t c = 0; c < p->controlCount; ++c) {
    if (p->controls[c].parameter == ORLA_PARAM_OUTPUT_MODE) {
      line += values[c] == 1 ? " --output headphones" : " --output speakers";
      outputControl = true;
    } else {
      line += " --param " + std::to_string(p->controls[c].parameter) + "=" + std::to_string(values[c]);
    }
  }
  if (!outputControl) line += p->outputs == 6 ? " --output 6ch" : " --output speakers";
  std::printf("%s\n", line.c_str());
  return 0;
}

int compare(const char* pathA, const char* pathB, double tolerance) {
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
  return worst <= tolerance ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "gen") == 0) {
    const bool side = argc >= 7 && std::strcmp(argv[6], "side") == 0;
    return generate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), side);
  }
  if (argc >= 5 && std::strcmp(argv[1], "render") == 0) {
    return render(argv[2], argv[3], std::atoi(argv[4]), argc - 5, argv + 5);
  }
  if (argc >= 5 && std::strcmp(argv[1], "plugin") == 0) {
    return renderAsPlugin(argv[2], argv[3], argv[4], argc - 5, argv + 5);
  }
  if (argc >= 3 && std::strcmp(argv[1], "cli-args") == 0) return cliArgs(argv[2], argc - 3, argv + 3);
  if (argc == 5 && std::strcmp(argv[1], "compare") == 0) {
    return compare(argv[2], argv[3], std::atof(argv[4]));
  }
  std::fprintf(stderr,
               "usage: wav_tool gen OUT CHANNELS RATE FRAMES [side]\n"
               "       wav_tool render IN OUT OUT_CHANNELS [ID=VALUE]...\n"
               "       wav_tool plugin URI IN OUT [SYMBOL=VALUE]...\n"
               "       wav_tool cli-args URI [SYMBOL=VALUE]...\n"
               "       wav_tool compare A B TOLERANCE\n");
  return 2;
}
