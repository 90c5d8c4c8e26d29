// The compiled part of the Python package: one technology object per Virtualizer, the parameter table,
// and the response analysis, over the public header, the shared library and the front-end support library.
// The Python layer (orla/__init__.py) turns these into the package's API; rendering and measuring run
// with the interpreter lock released.
#include <orla/correction.h>
#include <orla/orla.h>
#include <orla/parameters.h>
#include <orla/response.h>
#include <orla/sample_rates.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>


namespace py = pybind11;

namespace {

constexpr size_t kChunkFrames = 1u << 20;  // a multiple of the library's 16-frame block

// A contiguous copy that could not be made: numpy's own error is cleared by the conversion, so the
// memory error is raised here.
[[noreturn]] void noCopy(const py::array& x) {
  PyErr_Format(PyExc_MemoryError, "no memory for a contiguous float32 copy of the %zd x %zd samples",
               static_cast<Py_ssize_t>(x.shape(0)), static_cast<Py_ssize_t>(x.ndim() > 1 ? x.shape(1) : 1));
  throw py::error_already_set();
}

std::string refusedConfiguration(uint32_t rate, uint32_t inputs, uint32_t outputs) {
  return "the library refused " + std::to_string(inputs) + " input and " + std::to_string(outputs) +
         " output channels at " + std::to_string(rate) + " Hz (it takes 2, 4 or 6 inputs and 2 or more outputs)";
}

class Object {
 public:
  Object(uint32_t rate, uint32_t inputs, uint32_t outputs, bool enableAll)
      : object_(ZelCreateTechInstance()), rate_(rate), inputs_(inputs), outputs_(outputs) {
    if (!object_) throw std::runtime_error("the library could not create a technology object");
    if (!object_->Configure(rate, inputs, outputs, enableAll)) {
      ZelDestroyTechInstance(object_);
      throw py::value_error(refusedConfiguration(rate, inputs, outputs));
    }
  }
  ~Object() { ZelDestroyTechInstance(object_); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint32_t rate() const { return rate_; }
  uint32_t inputs() const { return inputs_; }
  uint32_t outputs() const { return outputs_; }

  bool set(uint32_t id, int32_t value) { return object_->SetParameter(id, value); }
  int32_t get(uint32_t id) const {
    int32_t value = 0;
    bool known;
    {
      py::gil_scoped_release unlocked;  // the object's lock may be held by a render on another thread
      known = object_->GetParameter(id, &value);
    }
    if (!known)
      throw py::value_error("the library has no parameter " + std::to_string(id) + " (ids 0 to " +
                            std::to_string(ORLA_PARAM_COUNT - 1) + ")");
    return value;
  }
  void setDeferred(bool deferred) { object_->SetDeferredMode(deferred); }
  void applyDeferred() { object_->ApplyDeferred(); }
  py::bytes technologyId() const {
    return py::bytes(static_cast<const char*>(object_->GetTechnologyId()), 16);
  }

  // (frames, inputs) float32 in, (frames, outputs) float32 out.
  py::array_t<float> process(const py::array& x) {
    if (!x.dtype().is(py::dtype::of<float>()))
      throw py::type_error("expected float32 samples, got " + std::string(py::str(x.dtype())) +
                           " (convert with x.astype(numpy.float32))");
    if (x.ndim() != 2)
      throw py::value_error("expected a (frames, channels) array, got " + std::to_string(x.ndim()) +
                            " dimension(s)");
    if (static_cast<size_t>(x.shape(1)) != inputs_)
      throw py::value_error("expected " + std::to_string(inputs_) + " input channels, got " +
                            std::to_string(x.shape(1)));
    const auto in = py::array_t<float, py::array::c_style>::ensure(x);
    if (!in) noCopy(x);
    const size_t frames = static_cast<size_t>(x.shape(0));
    py::array_t<float> out({frames, static_cast<size_t>(outputs_)});
    const float* src = in.data();
    float* dst = out.mutable_data();
    bool ok = true;
    {
      py::gil_scoped_release unlocked;
      for (size_t done = 0; ok && done < frames;) {
        const size_t n = std::min(kChunkFrames, frames - done);
        ok = object_->Process(src + done * inputs_, static_cast<uint32_t>(n), dst + done * outputs_);
        done += n;
      }
    }
    if (!ok) throw std::runtime_error("the library refused to process");
    return out;
  }

 private:
  IZelTechWrapper* object_;
  uint32_t rate_, inputs_, outputs_;
};

// The shared parameter table as plain rows for the Python layer.
py::list parameterTable() {
  py::list rows;
  for (const orla::ParameterInfo& p : orla::kParameters) {
    py::list choices;
    for (uint32_t k = 0; k < p.choiceCount; ++k)
      choices.append(py::make_tuple(p.choices[k].value, p.choices[k].token, p.choices[k].label));
    py::list renderings;
    if (p.actsIn & orla::kStereoPath) renderings.append("stereo path");
    if (p.actsIn & orla::kSurroundToStereo) renderings.append("surround to stereo");
    if (p.actsIn & orla::kSurroundToSix) renderings.append("surround to six channels");
    py::dict row;
    row["id"] = p.id;
    row["name"] = p.name;
    row["symbol"] = p.symbol;
    row["display_name"] = p.displayName;
    row["kind"] = orla::kindName(p.kind);
    row["unit"] = p.unit;
    row["minimum"] = p.minimum;
    row["maximum"] = p.maximum;
    row["choices"] = choices;
    row["default"] = p.builtInDefault;
    row["read_back_default"] = p.readBackDefault;
    row["acts_in"] = renderings;
    row["description"] = p.description;
    rows.append(row);
  }
  return rows;
}

// A user's text as the parameter's host value, as every front end reads it; None when it is not one.
py::object parseValue(uint32_t id, const std::string& text) {
  const orla::ParameterInfo* p = orla::findParameter(id);
  int32_t value = 0;
  if (p == nullptr || !orla::parseHostValue(*p, text, value)) return py::none();
  return py::int_(value);
}

// Impulse responses (inputs, outputs, frames) and complex responses (inputs, outputs, frequencies).
py::tuple measure(uint32_t rate, uint32_t inputs, uint32_t outputs,
                  const std::vector<std::pair<uint32_t, int32_t>>& parameters, double amplitude,
                  std::vector<double> frequencies) {
  orla::support::ResponseSetup setup;
  setup.sampleRate = rate;
  setup.inputChannels = inputs;
  setup.outputChannels = outputs;
  setup.parameters = parameters;
  setup.amplitude = amplitude;
  orla::support::ImpulseResponses ir;
  orla::support::FrequencyResponses fr;
  try {
    py::gil_scoped_release unlocked;
    ir = orla::support::measureImpulses(setup);
    if (frequencies.empty()) frequencies = orla::support::defaultFrequencies(rate);
    fr = orla::support::transform(ir, frequencies);
  } catch (const orla::support::ResponseError& e) {
    throw py::value_error(e.what());
  }
  py::array_t<double> impulses({static_cast<size_t>(ir.inputs), static_cast<size_t>(ir.outputs), ir.frames});
  std::copy(ir.samples.begin(), ir.samples.end(), impulses.mutable_data());
  py::array_t<double> grid(fr.frequencies.size());
  std::copy(fr.frequencies.begin(), fr.frequencies.end(), grid.mutable_data());
  py::array_t<std::complex<double>> values(
      {static_cast<size_t>(fr.inputs), static_cast<size_t>(fr.outputs), fr.frequencies.size()});
  std::copy(fr.values.begin(), fr.values.end(), values.mutable_data());
  return py::make_tuple(impulses, grid, values);
}

// A headphone correction file's settings, designed and run at whatever rate a render has.
class Correction {
 public:
  static Correction fromFile(const std::string& path) { return Correction(read([&] { return orla::support::readCorrectionFile(path); })); }
  static Correction fromText(const std::string& text, const std::string& name) {
    return Correction(read([&] { return orla::support::parseCorrection(text, name); }));
  }

