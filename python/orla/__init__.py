"""ORLA surround virtualizer for Python.

Stereo, quad and 5.1 audio rendered to loudspeakers, headphones or six discrete channels by the ORLA
library, and the responses that show what a rendering does.

    import numpy, orla
    x = numpy.zeros((48000, 6), numpy.float32)           # one second of 5.1: L R C LFE Ls Rs
    y = orla.render(x, 48000, output="headphones", surround_level=80)
    r = orla.response(48000, "5.1", "headphones")        # impulse and frequency responses
    r.magnitude_db("Ls", "L")

Samples are float32 arrays shaped (frames, channels) with full scale 1.0. Settings are named after the
parameters in orla.PARAMETERS (the command's options with '_' for '-'); errors raise ValueError (a value the
library itself refuses raises RefusedError, a ValueError too) or TypeError, with the reason.
"""

import contextlib
import numbers
import os
import threading
from dataclasses import dataclass, field

try:
    import numpy as np

    from . import _orla
except ImportError as _error:  # another interpreter than the one the package was built for, or no numpy
    import sys as _sys

    try:
        from ._build import INTERPRETER as _built_for, VERSION as _built_version
    except ImportError:
        _built_for, _built_version = "the interpreter it was built for", "?"
    raise ImportError(
        f"orla: {_error}. The package was built for {_built_for} (Python {_built_version}, with numpy); this is "
        f"{_sys.executable} (Python {_sys.version_info[0]}.{_sys.version_info[1]}). Run it with {_built_for}, "
        f"or build for this one with cmake -DPython3_EXECUTABLE={_sys.executable}.") from _error

__all__ = ["Parameter", "PARAMETERS", "RefusedError", "Response", "Virtualizer", "render", "response"]


class RefusedError(ValueError):
    """The library refused a configuration or a parameter value."""


@dataclass(frozen=True)
class Parameter:
    """One of the library's parameters, from the table every front end shares."""

    id: int
    name: str  # the keyword in this package and the LV2 symbol: "surround_level"
    library_name: str  # "SurroundLevel"
    display_name: str  # "Surround level"
    kind: str  # "flag", "percent", "decibel", "choice" or "integer"
    unit: str  # "dB", "%" or ""
    minimum: int  # the host values offered, inclusive
    maximum: int
    choices: tuple = field(repr=False)  # (host value, token, label) of choices and integers
    default: float = 0.0  # what a fresh object holds, in the unit (-6.02 dB for the input gain)
    read_back_default: int = 0  # what a fresh object reads back
    acts_in: tuple = ()  # the renderings the parameter acts in
    description: str = ""

    @property
    def option(self):
        """The orla command's option, without its dashes: "surround-level"."""
        return self.name.replace("_", "-")

    @property
    def accepted(self):
        """What value() takes, as text."""
        if self.kind == "flag":
            return "on|off|yes|no|true|false"
        if self.kind in ("percent", "decibel"):
            return f"a whole number in {self.minimum}..{self.maximum} {self.unit}"
        tokens = "|".join(token for _, token, _ in self.choices)
        if self.kind == "choice":
            return tokens
        hertz = " Hz" if all(label.endswith("Hz") for _, _, label in self.choices) else ""
        return f"{tokens}{hertz}, or {self.minimum}..{self.maximum}"

    def value(self, v):
        """The host value for v: a number in range or a word, as the orla command reads its options
        ("on", "crossfeed", "150 Hz" or 3 for the speaker size, -6 for a gain)."""
        if isinstance(v, (bool, np.bool_)):
            if self.kind == "flag":
                return int(v)
            raise ValueError(f"{self.name}: {v!r} is not {self.accepted}")
        if isinstance(v, numbers.Integral):
            if self.kind == "choice" and self.minimum <= int(v) <= self.maximum:
                return int(v)
            text = str(int(v))
        elif isinstance(v, str):
            text = v
        else:
            raise ValueError(f"{self.name}: {v!r} is not a whole number or a word; it takes {self.accepted}")
        parsed = _orla.parse_value(self.id, text)
        if parsed is None:
            raise ValueError(f"{self.name}: {v!r} is not {self.accepted}")
        return parsed


