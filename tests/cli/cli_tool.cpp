// Helper of the command-line tests, a second host of the public interface.
//   cli_tool gen PATH key=value...   writes a test signal: channels=N rate=R frames=F format=wav|wavex|flac|
//                                    aiff|ogg|opus|caf|au|w64|rf64 subtype=float|pcm16|pcm24
//                                    map=L,R,C,LFE,BL,BR,SL,SR,M silent=1 seed=S order=2,0,1,... (file
//                                    channel k carries the content of channel order[k] of the plain
//                                    signal) poison=nan|inf|big at=F (frame F of every channel holds NaN,
//                                    infinity or 1e30)
//   cli_tool info PATH               prints "channels rate frames"
//   cli_tool energy PATH             prints the energy (sum of squares) of every channel
//   cli_tool peak PATH               prints the largest finite magnitude and the number of non-finite
//                                    samples, reading every frame
//   cli_tool nonfinite IN outputs=N ID=VALUE...
//                                    renders IN through the library as reference does and prints the number
//                                    of non-finite output samples
//   cli_tool defaults                prints every parameter value read back from a fresh object
//   cli_tool reference IN OUT outputs=N ID=VALUE...
//                                    renders IN (channels in file order) through the library with the same
//                                    calls as the command, Configure(rate, channels, N, true), then the
//                                    parameters in the order given, Process in 4096-frame chunks, and
//                                    compares every sample with OUT bit for bit. Exit 0 when equal.
//                                    order=2,0,1,... feeds library channel k from file channel order[k].
//                                    fold=1: IN is 7.1, folded to 5.1 here (Ls = BL k + SL k, Rs = BR k +
//                                    SR k, k = 1/sqrt(2) in single precision); order= then names the file
//                                    channels of FL FR FC LFE BL BR SL SR.
#include <orla/orla.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Splits each argument at its first '=', so a value may itself hold '=' signs. Arguments without
// one are skipped, and when a key is repeated the last value wins. Parsing starts at index first,
// past the command word and the path.
std::map<std::string, std::string> keyValues(int argc, char** argv, int first) {
  std::map<std::string, std::string> kv;
  for (int i = first; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq) kv[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
  }
  return kv;
}

// Turns one position name from a map= list into libsndfile's channel code. An unknown name ends
// the whole process with status 3, so callers need not check the result.
int mapCode(const std::string& name) {
  static const std::map<std::string, int> codes = {
      {"L", SF_CHANNEL_MAP_LEFT},        {"R", SF_CHANNEL_MAP_RIGHT},         {"C", SF_CHANNEL_MAP_CENTER},
      {"FL", SF_CHANNEL_MAP_FRONT_LEFT}, {"FR", SF_CHANNEL_MAP_FRONT_RIGHT},  {"FC", SF_CHANNEL_MAP_FRONT_CENTER},
      {"LFE", SF_CHANNEL_MAP_LFE},       {"BL", SF_CHANNEL_MAP_REAR_LEFT},    {"BR", SF_CHANNEL_MAP_REAR_RIGHT},
      {"SL", SF_CHANNEL_MAP_SIDE_LEFT},  {"SR", SF_CHANNEL_MAP_SIDE_RIGHT},   {"BC", SF_CHANNEL_MAP_REAR_CENTER},
      {"M", SF_CHANNEL_MAP_MONO},        {"TC", SF_CHANNEL_MAP_TOP_CENTER}};
  auto it = codes.find(name);
  if (it == codes.end()) {
    std::fprintf(stderr, "cli_tool: unknown channel position %s\n", name.c_str());
    std::exit(3);
  }
  return it->second;
}

