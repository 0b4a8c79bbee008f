// The compiled half of the Python module `solvane` (solvane._solvane): one
// hosted effect per object over host/, rendering numpy arrays shaped
// (channels, frames) with the interpreter's lock released, and the
// renderer's impulse analysis. Argument checks raise TypeError or
// ValueError; the library's own failures raise solvane.Error with its one
// line. Each object serialises its own calls; separate objects run in
// parallel threads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "analysis/ImpulseAnalysis.h"
#include "host/Effect.h"
#include "host/Render.h"

namespace py = pybind11;
using namespace solvane::host;

namespace {

constexpr int kBlockFrames = 512;  // as the renderer's default

// Turns Python's tail argument into the renderer's: None becomes 0.0 (no tail), "auto" becomes an
// empty optional (no fixed length), and a number is taken as seconds. Strings are dealt with
// before the numeric cast, so a wrong word gets the message that lists the choices.
std::optional<double> tailOption(const py::object& tail) {
  if (tail.is_none()) return 0.0;
  if (py::isinstance<py::str>(tail)) {
    if (tail.cast<std::string>() == "auto") return std::nullopt;
    throw py::value_error("tail must be None, \"auto\" or seconds, not \"" + tail.cast<std::string>() + "\"");
  }
  const double seconds = tail.cast<double>();
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // Both ends are allowed.
  if (!(seconds >= 0 && seconds <= 86400)) throw py::value_error("tail must be 0 to 86400 seconds");
  return seconds;
}

void checkRate(double rate) {
  // The negated form refuses NaN here as well.
  if (!(rate >= 1 && rate <= 1e6)) {
    char text[96];
    std::snprintf(text, sizeof text, "sample_rate %g Hz is out of range (1 Hz to 1 MHz)", rate);
    throw py::value_error(text);
  }
}

// An array as the effect takes it: float32 or float64, (channels, frames),
// C-contiguous. Read-only arrays are fine: only read.
template <typename Sample>
py::array_t<Sample> checkedAudio(const py::array& audio, const EffectInfo& info) {
  // The dimensions must be checked first: shape(0) here and shape(1) in the callers exist only for
  // a two-dimensional array.
  if (audio.ndim() != 2)
    throw py::value_error("audio must be shaped (channels, frames); got " + std::to_string(audio.ndim()) +
                          " dimensions");
  // The callers find channel c at data + c * frames, which holds only when the channels lie one
  // after another without gaps. A transposed or strided view is refused rather than copied behind
  // the caller's back.
  if (!(audio.flags() & py::array::c_style))
    throw py::value_error("audio is not C-contiguous; pass numpy.ascontiguousarray(audio)");
  const auto channels = audio.shape(0);
  // For an effect with two inputs, 1 and 2 channels pass while 0 and 3 raise.
  if (channels < 1 || (channels != 1 && channels != info.inputs()))
    throw py::value_error("audio has " + std::to_string(channels) + " channels; " + info.name + " takes " +
                          std::to_string(info.inputs()) + (info.inputs() > 1 ? " (or 1, fed to every input)" : ""));
  // The callers have already matched the dtype to Sample, so no sample is converted here.
  return py::array_t<Sample>::ensure(audio);
}

// Every sample finite; run without the interpreter's lock.
template <typename Sample>
void requireFinite(const Sample* data, py::ssize_t channels, py::ssize_t frames) {
  // Runs of samples at a time, with no branch per sample: whether any sample
  // of the run has the exponent of an infinity or NaN, compared in vectors
  // (a run of constant length, so that the compiler vectorises it at every
  // optimisation level); the sample is looked for only in a run that holds
  // one. A branch per sample cost about a tenth of a render's time.
  using Bits = std::conditional_t<sizeof(Sample) == 4, std::uint32_t, std::uint64_t>;
  // The mask covers the exponent bits, which are all ones only in an infinity or NaN. As floats,
  // infinity 0x7f800000 and NaN 0x7fc00000 both leave the full mask, whereas 1.0 (0x3f800000) does
  // not.
  constexpr Bits kExponent = static_cast<Bits>(sizeof(Sample) == 4 ? 0x7f800000u : 0x7ff0000000000000u);
  constexpr py::ssize_t kRun = 2048;
  const auto anyNonFinite = [](const Sample* run, py::ssize_t length) {
    Bits found = 0;
    for (py::ssize_t i = 0; i < length; ++i) {
      Bits bits;
      // memcpy reads the sample's bits without breaking the aliasing rules, and compilers turn it
      // into a plain load.
      std::memcpy(&bits, run + i, sizeof bits);
      found |= Bits((bits & kExponent) == kExponent);
    }
    return found != 0;
  };
  // The channels are contiguous, so the array is scanned as one row and a run may span the end of
  // one channel and the start of the next.
  const py::ssize_t n = channels * frames;
  for (py::ssize_t start = 0; start < n; start += kRun) {
    // Only the last run can be shorter: 2 channels of 3000 frames make runs of 2048, 2048 and 1904
    // samples.
    const py::ssize_t length = std::min(kRun, n - start);
    if (!(length == kRun ? anyNonFinite(data + start, kRun) : anyNonFinite(data + start, length))) continue;
    // The flat position gives the place back: with 3000 frames per channel, sample 4100 is channel
    // 1, frame 1100. Throwing without the interpreter's lock works because py::value_error is a
    // plain C++ exception, which pybind11 turns into the Python one after the lock is back.
    for (py::ssize_t i = start; i < start + length; ++i)
      if (!std::isfinite(data[i]))
        throw py::value_error("audio holds a non-finite sample (channel " + std::to_string(i / frames) + ", frame " +
                              std::to_string(i % frames) + ")");
  }
}

// Copies per-channel vectors into one new (channels, frames) array. The first channel sets the
// frame count, so every channel must hold at least that many samples; no channels at all give an
// array of shape (0, 0). It creates a Python object, so the caller must hold the interpreter's
// lock.
template <typename Sample>
py::array_t<Sample> toArray(const std::vector<std::vector<Sample>>& channels) {
  const std::size_t frames = channels.empty() ? 0 : channels[0].size();
  py::array_t<Sample> out({py::ssize_t(channels.size()), py::ssize_t(frames)});
  Sample* data = out.mutable_data();
  for (std::size_t c = 0; c < channels.size(); ++c)
    if (frames) std::memcpy(data + c * frames, channels[c].data(), frames * sizeof(Sample));
  return out;
}

// Owns one effect and serialises its use: calls that run or change the effect go through locked(),
// while info() is read without the lock. The mutex is not recursive, so code running inside
// locked() must use the Effect it is handed and not call locked() again.
class PyEffect {
 public:
  explicit PyEffect(std::unique_ptr<Effect> effect) : effect_(std::move(effect)) {}