def _load_parameters():
    return tuple(Parameter(id=row["id"], name=row["symbol"], library_name=row["name"],
                           display_name=row["display_name"], kind=row["kind"], unit=row["unit"],
                           minimum=row["minimum"], maximum=row["maximum"], choices=tuple(row["choices"]),
                           default=row["default"], read_back_default=row["read_back_default"],
                           acts_in=tuple(row["acts_in"]), description=row["description"])
                 for row in _orla.parameter_table())


PARAMETERS = _load_parameters()
_BY_NAME = {}
for _p in PARAMETERS:
    for _key in (_p.name, _p.option, _p.library_name):
        _BY_NAME[_key] = _p
_INPUT_MODE, _OUTPUT_MODE, _ALLOW_SIX = PARAMETERS[5], PARAMETERS[6], PARAMETERS[1]
_COUNT = len(PARAMETERS)


def _parameter(name):
    try:
        return _BY_NAME[name]
    except KeyError:
        raise ValueError(f"no parameter named {name!r}; the names are "
                         + ", ".join(p.name for p in PARAMETERS)) from None


def _resolve(name_or_id, value):
    """(id, host value): a name takes its parameter's values, an integer id takes any raw value."""
    if isinstance(name_or_id, str):
        p = _parameter(name_or_id)
        return p.id, p.value(value)
    if not isinstance(name_or_id, numbers.Integral) or isinstance(name_or_id, bool):
        raise TypeError(f"a parameter is named by its name or its id, not {name_or_id!r}")
    if not isinstance(value, numbers.Integral) or not -2**31 <= int(value) < 2**31:
        raise ValueError(f"parameter {name_or_id}: a raw value is a 32-bit integer, not {value!r}")
    if not 0 <= int(name_or_id) < _COUNT:
        raise _unknown_id(int(name_or_id))
    return int(name_or_id), int(value)


def _unknown_id(pid):
    return RefusedError(f"the library has no parameter {pid} (ids 0 to {_COUNT - 1})")


def _refusal(pid, value):
    if pid >= _COUNT:
        return f"the library has no parameter {pid} (ids 0 to {_COUNT - 1})"
    if pid == _OUTPUT_MODE.id and value == 2:
        return "the library refused six-channel output: allow_6ch (parameter 1) is off"
    return f"the library refused parameter {pid} ({PARAMETERS[pid].name}) = {value}"


def _check_samples(x):
    if not isinstance(x, np.ndarray):
        raise TypeError(f"expected a numpy float32 array shaped (frames, channels), got {type(x).__name__}")
    if x.dtype != np.float32:
        raise TypeError(f"expected float32 samples, got {x.dtype} (convert with x.astype(numpy.float32))")
    if x.ndim != 2:
        raise ValueError(f"expected a (frames, channels) array, got {x.ndim} dimension(s)")