int gen(const std::string& path, std::map<std::string, std::string> kv) {
  const int channels = std::atoi(kv.count("channels") ? kv["channels"].c_str() : "2");
  const int rate = std::atoi(kv.count("rate") ? kv["rate"].c_str() : "48000");
  const long long frames = std::atoll(kv.count("frames") ? kv["frames"].c_str() : "4800");
  const std::string format = kv.count("format") ? kv["format"] : "wav";
  const std::string subtype = kv.count("subtype") ? kv["subtype"] : (format == "flac" ? "pcm24" : "float");
  const bool silent = kv.count("silent") && kv["silent"] == "1";
  uint32_t seed = static_cast<uint32_t>(std::strtoul(kv.count("seed") ? kv["seed"].c_str() : "1", nullptr, 10));
  std::vector<int> order(channels);
  for (int c = 0; c < channels; ++c) order[c] = c;
  if (kv.count("order")) {
    const std::string& s = kv["order"];
    for (size_t c = 0, pos = 0; c < order.size() && pos < s.size(); ++c) {
      order[c] = std::atoi(s.c_str() + pos);
      pos = s.find(',', pos);
      if (pos == std::string::npos) break;
      ++pos;
    }
  }

  const std::map<std::string, int> majors = {{"wav", SF_FORMAT_WAV},   {"wavex", SF_FORMAT_WAVEX},
                                             {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF},
                                             {"ogg", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG},
                                             {"caf", SF_FORMAT_CAF},   {"au", SF_FORMAT_AU},
                                             {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}};
  const std::map<std::string, int> subs = {{"float", SF_FORMAT_FLOAT},
                                           {"pcm16", SF_FORMAT_PCM_16},
                                           {"pcm24", SF_FORMAT_PCM_24},
                                           {"vorbis", SF_FORMAT_VORBIS}};
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = majors.at(format) |
                (format == "ogg" ? SF_FORMAT_VORBIS : format == "opus" ? SF_FORMAT_OPUS : subs.at(subtype));
  const std::string poison = kv.count("poison") ? kv["poison"] : "";
  const long long poisonAt = kv.count("at") ? std::atoll(kv["at"].c_str()) : -1;
  const float poisonValue = poison == "nan" ? NAN : poison == "inf" ? INFINITY : poison == "impulse" ? 1.0f : 1e30f;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "cli_tool: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 3;
  }
  if (kv.count("map")) {
    std::vector<int> map;
    std::string s = kv["map"];
    size_t start = 0;
    while (start <= s.size()) {
      const size_t comma = s.find(',', start);
      map.push_back(mapCode(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) !=
        SF_TRUE) {
      std::fprintf(stderr, "cli_tool: %s cannot carry a channel map\n", path.c_str());
      return 3;
    }
  }
  // Every channel: its own tone plus its own noise, at a level that keeps the output in range.
  std::vector<float> buf(static_cast<size_t>(4096) * channels);
  long long done = 0;
  while (done < frames) {
    const long long n = std::min<long long>(4096, frames - done);
    std::vector<float> frame(channels);
    for (long long i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const double t = static_cast<double>(done + i) / rate;
        const double noise = static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
        frame[c] = silent ? 0.0f
                          : static_cast<float>(0.25 * std::sin(2.0 * M_PI * (110.0 * (c + 1)) * t) + 0.1 * noise);
      }
      for (int k = 0; k < channels; ++k) buf[i * channels + k] = frame[order[k]];
      if (!poison.empty() && done + i == poisonAt)
        for (int k = 0; k < channels; ++k) buf[i * channels + k] = poisonValue;
    }
    sf_writef_float(f, buf.data(), n);
    done += n;
  }
  sf_close(f);
  return 0;
}

int info(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "cli_tool: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 3;
  }
  std::printf("%d %d %lld\n", info.channels, info.samplerate, static_cast<long long>(info.frames));
  sf_close(f);
  return 0;
}

int energy(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "cli_tool: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 3;
  }
  std::vector<float> buf(static_cast<size_t>(4096) * info.channels);
  std::vector<double> sum(info.channels, 0.0);
  sf_count_t n;
  // The read returns frames, not samples, hence the multiplication by the channel count; 0 marks
  // the end. The samples are interleaved, so i % channels picks the channel. Squares are summed in
  // double to keep small contributions in a long file.
  while ((n = sf_readf_float(f, buf.data(), 4096)) > 0)
    for (sf_count_t i = 0; i < n * info.channels; ++i) sum[i % info.channels] += double(buf[i]) * buf[i];
  for (int c = 0; c < info.channels; ++c) std::printf("%.6g%c", sum[c], c + 1 == info.channels ? '\n' : ' ');
  sf_close(f);
  return 0;
}