  std::string source() const { return settings_.source; }
  double preampDb() const { return settings_.preampDb; }
  py::list filters() const {
    py::list rows;
    for (const auto& f : settings_.filters) {
      py::dict row;
      row["line"] = f.line;
      row["text"] = f.text;
      row["on"] = f.on;
      row["frequency"] = f.frequency;
      row["gain_db"] = f.gainDb;
      row["q"] = f.q;
      row["slope"] = f.slope;
      rows.append(row);
    }
    return rows;
  }

  // The combined complex response at each frequency for a sample rate.
  py::array_t<std::complex<double>> response(const std::vector<double>& frequencies, double rate) const {
    const auto c = design(rate);
    py::array_t<std::complex<double>> out(frequencies.size());
    for (size_t i = 0; i < frequencies.size(); ++i) out.mutable_data()[i] = orla::support::correctionResponse(c, frequencies[i]);
    return out;
  }

  // (frames, channels) float32 in, the corrected copy out, each channel from rest.
  py::array_t<float> apply(const py::array& x, double rate) const {
    if (!x.dtype().is(py::dtype::of<float>()) || x.ndim() != 2)
      throw py::type_error("expected a float32 (frames, channels) array");
    const auto in = py::array_t<float, py::array::c_style>::ensure(x);
    if (!in) noCopy(x);
    const auto c = design(rate);
    const size_t frames = static_cast<size_t>(x.shape(0)), channels = static_cast<size_t>(x.shape(1));
    py::array_t<float> out({frames, channels});
    std::copy(in.data(), in.data() + frames * channels, out.mutable_data());
    orla::support::CorrectionState state;
    orla::support::resetCorrection(c, static_cast<uint32_t>(channels), state);
    bool finite = true;
    {
      py::gil_scoped_release unlocked;
      for (size_t done = 0; done < frames; done += kChunkFrames) {
        const size_t n = std::min(kChunkFrames, frames - done);
        finite &= orla::support::runCorrection(c, state, out.mutable_data() + done * channels, n);
      }
    }
    if (!finite)
      throw py::value_error("the correction " + settings_.source +
                            " drives the samples beyond what a float holds (or they were not finite)");
    return out;
  }

