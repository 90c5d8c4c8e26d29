// The web page's door into the library: plain C functions over the public interface and the front-end
// support library, exported from the WebAssembly module. Every pointer is an offset into the module's
// memory; the page's script (orla-core.js) owns the calls. Nothing here allocates except the create and
// alloc functions, so the audio thread only calls process, fold and limit between them.
#include <orla/channel_fold.h>
#include <orla/correction.h>
#include <orla/demo_signal.h>
#include <orla/orla.h>
#include <orla/parameters.h>
#include <orla/presets.h>
#include <orla/safety_limiter.h>
#include <orla/sample_rates.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#define ORLA_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

void appendString(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text ? text : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += *p;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += *p;
    }
  }
  out += '"';
}

void appendNumber(std::string& out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  out += text;
}

std::string parameterTableJson() {
  std::string out = "{\"renderings\":{\"stereoPath\":";
  appendNumber(out, orla::kStereoPath);
  out += ",\"surroundToStereo\":";
  appendNumber(out, orla::kSurroundToStereo);
  out += ",\"surroundToSix\":";
  appendNumber(out, orla::kSurroundToSix);
  out += "},\"parameters\":[";
  for (const orla::ParameterInfo& p : orla::kParameters) {
    if (p.id != 0) out += ',';
    out += "{\"id\":";
    appendNumber(out, p.id);
    out += ",\"name\":";
    appendString(out, p.name);
    out += ",\"symbol\":";
    appendString(out, p.symbol);
    out += ",\"displayName\":";
    appendString(out, p.displayName);
    out += ",\"kind\":";
    appendString(out, orla::kindName(p.kind));
    out += ",\"unit\":";
    appendString(out, p.unit);
    out += ",\"minimum\":";
    appendNumber(out, p.minimum);
    out += ",\"maximum\":";
    appendNumber(out, p.maximum);
    out += ",\"choices\":[";
    for (uint32_t i = 0; i < p.choiceCount; ++i) {
      if (i) out += ',';
      out += "{\"value\":";
      appendNumber(out, p.choices[i].value);
      out += ",\"token\":";
      appendString(out, p.choices[i].token);
      out += ",\"label\":";
      appendString(out, p.choices[i].label);
      out += '}';
    }
    out += "],\"builtInDefault\":";
    appendNumber(out, p.builtInDefault);
    out += ",\"readBackDefault\":";
    appendNumber(out, p.readBackDefault);
    out += ",\"defaultIsHostValue\":";
    out += orla::defaultIsHostValue(p) ? "true" : "false";
    out += ",\"actsIn\":";
    appendNumber(out, p.actsIn);
    out += ",\"description\":";
    appendString(out, p.description);
    out += '}';
  }
  out += "],\"presets\":[";
  for (uint32_t i = 0; i < orla::presetCount(); ++i) {
    const orla::Preset& preset = orla::presetTable()[i];
    if (i) out += ',';
    out += "{\"name\":";
    appendString(out, preset.name);
    out += ",\"displayName\":";
    appendString(out, preset.displayName);
    out += ",\"reason\":";
    appendString(out, preset.reason);
    out += ",\"values\":[";
    for (uint32_t k = 0; k < preset.valueCount; ++k) {
      if (k) out += ',';
      out += '[';
      appendNumber(out, preset.values[k].parameter);
      out += ',';
      appendNumber(out, preset.values[k].value);
      out += ']';
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// A headphone correction as the page holds it: the file's settings, and once designed, its coefficients at
// the render's rate and a state for its channels. error holds the support library's message
// ("FILE:LINE: what was expected") when the text or the design was refused; info the figures the page shows.
struct Correction {
  std::optional<orla::support::CorrectionSettings> settings;
  std::optional<orla::support::CorrectionCoefficients> coefficients;
  orla::support::CorrectionState state;
  std::string error;
  std::string info;
};

std::string correctionInfo(const Correction& c) {
  std::string out = "{\"error\":";
  appendString(out, c.error.c_str());
  if (c.settings) {
    size_t on = 0;
    for (const orla::support::CorrectionFilter& f : c.settings->filters) on += f.on ? 1 : 0;
    out += ",\"filters\":";
    appendNumber(out, static_cast<double>(c.settings->filters.size()));
    out += ",\"on\":";
    appendNumber(out, static_cast<double>(on));
    out += ",\"preampDb\":";
    appendNumber(out, c.settings->preampDb);
  }
  if (c.coefficients) {
    out += ",\"sampleRate\":";
    appendNumber(out, c.coefficients->sampleRate);
    out += ",\"sections\":";
    appendNumber(out, static_cast<double>(c.coefficients->sections.size()));
    out += ",\"designedPreampDb\":";
    appendNumber(out, 20.0 * std::log10(c.coefficients->preamp));
    out += ",\"leftOut\":[";
    for (size_t i = 0; i < c.coefficients->leftOut.size(); ++i) {
      if (i) out += ',';
      appendString(out, c.coefficients->leftOut[i].c_str());
    }
    out += ']';
  }
  out += '}';
  return out;
}

struct SafetyLimiter {
  orla::SafetyLimiterCoefficients coefficients;
  orla::SafetyLimiterState state;
};

}  // namespace

// ---- memory ------------------------------------------------------------------------------------------

ORLA_WEB_EXPORT void* orla_alloc(uint32_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
ORLA_WEB_EXPORT void orla_free(void* p) { std::free(p); }

// ---- the technology object ---------------------------------------------------------------------------

ORLA_WEB_EXPORT IZelTechWrapper* orla_create() { return ZelCreateTechInstance(); }
ORLA_WEB_EXPORT void orla_destroy(IZelTechWrapper* object) {
  if (object) ZelDestroyTechInstance(object);
}
ORLA_WEB_EXPORT int orla_configure(IZelTechWrapper* object, uint32_t rate, uint32_t inputs, uint32_t outputs,
                                   int enableAllBlocks) {
  return object->Configure(rate, inputs, outputs, enableAllBlocks != 0) ? 1 : 0;
}
ORLA_WEB_EXPORT int orla_set_parameter(IZelTechWrapper* object, uint32_t id, int32_t value) {
  return object->SetParameter(id, value) ? 1 : 0;
}
/// 1 and *value set, or 0 for an unknown id.
ORLA_WEB_EXPORT int orla_get_parameter(IZelTechWrapper* object, uint32_t id, int32_t* value) {
  return object->GetParameter(id, value) ? 1 : 0;
}
ORLA_WEB_EXPORT int orla_process(IZelTechWrapper* object, const float* input, uint32_t frames, float* output) {
  return object->Process(input, frames, output) ? 1 : 0;
}

// ---- support library ---------------------------------------------------------------------------------

/// Eight-channel frames in WAV order (FL FR FC LFE BL BR SL SR) to 5.1 frames; out may be in.
ORLA_WEB_EXPORT void orla_fold_seven_one(const float* in, float* out, uint32_t frames) {
  orla::foldSevenOneToFiveOne(in, out, frames);
}

/// A safety limiter for a ceiling in dBFS at a rate, or null when either is out of range.
ORLA_WEB_EXPORT SafetyLimiter* orla_limiter_create(double ceilingDbfs, double sampleRate) {
  orla::SafetyLimiterSettings settings;
  settings.ceilingDbfs = ceilingDbfs;
  orla::SafetyLimiterCoefficients coefficients;
  if (!orla::designSafetyLimiter(settings, sampleRate, coefficients)) return nullptr;
  SafetyLimiter* limiter = new (std::nothrow) SafetyLimiter;
  if (limiter) limiter->coefficients = coefficients;
  return limiter;
}
ORLA_WEB_EXPORT void orla_limiter_destroy(SafetyLimiter* limiter) { delete limiter; }
ORLA_WEB_EXPORT void orla_limiter_reset(SafetyLimiter* limiter) { orla::resetSafetyLimiter(limiter->state); }
ORLA_WEB_EXPORT void orla_limiter_run(SafetyLimiter* limiter, float* frames, uint32_t count, uint32_t channels) {
  orla::runSafetyLimiter(limiter->coefficients, limiter->state, frames, count, channels);
}
/// The limiter's current gain as a factor (1 when it is not acting).
ORLA_WEB_EXPORT double orla_limiter_gain(const SafetyLimiter* limiter) { return limiter->state.gain; }

/// A headphone correction read from text (bytes long, not NUL-terminated) of the file named source, or
/// null when out of memory. A malformed text gives a correction whose info names the error.
ORLA_WEB_EXPORT Correction* orla_correction_create(const char* text, uint32_t bytes, const char* source) {
  Correction* c = new (std::nothrow) Correction;
  if (!c) return nullptr;
  try {
    c->settings = orla::support::parseCorrection(std::string_view(text, bytes), source ? source : "");
  } catch (const std::exception& e) {
    c->error = e.what();
  }
  return c;
}
ORLA_WEB_EXPORT void orla_correction_destroy(Correction* c) { delete c; }
/// Designs the correction at a rate and starts a state for channels from rest: 1, or 0 with the error in
/// the info (a high-pass at or above half the rate, a rate out of range). Allocates: not on the audio path.
ORLA_WEB_EXPORT int orla_correction_design(Correction* c, double sampleRate, uint32_t channels) {
  if (!c->settings) return 0;
  try {
    c->coefficients = orla::support::designCorrection(*c->settings, sampleRate);
    orla::support::resetCorrection(*c->coefficients, channels, c->state);
    c->error.clear();
    return 1;
  } catch (const std::exception& e) {
    c->coefficients.reset();
    c->error = e.what();
    return 0;
  }
}
/// The correction's figures as JSON (valid until the next call on it): {error, filters, on, preampDb, and
/// once designed sampleRate, sections, designedPreampDb, leftOut}.
ORLA_WEB_EXPORT const char* orla_correction_info(Correction* c) {
  c->info = correctionInfo(*c);
  return c->info.c_str();
}
/// Runs a designed correction over count interleaved frames in place: 1, or 0 when the output would not
/// have been finite (the call's frames are then silent and the state starts again from rest).
ORLA_WEB_EXPORT int orla_correction_run(Correction* c, float* frames, uint32_t count) {
  return orla::support::runCorrection(*c->coefficients, c->state, frames, count) ? 1 : 0;
}
ORLA_WEB_EXPORT void orla_correction_reset(Correction* c) {
  std::fill(c->state.words.begin(), c->state.words.end(), 0.0);
}

/// The frames by which the library's output lags its input at a rate (0 from 25.6 kHz up).
ORLA_WEB_EXPORT uint32_t orla_latency_frames(uint32_t sampleRate) { return orla::latencyFrames(sampleRate); }

/// The demo signal at a rate; frames of six channels in the library's order.
ORLA_WEB_EXPORT orla::DemoSignal* orla_demo_create(uint32_t sampleRate) {
  return new (std::nothrow) orla::DemoSignal(sampleRate);
}
ORLA_WEB_EXPORT void orla_demo_destroy(orla::DemoSignal* demo) { delete demo; }
ORLA_WEB_EXPORT uint32_t orla_demo_frames(const orla::DemoSignal* demo) {
  return static_cast<uint32_t>(demo->frames());
}
ORLA_WEB_EXPORT uint32_t orla_demo_read(orla::DemoSignal* demo, float* out, uint32_t count) {
  return static_cast<uint32_t>(demo->read(out, count));
}

/// The parameter table and the presets as one JSON text (NUL-terminated, valid for the module's life).
ORLA_WEB_EXPORT const char* orla_parameter_table() {
  static const std::string text = parameterTableJson();
  return text.c_str();
}