  const EffectInfo& info() const { return effect_->info(); }

  // Runs `f` on the effect with the interpreter's lock released and this
  // object's lock held (released before the interpreter's is taken back).
  template <typename F>
  auto locked(F&& f) {
    // The order of these two matters. Destructors run in reverse, so the mutex is freed before the
    // interpreter's lock is awaited. The other way round, this thread could hold the mutex while
    // waiting for the interpreter, and another could hold the interpreter while waiting for the
    // mutex. For the same reason `f` must not touch Python objects.
    py::gil_scoped_release released;
    std::lock_guard lock(mutex_);
    return f(*effect_);
  }

  py::array render(const py::array& audio, double rate, const py::object& tail, bool reset) {
    // The arguments are checked before any lock is given up or the effect touched. The dtype then
    // picks the template: float32 renders in 32 bits and float64 in 64, with no conversion between
    // them.
    checkRate(rate);
    const auto tailSeconds = tailOption(tail);
    if (audio.dtype().is(py::dtype::of<float>())) return run<float>(audio, rate, tailSeconds, reset);
    if (audio.dtype().is(py::dtype::of<double>())) return run<double>(audio, rate, tailSeconds, reset);
    throw py::type_error("audio must be float32 or float64, not " + std::string(py::str(audio.dtype())));
  }

  // To be called inside locked(), with the effect it passes. It prepares only when the effect is
  // unprepared or its rate or precision changes; otherwise, without `reset`, it leaves the running
  // state alone, so a render can follow on from the one before. The reset comes last because it is
  // meant for the effect as prepared.
  void prepareFor(Effect& effect, double rate, Precision precision, bool reset) {
    if (!effect.prepared() || effect.sampleRate() != rate || effect.precision() != precision)
      effect.prepare(rate, kBlockFrames, precision);
    if (reset) effect.reset();
  }

  // Refuses 64-bit audio for an effect that does not offer it. Both callers ask before they
  // prepare anything, so a refusal leaves the effect as it was.
  Precision precisionOf(bool is64) const {
    if (is64 && !info().offers64) throw py::type_error(info().name + " has no 64-bit processing; pass float32 audio");
    return is64 ? Precision::bits64 : Precision::bits32;
  }