 private:
  explicit Correction(orla::support::CorrectionSettings s) : settings_(std::move(s)) {}
  template <typename F>
  static orla::support::CorrectionSettings read(F&& f) {
    try {
      return f();
    } catch (const orla::support::CorrectionError& e) {
      throw py::value_error(e.what());
    }
  }
  orla::support::CorrectionCoefficients design(double rate) const {
    try {
      return orla::support::designCorrection(settings_, rate);
    } catch (const orla::support::CorrectionError& e) {
      throw py::value_error(e.what());
    }
  }
  orla::support::CorrectionSettings settings_;
};

}  // namespace

PYBIND11_MODULE(_orla, m) {
  m.doc() = "compiled part of the orla package; use the orla module itself";
  py::class_<Object>(m, "Object")
      .def(py::init<uint32_t, uint32_t, uint32_t, bool>())
      .def_property_readonly("rate", &Object::rate)
      .def_property_readonly("inputs", &Object::inputs)
      .def_property_readonly("outputs", &Object::outputs)
      // These wait for the object's lock, which a render on another thread may hold.
      .def("set", &Object::set, py::call_guard<py::gil_scoped_release>())
      .def("get", &Object::get)
      .def("set_deferred", &Object::setDeferred, py::call_guard<py::gil_scoped_release>())
      .def("apply_deferred", &Object::applyDeferred, py::call_guard<py::gil_scoped_release>())
      .def("technology_id", &Object::technologyId)
      .def("process", &Object::process);
  py::class_<Correction>(m, "Correction")
      .def_static("from_file", &Correction::fromFile)
      .def_static("from_text", &Correction::fromText)
      .def_property_readonly("source", &Correction::source)
      .def_property_readonly("preamp_db", &Correction::preampDb)
      .def_property_readonly("filters", &Correction::filters)
      .def("response", &Correction::response)
      .def("apply", &Correction::apply);
  m.def("parameter_table", &parameterTable);
  m.def("parse_value", &parseValue);
  m.def("measure", &measure);
  m.def("channel_names", &orla::support::channelNames);
  m.def("latency_frames", &orla::latencyFrames);
}