class Virtualizer:
    """One technology object, configured for a sample rate and channel counts.

    Virtualizer(rate, inputs, outputs, enable_all=False): inputs is 2 (L R), 4 (L R Ls Rs) or 6 (L R C
    LFE Ls Rs), outputs 2 or more (six-channel output writes L R C LFE Ls Rs). enable_all switches every
    effect block on at configuration. rate, inputs and outputs are whole numbers (a float or a string is
    refused). One object may be used from several threads: each call is serialized by the object's own
    lock, and process() releases the interpreter lock while it renders. Each thread may hold its own
    deferred() block.
    """

    def __init__(self, rate, inputs, outputs, enable_all=False):
        for name, v in (("rate", rate), ("inputs", inputs), ("outputs", outputs)):
            if not isinstance(v, numbers.Integral) or isinstance(v, bool):
                raise TypeError(f"{name} is a whole number, not {v!r}")
            if not 0 <= int(v) < 2**32:
                raise ValueError(f"{name} {int(v)} is out of range (0 to {2**32 - 1})")
        self._object = _orla.Object(int(rate), int(inputs), int(outputs), bool(enable_all))
        # The changes queued by each thread's deferred() block, by thread; _applying makes a block's
        # changes land together, and keeps every other set() out of the library's deferred queue
        # meanwhile.
        self._blocks = threading.local()
        self._applying = threading.Lock()

    @property
    def rate(self):
        return self._object.rate

    @property
    def latency_frames(self):
        """Frames by which the output lags the input: the library's resamplers' delay below 25.6 kHz, else
        0. A host that wants the output aligned drops that many frames from its head and pushes as many
        frames of silence through at the end."""
        return _orla.latency_frames(self._object.rate)

    @property
    def inputs(self):
        return self._object.inputs

    @property
    def outputs(self):
        return self._object.outputs

    def set(self, name_or_id, value):
        """Sets a parameter: by name with its own values (surround_level=60, output="6ch"), or by id with
        any raw value. Raises RefusedError when the library refuses it. Inside deferred() the change is
        queued and applied when the block ends."""
        pid, v = _resolve(name_or_id, value)
        queued = getattr(self._blocks, "queued", None)
        if queued is not None:
            queued.append((pid, v))
            return
        with self._applying:
            accepted = self._object.set(pid, v)
        if not accepted:
            raise RefusedError(_refusal(pid, v))

    def get(self, name_or_id):
        """The parameter's value as the library reads it back (queued changes are not visible)."""
        if isinstance(name_or_id, str):
            return self._object.get(_parameter(name_or_id).id)
        if not isinstance(name_or_id, numbers.Integral) or isinstance(name_or_id, bool):
            raise TypeError(f"a parameter is named by its name or its id, not {name_or_id!r}")
        if not 0 <= int(name_or_id) < _COUNT:
            raise _unknown_id(int(name_or_id))
        return self._object.get(int(name_or_id))

    @contextlib.contextmanager
    def deferred(self):
        """Queues every set() of the block (made on this thread) and applies them together when it ends,
        between two renders; a block left by an exception applies nothing. Blocks on other threads queue
        their own changes and apply them as they end."""
        if getattr(self._blocks, "queued", None) is not None:
            raise RuntimeError("deferred() blocks do not nest")
        queued = self._blocks.queued = []
        try:
            yield self
        finally:
            self._blocks.queued = None
        with self._applying:
            self._object.set_deferred(True)
            try:
                for pid, v in queued:
                    self._object.set(pid, v)  # queued by the library, applied by the next call at once
                self._object.apply_deferred()
            finally:
                self._object.set_deferred(False)
        # Six-channel output is the one value the library may refuse; applied from the queue it would
        # quietly fall back to stereo.
        modes = [v for pid, v in queued if pid == _OUTPUT_MODE.id]
        if modes and modes[-1] == 2 and self._object.get(_OUTPUT_MODE.id) != 2:
            raise RefusedError(_refusal(_OUTPUT_MODE.id, 2))

    def process(self, x):
        """Renders x, float32 shaped (frames, inputs), into a new float32 array (frames, outputs)."""
        _check_samples(x)
        return self._object.process(x)


def _layout_value(layout, channels):
    if layout == "auto":
        if channels not in (2, 4, 6):
            raise ValueError(f"expected 2, 4 or 6 channels, got {channels}")
        return {2: 0, 4: 3, 6: 1}[channels]
    try:
        return _INPUT_MODE.value(layout)
    except ValueError:
        raise ValueError(f"layout: {layout!r} is not one of auto|{_INPUT_MODE.accepted}") from None


def _output_value(output):
    try:
        return _OUTPUT_MODE.value(output)
    except ValueError:
        raise ValueError(f"output: {output!r} is not one of {_OUTPUT_MODE.accepted}") from None