int peak(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "cli_tool: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 3;
  }
  std::vector<float> buf(static_cast<size_t>(4096) * info.channels);
  double largest = 0.0;
  long long nonFinite = 0;
  sf_count_t n;
  while ((n = sf_readf_float(f, buf.data(), 4096)) > 0)
    for (sf_count_t i = 0; i < n * info.channels; ++i) {
      // Non-finite samples are kept out of the maximum, because a single infinity would otherwise
      // hide the largest finite value.
      if (!std::isfinite(buf[i]))
        ++nonFinite;
      else
        largest = std::max(largest, std::fabs(static_cast<double>(buf[i])));
    }
  // Nine significant digits are enough to identify a float value exactly.
  std::printf("%.9g %lld\n", largest, nonFinite);
  sf_close(f);
  return 0;
}

int defaults() {
  IZelTechWrapper* tech = ZelCreateTechInstance();
  for (uint32_t id = 0; id < ORLA_PARAM_COUNT; ++id) {
    int32_t v = 0;
    if (!tech->GetParameter(id, &v)) return 1;
    std::printf("%d%c", v, id + 1 == ORLA_PARAM_COUNT ? '\n' : ' ');
  }
  ZelDestroyTechInstance(tech);
  return 0;
}

// outPath empty: no comparison, prints the number of non-finite output samples instead.
int reference(const std::string& inPath, const std::string& outPath, int argc, char** argv) {
  const bool countOnly = outPath.empty();
  SF_INFO inInfo{}, outInfo{};
  SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &inInfo);
  SNDFILE* out = countOnly ? nullptr : sf_open(outPath.c_str(), SFM_READ, &outInfo);
  if (!in || (!countOnly && !out)) {
    std::fprintf(stderr, "cli_tool: cannot read %s or %s\n", inPath.c_str(), outPath.c_str());
    return 3;
  }
  int outputs = 2;
  bool fold = false;
  // latency=N: the library's output is taken from frame N on, after the input and N frames of silence
  // (the command's alignment); with keep=1 as it comes, N frames longer than the input.
  long long latency = 0;
  bool keep = false;
  IZelTechWrapper* tech = ZelCreateTechInstance();
  std::vector<std::pair<uint32_t, int32_t>> params;
  std::vector<int> order(inInfo.channels);
  for (int c = 0; c < inInfo.channels; ++c) order[c] = c;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "outputs=", 8) == 0) {
      outputs = std::atoi(argv[i] + 8);
      continue;
    }
    if (std::strcmp(argv[i], "fold=1") == 0) {
      fold = true;
      continue;
    }
    if (std::strncmp(argv[i], "latency=", 8) == 0) {
      latency = std::atoll(argv[i] + 8);
      continue;
    }
    if (std::strcmp(argv[i], "keep=1") == 0) {
      keep = true;
      continue;
    }
    if (std::strncmp(argv[i], "order=", 6) == 0) {
      const char* p = argv[i] + 6;
      for (int c = 0; c < inInfo.channels && *p; ++c) {
        order[c] = std::atoi(p);
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
      }
      continue;
    }
    unsigned id = 0;
    int value = 0;
    if (std::sscanf(argv[i], "%u=%d", &id, &value) == 2) params.emplace_back(id, value);
  }
  if (!countOnly &&
      (outInfo.channels != outputs || outInfo.frames != inInfo.frames + (keep ? latency : 0) ||
       outInfo.samplerate != inInfo.samplerate)) {
    std::fprintf(stderr, "cli_tool: %s has %d channels, %lld frames at %d Hz; expected %d, %lld at %d\n",
                 outPath.c_str(), outInfo.channels, static_cast<long long>(outInfo.frames), outInfo.samplerate,
                 outputs, static_cast<long long>(inInfo.frames + (keep ? latency : 0)), inInfo.samplerate);
    return 1;
  }
  if (fold && inInfo.channels != 8) {
    std::fprintf(stderr, "cli_tool: fold=1 needs 8 channels, %s has %d\n", inPath.c_str(), inInfo.channels);
    return 1;
  }
  const int libraryChannels = fold ? 6 : inInfo.channels;
  if (!tech->Configure(static_cast<uint32_t>(inInfo.samplerate), static_cast<uint32_t>(libraryChannels),
                       static_cast<uint32_t>(outputs), true)) {
    std::fprintf(stderr, "cli_tool: Configure refused\n");
    return 1;
  }
  for (const auto& [id, value] : params)
    if (!tech->SetParameter(id, value)) {
      std::fprintf(stderr, "cli_tool: SetParameter(%u, %d) refused\n", id, value);
      return 1;
    }
  const long long chunk = 4096;
  std::vector<float> ib(static_cast<size_t>(chunk) * inInfo.channels), fileFrames(ib.size());
  std::vector<float> ob(static_cast<size_t>(chunk) * outputs), got(ob.size());
  long long frame = 0, mismatches = 0, nonFinite = 0;
  // With a latency and no keep=1, the first `latency` frames the library gives are not in the file: the
  // file's frame f is the library's frame f + shift.
  const long long shift = keep ? 0 : latency;
  long long flushed = -1;  // the silent frames after the input, once it has ended
  for (;;) {
    sf_count_t n = sf_readf_float(in, fileFrames.data(), chunk);
    if (n <= 0) {
      if (latency == 0 || flushed >= 0) break;
      n = static_cast<sf_count_t>(latency);
      flushed = latency;
      std::fill(fileFrames.begin(), fileFrames.end(), 0.0f);
    }
    for (sf_count_t i = 0; i < n; ++i) {
      const float* f = &fileFrames[i * inInfo.channels];
      if (fold) {
        const float k = 0.70710678f;
        float* o = &ib[i * 6];
        o[0] = f[order[0]];
        o[1] = f[order[1]];
        o[2] = f[order[2]];
        o[3] = f[order[3]];
        const float bl = f[order[4]] * k, br = f[order[5]] * k, sl = f[order[6]] * k, sr = f[order[7]] * k;
        o[4] = bl + sl;
        o[5] = br + sr;
        continue;
      }
      for (int c = 0; c < inInfo.channels; ++c) ib[i * inInfo.channels + c] = f[order[c]];
    }
    if (!tech->Process(ib.data(), static_cast<uint32_t>(n), ob.data())) {
      std::fprintf(stderr, "cli_tool: Process failed\n");
      return 1;
    }
    for (long long i = 0; i < n * outputs; ++i) nonFinite += !std::isfinite(ob[i]);
    if (countOnly) {
      frame += n;
      continue;
    }
    const long long skip = frame < shift ? std::min<long long>(shift - frame, n) : 0;
    if (skip > 0) std::memmove(ob.data(), ob.data() + skip * outputs, sizeof(float) * size_t(n - skip) * outputs);
    frame += skip;
    n -= skip;
    frame += n;
    if (n == 0) continue;
    if (sf_readf_float(out, got.data(), n) != n) {
      std::fprintf(stderr, "cli_tool: %s is short\n", outPath.c_str());
      return 1;
    }
    for (long long i = 0; i < n * outputs; ++i)
      if (std::memcmp(&ob[i], &got[i], sizeof(float)) != 0 && mismatches++ == 0)
        std::fprintf(stderr, "cli_tool: first difference at frame %lld channel %lld: library %.9g, file %.9g\n",
                     frame - n + i / outputs, i % outputs, ob[i], got[i]);
  }
  ZelDestroyTechInstance(tech);
  if (out && sf_readf_float(out, got.data(), 1) != 0) {
    std::fprintf(stderr, "cli_tool: %s is longer than the library's output\n", outPath.c_str());
    return 1;
  }
  sf_close(in);
  if (out) sf_close(out);
  if (countOnly) {
    std::printf("%lld\n", nonFinite);
    return 0;
  }
  if (mismatches) {
    std::fprintf(stderr, "cli_tool: %lld samples differ\n", mismatches);
    return 1;
  }
  return 0;
}

}  // namespace

// Besides the results of the commands, status 2 means an unknown command or a wrong number of
// arguments, while 3 stands for a file that could not be opened.
int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "gen") == 0) return gen(argv[2], keyValues(argc, argv, 3));
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "energy") == 0) return energy(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "peak") == 0) return peak(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "defaults") == 0) return defaults();
  // There is no OUT argument here, so the options start at argv[3] instead of argv[4].
  if (argc >= 3 && std::strcmp(argv[1], "nonfinite") == 0) return reference(argv[2], "", argc - 3, argv + 3);
  if (argc >= 4 && std::strcmp(argv[1], "reference") == 0) return reference(argv[2], argv[3], argc - 4, argv + 4);
  std::fprintf(stderr, "usage: cli_tool gen|info|energy|peak|defaults|reference|nonfinite ...\n");
  return 2;
}
