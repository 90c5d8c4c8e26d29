// Designed coefficient sets, native against Windows: what Configure designs at a table of rates (the
// tables and the resamplers), written as raw floats. Built natively and for Windows from this one source;
// the Windows run compares its sets with the native build's file bit for bit, since a designed rate must
// render alike on both.
//
//   orla_design_dump OUTPUT_FILE [REFERENCE_FILE]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/sample_rate.h"

namespace {

const uint32_t kRates[] = {1,      2,      50,     1000,    4000,     8000,        11025,      12000,  16000,
                           22050,  24000,  25599,  57601,   64000,    88200,       96000,      176400, 192000,
                           352800, 384000, 768000, 1000000, 16000000, 2147483648u, 4294967295u};

std::vector<unsigned char> designAll() {
  std::vector<unsigned char> bytes;
  for (uint32_t rate : kRates) {
    orla::RateBlock d;
    std::memset(&d, 0, sizeof d);  // padding, if any, compares equal too
    orla::planSampleRate(rate, d);
    const auto* p = reinterpret_cast<const unsigned char*>(&d);
    bytes.insert(bytes.end(), p, p + sizeof d);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE [REFERENCE_FILE]\n", argv[0]);
    return 2;
  }
  const std::vector<unsigned char> bytes = designAll();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc < 3) return 0;

  std::FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<unsigned char> reference(bytes.size() + 1);
  const size_t got = std::fread(reference.data(), 1, reference.size(), in);
  std::fclose(in);
  if (got != bytes.size()) {
    std::fprintf(stderr, "reference holds %zu bytes, expected %zu\n", got, bytes.size());
    return 1;
  }
  const size_t perRate = sizeof(orla::RateBlock);
  int mismatches = 0;
  for (size_t i = 0; i < bytes.size(); i += sizeof(float)) {
    if (std::memcmp(&bytes[i], &reference[i], sizeof(float)) != 0) {
      if (mismatches < 10) {
        float a, b;
        std::memcpy(&a, &bytes[i], sizeof a);
        std::memcpy(&b, &reference[i], sizeof b);
        std::fprintf(stderr, "rate %u, float %zu: %.9g here, %.9g native\n", kRates[i / perRate],
                     (i % perRate) / sizeof(float), a, b);
      }
      ++mismatches;
    }
  }
  if (mismatches != 0) {
    std::fprintf(stderr, "%d of %zu designed coefficients differ from the native build\n", mismatches,
                 bytes.size() / sizeof(float));
    return 1;
  }
  std::printf("%zu designed coefficients at %zu rates match the native build\n", bytes.size() / sizeof(float),
              sizeof kRates / sizeof kRates[0]);
  return 0;
}