def _plan(layout_value, output, settings):
    """Every value set on the object, in id order, and the output channel count: as the orla command
    plans a render."""
    values = {_INPUT_MODE.id: layout_value, _OUTPUT_MODE.id: _output_value(output)}
    for name, value in settings.items():
        p = _parameter(name)
        if p.id in (_INPUT_MODE.id, _OUTPUT_MODE.id):
            raise ValueError(f"{name}: give the {'layout' if p.id == _INPUT_MODE.id else 'output'} argument")
        values[p.id] = p.value(value)
    six = values[_OUTPUT_MODE.id] == 2
    if six and _ALLOW_SIX.id not in values:
        values[_ALLOW_SIX.id] = 1
    return sorted(values.items()), 6 if six else 2


class Correction:
    """A headphone correction: a parametric equaliser text file ("Preamp: -6.2 dB", "Filter 1: ON PK Fc
    105 Hz Gain -3.1 dB Q 0.70", shelves LSC/HSC, LP/HP, NO, as headphone measurement databases publish
    them), designed at each render's rate and run after ORLA in double precision, as `orla render --eq`.

    Correction("file.txt"), or Correction.from_text(text). A malformed line raises ValueError naming the
    file, the line and what was expected.
    """

    def __init__(self, path=None, *, _compiled=None):
        if _compiled is None:
            if path is None:
                raise TypeError("Correction(path) or Correction.from_text(text)")
            _compiled = _orla.Correction.from_file(os.fspath(path))
        self._c = _compiled

    @classmethod
    def from_text(cls, text, name="<text>"):
        return cls(_compiled=_orla.Correction.from_text(str(text), str(name)))

    @property
    def source(self):
        return self._c.source

    @property
    def preamp_db(self):
        return self._c.preamp_db

    @property
    def filters(self):
        """Every filter line as a dict: line, text, on, frequency, gain_db, q, slope."""
        return self._c.filters

    def response(self, frequencies, rate):
        """The complex response (preamp included) at each frequency in hertz, designed at rate."""
        return self._c.response([float(f) for f in np.atleast_1d(frequencies)], float(rate))

    def apply(self, y, rate):
        """A corrected copy of float32 (frames, channels) samples, every channel from rest."""
        _check_samples(y)
        return self._c.apply(y, float(rate))

    def __repr__(self):
        return f"Correction({self.source!r}: {len(self.filters)} filters, preamp {self.preamp_db:+.2f} dB)"


def _correction(eq):
    return eq if eq is None or isinstance(eq, Correction) else Correction(eq)


def render(x, rate, layout="auto", output="headphones", eq=None, force=False, keep_latency=False, **settings):
    """Renders a whole array as `orla render` renders a file with the same options, sample for sample.

    x: float32 (frames, channels) with 2, 4 or 6 channels in the orders L R / L R Ls Rs / L R C LFE Ls Rs.
    layout: "auto" (from the channel count), "stereo", "stereo-network", "quad" or "5.1".
    output: "speakers", "headphones" or "6ch". settings: parameter names and values (surround_level=80).
    eq: a Correction (or the path of its file) run after ORLA, as `orla render --eq`; headphone output
    only, unless force=True.
    Below 25.6 kHz the library's output lags its input (Virtualizer.latency_frames): as `orla render`, the
    result is lined up with x, of its length and holding every frame of it (the lag dropped from the head,
    the tail flushed with silence); keep_latency=True gives the library's output as it comes, the tail
    appended (as --keep-latency).
    Returns float32 (frames, 2), or (frames, 6) for "6ch".
    """
    eq = _correction(eq)
    if eq is not None and output != "headphones" and not force:
        raise ValueError(f"eq: {eq.source} corrects headphones, and this render is for {output} "
                         "(force=True applies it anyway)")
    _check_samples(x)
    channels = x.shape[1]
    if channels not in (2, 4, 6):
        raise ValueError(f"expected 2, 4 or 6 channels, got {channels}")
    plan, outputs = _plan(_layout_value(layout, channels), output, settings)
    obj = _orla.Object(int(rate), channels, outputs, True)
    for pid, value in plan:
        if not obj.set(pid, value):
            raise RefusedError(_refusal(pid, value))
    latency = _orla.latency_frames(int(rate))
    if latency:
        y = obj.process(np.concatenate([x, np.zeros((latency, channels), np.float32)]))
        if not keep_latency:
            y = np.ascontiguousarray(y[latency:])
    else:
        y = obj.process(x)
    return y if eq is None else eq.apply(y, rate)