 private:
  template <typename Sample>
  py::array run(const py::array& audio, double rate, std::optional<double> tail, bool reset) {
    const auto precision = precisionOf(sizeof(Sample) == 8);
    // Keeps the array referenced until the render is over; the raw pointers below point into its
    // memory.
    const py::array_t<Sample> typed = checkedAudio<Sample>(audio, info());
    const auto channels = typed.shape(0), frames = typed.shape(1);
    std::vector<const Sample*> input;
    for (py::ssize_t c = 0; c < channels; ++c) input.push_back(typed.data() + c * frames);
    // Without a tail the length is known: rendered straight into the array.
    const bool known = tail && *tail == 0.0;
    const auto outputs = py::ssize_t(info().outputs());
    // With a tail the final length is not known yet, so this is only an empty placeholder and the
    // samples gather in `output` instead.
    py::array_t<Sample> array({known ? outputs : 0, known ? frames : 0});
    std::vector<Sample*> direct;
    // The pointers are taken now, while the interpreter's lock is held; the render below works on
    // raw memory alone.
    for (py::ssize_t c = 0; known && c < outputs; ++c) direct.push_back(array.mutable_data() + c * frames);
    std::vector<std::vector<Sample>> output{std::size_t(outputs)};
    locked([&](Effect& effect) {
      // Comes first, so that a bad sample raises before the effect is prepared, reset or fed.
      requireFinite(typed.data(), channels, frames);
      prepareFor(effect, rate, precision, reset);
      Renderer<Sample> renderer(effect, int(channels), tail);
      if (known) {
        renderer.feed(input.data(), std::size_t(frames), direct.data());
        return 0;
      }
      // Room for the input's length only; the tail makes the vectors grow past it.
      for (auto& channel : output) channel.reserve(std::size_t(frames));
      renderer.feed(input.data(), std::size_t(frames), output);
      // Asks for up to 65536 frames at a time until the renderer says that nothing is left.
      while (renderer.tail(std::size_t(1) << 16, output)) {}
      return 0;
    });
    // Arrays are made only here, after locked() has taken the interpreter's lock back.
    return known ? py::array(array) : py::array(toArray(output));
  }

  std::unique_ptr<Effect> effect_;
  std::mutex mutex_;
};

// Block by block through one effect: feed() each block in order, then tail()
// until it says the tail is over.
class PyStream {
 public:
  // The checks run in the caller's thread with the interpreter's lock held; only then is the
  // effect prepared and the renderer built on it, both under the effect's own lock. The channel
  // count is fixed here for the whole stream.
  PyStream(PyEffect& effect, double rate, int channels, bool is64, const py::object& tail, bool reset)
      : effect_(effect), is64_(is64), channels_(channels) {
    checkRate(rate);
    const auto tailSeconds = tailOption(tail);
    const auto precision = effect.precisionOf(is64);
    if (channels < 1 || (channels != 1 && channels != effect.info().inputs()))
      throw py::value_error("the reader has " + std::to_string(channels) + " channels; " + effect.info().name +
                            " takes " + std::to_string(effect.info().inputs()));
    effect_.locked([&](Effect& e) {
      effect_.prepareFor(e, rate, precision, reset);
      // Exactly one of the two renderers is made. feed() and tail() choose by the same flag, which
      // does not change afterwards, so they dereference without a check.
      if (is64) wide_.emplace(e, channels, tailSeconds);
      else narrow_.emplace(e, channels, tailSeconds);
      return 0;
    });
  }

  py::array feed(const py::array& block) {
    if (is64_) return feedAs<double>(block, *wide_);
    return feedAs<float>(block, *narrow_);
  }

  py::tuple tail(std::size_t maxFrames) {
    if (is64_) return tailAs(*wide_, maxFrames);
    return tailAs(*narrow_, maxFrames);
  }

 private:
  template <typename Sample>
  py::array feedAs(const py::array& block, Renderer<Sample>& renderer) {
    // The renderer was built for one sample type, so a block of the other is refused instead of
    // converted.
    if (!block.dtype().is(py::dtype::of<Sample>()))
      throw py::type_error("a block must be " + std::string(sizeof(Sample) == 8 ? "float64" : "float32") +
                           " as the stream began");
    const py::array_t<Sample> typed = checkedAudio<Sample>(block, effect_.info());
    // checkedAudio() alone is not enough: a stream begun with 1 channel on a two-input effect
    // would get a 2-channel block past it, although the renderer was built for 1.
    if (typed.shape(0) != channels_) throw py::value_error("a block's channels differ from the stream's");
    const auto frames = typed.shape(1);
    std::vector<const Sample*> input;
    for (py::ssize_t c = 0; c < channels_; ++c) input.push_back(typed.data() + c * frames);
    std::vector<std::vector<Sample>> output;
    effect_.locked([&](Effect&) {
      // Checked before feeding, so a block that is refused has not reached the renderer and the
      // stream can go on with the next.
      requireFinite(typed.data(), channels_, frames);
      renderer.feed(input.data(), std::size_t(frames), output);
      return 0;
    });
    return toArray(output);
  }