_CHANNELS_OF_LAYOUT = {0: 2, 2: 2, 3: 4, 1: 6}


@dataclass
class Response:
    """Impulse and frequency responses of one rendering, per input and output channel."""

    rate: int
    layout: str
    output: str
    inputs: list  # channel names, e.g. ["L", "R", "C", "LFE", "Ls", "Rs"]
    outputs: list
    parameters: list  # the (id, value) pairs set on the object, in order
    impulses: np.ndarray = field(repr=False)  # float64 (inputs, outputs, frames), per unit impulse
    frequencies: np.ndarray = field(repr=False)  # hertz
    values: np.ndarray = field(repr=False)  # complex128 (inputs, outputs, frequencies)

    def _index(self, names, channel):
        if isinstance(channel, str):
            try:
                return names.index(channel)
            except ValueError:
                raise ValueError(f"no channel {channel!r}; the channels are {', '.join(names)}") from None
        return int(channel)

    def value(self, input, output):
        """The complex response from an input channel to an output channel (names or indices)."""
        return self.values[self._index(self.inputs, input), self._index(self.outputs, output)]

    def impulse(self, input, output):
        return self.impulses[self._index(self.inputs, input), self._index(self.outputs, output)]

    def magnitude_db(self, input=None, output=None):
        """20 log10 |H| (-inf where the response is zero), of one pair or of all (inputs, outputs, f)."""
        h = self.values if input is None else self.value(input, output)
        with np.errstate(divide="ignore"):
            return 20.0 * np.log10(np.abs(h))

    def phase_deg(self, input=None, output=None):
        h = self.values if input is None else self.value(input, output)
        return np.degrees(np.angle(h))


def response(rate=48000, layout="5.1", output="headphones", frequencies=None, amplitude=1.0, eq=None,
             **settings):
    """Measures a rendering: a unit impulse through each input channel in turn, after one second of
    silence (so the bass enhancers' gains have settled), each response rendered until it has decayed
    120 dB; then their Fourier sums at the frequencies (default: 10 Hz to 20 kHz or half the rate, 24 per
    octave). layout is "stereo", "stereo-network", "quad" or "5.1"; output and settings as for render().
    amplitude scales the impulse (the responses are divided by it), for settings under which a unit
    impulse would drive the stereo path's limiter. eq: a Correction (or its file's path): the spectra
    are those of the rendering followed by it, as `orla response --eq` gives them (the impulses stay the
    rendering's own).
    """
    eq = _correction(eq)
    if layout == "auto":
        raise ValueError("layout: give stereo, stereo-network, quad or 5.1")
    layout_value = _layout_value(layout, 0)
    plan, outputs = _plan(layout_value, output, settings)
    channels = _CHANNELS_OF_LAYOUT[layout_value]
    grid = [] if frequencies is None else [float(f) for f in np.atleast_1d(frequencies)]
    if frequencies is not None and not grid:
        raise ValueError("frequencies: give at least one frequency")
    impulses, freqs, values = _orla.measure(int(rate), channels, outputs, plan, float(amplitude), grid)
    if eq is not None:
        values = values * eq.response(freqs, rate)
    return Response(rate=int(rate), layout=_INPUT_MODE_NAMES[layout_value],
                    output=_OUTPUT_MODE_NAMES[dict(plan)[_OUTPUT_MODE.id]],
                    inputs=_orla.channel_names(channels), outputs=_orla.channel_names(outputs),
                    parameters=plan, impulses=impulses, frequencies=freqs, values=values)


def _names(parameter):
    return {value: token for value, token, _ in parameter.choices}


_INPUT_MODE_NAMES = _names(_INPUT_MODE)
_OUTPUT_MODE_NAMES = _names(_OUTPUT_MODE)