  // Returns the next stretch of the tail together with a flag that is true while more is to come,
  // so the caller repeats until it is false.
  template <typename Sample>
  py::tuple tailAs(Renderer<Sample>& renderer, std::size_t maxFrames) {
    std::vector<std::vector<Sample>> output;
    const bool more = effect_.locked([&](Effect&) { return renderer.tail(maxFrames, output); });
    // Keeps the channel count when nothing was rendered: a stereo effect yields shape (2, 0), not
    // (0, 0), which still joins to the earlier blocks along the frames.
    if (output.empty()) output.resize(std::size_t(effect_.info().outputs()));
    return py::make_tuple(toArray(output), more);
  }

  // A reference, not ownership: the binding's keep_alive holds the Python Effect for as long as
  // the Stream lives.
  PyEffect& effect_;
  bool is64_;
  int channels_;
  std::optional<Renderer<float>> narrow_;
  std::optional<Renderer<double>> wide_;
};

// A figure that the analysis could not give becomes None, so Python never mistakes it for a
// number.
py::object figure(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Unlike render(), this takes whatever numpy can convert: forcecast makes a contiguous float64
// copy when the argument is not one already.
py::dict analyse(const py::array_t<double, py::array::c_style | py::array::forcecast>& response, int rate) {
  if (response.ndim() != 1) throw py::value_error("a response is one channel (one dimension)");
  // Only a view. The argument keeps the memory alive throughout the call, also while the
  // interpreter's lock is released.
  const std::span<const double> samples(response.data(), std::size_t(response.shape(0)));
  // Declared outside the block so that the result outlives it; the dictionaries below need the
  // interpreter's lock again.
  solvane::analysis::DecayAnalysis a;
  {
    py::gil_scoped_release released;
    a = solvane::analysis::analyseImpulse(samples, rate);
  }
  py::dict bands;
  // Keyed by the band's centre frequency in Hz as a Python float.
  for (const auto& band : a.bands) bands[py::float_(band.centreHz)] = figure(band.t30);
  py::dict result;
  result["RT60"] = figure(a.rt60);
  result["EDT"] = figure(a.edt);
  result["C50"] = figure(a.c50);
  result["C80"] = figure(a.c80);
  result["onset"] = a.onsetSeconds;
  result["bands"] = bands;
  return result;
}

py::dict parameterInfo(const ParameterInfo& p) {
  py::dict d;
  d["name"] = p.name;
  d["id"] = p.id;
  d["min"] = p.minValue;
  d["max"] = p.maxValue;
  d["default"] = p.defaultValue;
  d["automatable"] = p.automatable;
  return d;
}

}  // namespace

// The name must match the compiled module's file name, as Python looks up the init function by it.
PYBIND11_MODULE(_solvane, m) {
  m.doc() = "The compiled half of solvane: hosted effects over the Solvane hosting library.";
  // A HostError that no binding catches reaches Python as this class, a subclass of RuntimeError.
  // "index" and "set" catch it first and raise KeyError or ValueError instead.
  py::register_exception<HostError>(m, "Error", PyExc_RuntimeError);

  py::class_<PyEffect>(m, "Effect", "One hosted effect instance.")
      .def_property_readonly("name", [](PyEffect& e) { return e.info().name; })
      .def_property_readonly("vendor", [](PyEffect& e) { return e.info().vendor; })
      .def_property_readonly("format", [](PyEffect& e) { return e.info().format; })
      .def_property_readonly("version", [](PyEffect& e) { return e.info().version; })
      .def_property_readonly("path", [](PyEffect& e) { return e.info().path; })
      .def_property_readonly("input_channels", [](PyEffect& e) { return e.info().inputChannels; })
      .def_property_readonly("output_channels", [](PyEffect& e) { return e.info().outputChannels; })
      .def_property_readonly("offers_64bit", [](PyEffect& e) { return e.info().offers64; })
      .def_property_readonly("parameter_infos",
                             [](PyEffect& e) {
                               py::list list;
                               // A new list of new dictionaries on each access, so changing them
                               // in Python does not reach the effect.
                               for (const auto& p : e.info().parameters) list.append(parameterInfo(p));
                               return list;
                             })
      .def("latency", [](PyEffect& e) { return e.locked([](Effect& x) { return x.latency(); }); })
      .def("tail_seconds", [](PyEffect& e) { return e.locked([](Effect& x) { return x.tailSeconds(); }); })
      .def("index",
           [](PyEffect& e, const std::string& name) {
             try {
               // An effect without parameters is answered before taking the lock; this throw and a
               // failed lookup both end in the handler below as KeyError.
               return e.info().parameters.empty() ? throw HostError(e.info().name + ": the plug-in has no parameters")
                                                  : e.locked([&](Effect& x) { return x.parameterIndex(name); });
             } catch (const HostError& x) {
               throw py::key_error(x.what());
             }
           })
      .def("get", [](PyEffect& e, std::size_t i) { return e.locked([&](Effect& x) { return x.parameter(i); }); })
      .def("set",
           [](PyEffect& e, std::size_t i, double value) {
             // A negative index does not get this far: pybind11 refuses to convert it to an
             // unsigned size and raises TypeError.
             try {
               e.locked([&](Effect& x) {
                 x.setParameter(i, value);
                 return 0;
               });
             } catch (const HostError& x) {
               throw py::value_error(x.what());
             }
           })
      .def("text",
           [](PyEffect& e, std::size_t i, double v) { return e.locked([&](Effect& x) { return x.valueText(i, v); }); })
      .def("get_state",
           [](PyEffect& e) {
             // The state leaves locked() as a C++ value, and the Python bytes are made from it
             // once the interpreter's lock is held again.
             const auto bytes = e.locked([](Effect& x) { return x.state(); });
             return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           })
      .def("set_state",
           [](PyEffect& e, const py::bytes& state) {
             // Copied out of the Python object first, because the lambda below runs without the
             // interpreter's lock. The view passed to the effect points into this copy, which
             // lasts until the call returns.
             const std::string bytes = state;
             e.locked([&](Effect& x) {
               x.setState({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
               return 0;
             });
           })
      .def("get_preset_file",
           [](PyEffect& e) {
             const auto bytes = e.locked([](Effect& x) { return x.presetFile(); });
             return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           })
      .def("set_preset_file",
           [](PyEffect& e, const py::bytes& file) {
             // Copied up front for the same reason as in "set_state".
             const std::string bytes = file;
             e.locked([&](Effect& x) {
               x.loadPresetFile({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
               return 0;
             });
           })
      .def("preset_names", [](PyEffect& e) { return e.locked([](Effect& x) { return x.presetNames(); }); })
      .def("load_preset",
           [](PyEffect& e, const std::string& name) {
             e.locked([&](Effect& x) {
               x.loadPreset(name);
               return 0;
             });
           })
      .def("reset",
           [](PyEffect& e) {
             e.locked([](Effect& x) {
               x.reset();
               return 0;
             });
           })
      .def("render", &PyEffect::render, py::arg("audio"), py::arg("sample_rate"), py::arg("tail"), py::arg("reset"));

  // keep_alive<1, 2> ties the Effect argument's life to the new Stream's; without it Python could
  // free the effect while the stream still refers to it.
  py::class_<PyStream>(m, "Stream", "Block-by-block processing through one effect.")
      .def(py::init<PyEffect&, double, int, bool, const py::object&, bool>(), py::keep_alive<1, 2>())
      .def("feed", &PyStream::feed)
      .def("tail", &PyStream::tail);

  m.def(
      "builtin", [](unsigned seed) { return std::make_unique<PyEffect>(openBuiltIn(seedsAfterSrand(seed))); },
      "The built-in Solvane with the noise seeds it draws after srand(seed).");
  m.def(
      "open",
      [](const std::string& text, double probeSeconds) {
        // Declared outside the inner block: other Python threads can run while the plug-in is
        // probed and opened, and the wrapper object is made with the interpreter's lock back. If
        // opening throws, unwinding takes the lock back before pybind11 translates the error.
        std::unique_ptr<Effect> effect;
        {
          py::gil_scoped_release released;
          effect = openEffect(text, probeSeconds);
        }
        return std::make_unique<PyEffect>(std::move(effect));
      },
      "A VST 2.4, CLAP, VST3 or LV2 plug-in by path, bundle, URI or name, probed in a child process first.");
  m.def("analyse", &analyse, "Decay figures of one channel's impulse response.");
}
