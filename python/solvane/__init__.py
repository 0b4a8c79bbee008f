"""Solvane, a stereo reverb, and a host for VST 2.4, CLAP, VST3 and LV2 effects, on numpy arrays.

Audio is a float32 or float64 numpy array shaped (channels, frames); float32
runs the effect's 32-bit path, float64 its 64-bit path. The interpreter's lock
is released while audio is processed, so separate effects run in parallel
threads. Failures of the plug-in or the host raise solvane.Error with one line
saying what is wrong; bad arguments raise TypeError, ValueError or KeyError.

    import numpy as np, solvane
    fx = solvane.Reverb(regen=0.7, dry_wet=0.4, seed=1)
    wet = fx(audio, sample_rate=48000, tail="auto")
    zam = solvane.load_plugin("ZamVerb", parameter_values={"room size": 0.3})
    ir = solvane.impulse_response(fx, sample_rate=48000)
"""

import collections.abc as _abc

import numpy as _np

from . import _solvane

Error = _solvane.Error
Error.__doc__ = "A failure of a plug-in or of the host, with one line saying what is wrong."

__all__ = ["Error", "Parameter", "Parameters", "Plugin", "Reverb", "load_plugin", "impulse_response"]


class Parameter:
    """One parameter of a plug-in: its name, id, range, default, and its value (read and set)."""

    def __init__(self, plugin, index, info):
        self._plugin = plugin
        self._index = index
        self.name = info["name"]
        self.id = info["id"]
        self.min = info["min"]
        self.max = info["max"]
        self.default = info["default"]
        self.automatable = info["automatable"]

    @property
    def value(self):
        """The value in the parameter's own range; set it to change the plug-in at its next block."""
        return self._plugin._effect.get(self._index)

    @value.setter
    def value(self, value):
        self._plugin._effect.set(self._index, float(value))

    @property
    def text(self):
        """The value as the plug-in shows it."""
        return self._plugin._effect.text(self._index, self.value)

    def text_for(self, value):
        """How the plug-in would show `value`."""
        return self._plugin._effect.text(self._index, float(value))

    def __repr__(self):
        return f"<Parameter {self.name!r} = {self.value!r} ({self.min} to {self.max})>"


class Parameters(_abc.Mapping):
    """A plug-in's parameters by name; names match in any case, ignoring spaces and punctuation."""

    def __init__(self, plugin):
        self._plugin = plugin
        self._list = [Parameter(plugin, i, info) for i, info in enumerate(plugin._effect.parameter_infos)]

    def __getitem__(self, name):
        return self._list[self._plugin._effect.index(str(name))]

    def __iter__(self):
        return iter(p.name for p in self._list)

    def __len__(self):
        return len(self._list)

    def __repr__(self):
        return "{" + ", ".join(f"{p.name!r}: {p.value!r}" for p in self._list) + "}"


class Plugin:
    """A hosted effect: call it on audio, read and set its parameters and state.

    Make one with solvane.Reverb() or solvane.load_plugin(). One instance does
    one thing at a time (calls from several threads take turns); make one per
    thread to run in parallel.
    """

    def __init__(self, effect):
        self._effect = effect
        self.parameters = Parameters(self)

    name = property(lambda self: self._effect.name, doc="The plug-in's name.")
    vendor = property(lambda self: self._effect.vendor, doc="The plug-in's maker.")
    format = property(lambda self: self._effect.format, doc='"built-in", "VST2", "CLAP", "VST3" or "LV2".')
    version = property(lambda self: self._effect.version, doc="The plug-in's version as it gives it.")
    path = property(lambda self: self._effect.path, doc="The library it was loaded from ('' for the built-in).")
    input_channels = property(lambda self: self._effect.input_channels, doc="Channels of each input port.")
    output_channels = property(lambda self: self._effect.output_channels, doc="Channels of each output port.")
    offers_64bit = property(lambda self: self._effect.offers_64bit, doc="Whether float64 audio can be processed.")

    @property
    def latency(self):
        """Frames of latency the plug-in reports (once it has processed)."""
        return self._effect.latency()

    @property
    def state(self):
        """The plug-in's saved state as bytes; assign bytes from the same plug-in to restore it."""
        return self._effect.get_state()

    @state.setter
    def state(self, value):
        self._effect.set_state(bytes(value))

    @property
    def preset_file(self):
        """The state as the format's preset file (.vstpreset bytes for VST3); assign such bytes to load one."""
        return self._effect.get_preset_file()

    @preset_file.setter
    def preset_file(self, value):
        self._effect.set_preset_file(bytes(value))

    @property
    def presets(self):
        """The labels of the presets the plug-in ships (LV2 plug-ins); empty where it has none."""
        return self._effect.preset_names()

    def load_preset(self, label_or_uri):
        """Loads a shipped preset by label (any case) or URI; solvane.Error names the choices if there is none."""
        self._effect.load_preset(str(label_or_uri))

    def reset(self):
        """Clears the plug-in's memory of earlier audio (its tail); parameters stay."""
        self._effect.reset()

    def process(self, audio, sample_rate=48000, tail=None, reset=True):
        """Processes `audio` (float32 or float64, shaped (channels, frames)) and returns the output.

        One channel feeds every input. tail=None returns as many frames as were
        given; tail="auto" adds the tail until the output has stayed below
        -90 dBFS for half a second (at most 30 s), as `solvane render` does;
        a number adds that many seconds. reset=False carries on from the
        previous call instead of starting from silence (VST 2.4 plug-ins are
        suspended and resumed for the reset, which some ignore).
        """
        if not isinstance(audio, _np.ndarray):
            raise TypeError("audio must be a numpy array of float32 or float64, shaped (channels, frames)")
        return self._effect.render(audio, float(sample_rate), tail, bool(reset))

    __call__ = process

    def stream_blocks(self, reader, tail=None, block_frames=65536, dtype="float32", reset=True):
        """Yields output blocks (channels, frames) for a reader such as soundfile.SoundFile, block by block.

        Memory stays bounded by the block, whatever the file's length. The
        reader needs .samplerate, .channels and .read(frames, dtype=, always_2d=True).
        """
        dtype = _np.dtype(dtype)
        if dtype not in (_np.float32, _np.float64):
            raise TypeError("dtype must be float32 or float64")
        stream = _solvane.Stream(self._effect, float(reader.samplerate), int(reader.channels),
                                 dtype == _np.float64, tail, bool(reset))
        while True:
            block = reader.read(block_frames, dtype=dtype.name, always_2d=True)
            if len(block) == 0:
                break
            yield stream.feed(_np.ascontiguousarray(block.T))
        more = True
        while more:
            out, more = stream.tail(block_frames)
            if out.shape[1]:
                yield out

    def stream(self, reader, writer, tail=None, block_frames=65536, dtype="float32", reset=True):
        """Processes the reader block by block into a writer (e.g. soundfile.SoundFile opened for writing).

        Returns the number of frames written.
        """
        frames = 0
        for block in self.stream_blocks(reader, tail, block_frames, dtype, reset):
            writer.write(block.T)
            frames += block.shape[1]
        return frames

    def __repr__(self):
        return f"<solvane.Plugin {self.name!r} ({self.format})>"


class Reverb(Plugin):
    """The built-in Solvane reverb, no plug-in library needed.

    Every parameter runs 0 to 1. `seed` chooses the dither noise: the noise
    the plug-in draws after srand(seed), so seed=1 sounds exactly as
    `solvane render` and the plug-ins under our host do.
    """

    _names = {"regen": "Regen", "derez": "Derez", "filter": "Filter", "early_rf": "EarlyRF",
              "predelay": "Predlay", "dry_wet": "Dry/Wet"}

    def __init__(self, regen=0.5, derez=1.0, filter=0.5, early_rf=0.5, predelay=0.0, dry_wet=0.5, seed=1):
        if not isinstance(seed, int) or not 0 <= seed < 2**32:
            raise ValueError("seed must be an integer from 0 to 2**32 - 1")
        super().__init__(_solvane.builtin(seed))
        self.seed = seed
        for key, value in dict(regen=regen, derez=derez, filter=filter, early_rf=early_rf, predelay=predelay,
                               dry_wet=dry_wet).items():
            setattr(self, key, value)

    def __repr__(self):
        values = ", ".join(f"{k}={getattr(self, k)!r}" for k in self._names)
        return f"solvane.Reverb({values}, seed={self.seed})"


def _reverb_property(key, name):
    def get(self):
        return self.parameters[name].value

    def set(self, value):
        self.parameters[name].value = value

    return property(get, set, doc=f"{name}, 0 to 1.")


for _key, _name in Reverb._names.items():
    setattr(Reverb, _key, _reverb_property(_key, _name))


def load_plugin(path_or_name, parameter_values=None, probe_seconds=30.0):
    """Opens a VST 2.4, CLAP, VST3 or LV2 effect by path, bundle folder, LV2 URI or name.

    Names are searched as `solvane list` finds plug-ins: along each format's variable (VST_PATH, CLAP_PATH,
    VST3_PATH, LV2_PATH) and usual folders, by file name, then by the plug-ins' own names, in any case.

    The plug-in is first loaded in a child process, killed after
    `probe_seconds`, so one that crashes or hangs while loading raises
    solvane.Error instead of ending this program. parameter_values maps
    parameter names to values in each parameter's own range.
    """
    plugin = Plugin(_solvane.open(str(path_or_name), float(probe_seconds)))
    for name, value in (parameter_values or {}).items():
        plugin.parameters[name].value = value
    return plugin


def impulse_response(fx, sample_rate=48000, seconds=None):
    """Renders the effect's response to a unit impulse on its 64-bit path (32-bit where it has none).

    Returns a dict: "response" (float64, (channels, frames)), and per output
    channel lists "RT60" and "EDT" (seconds, T30 and early decay extrapolated
    to 60 dB), "C50" and "C80" (dB), "onset" (seconds) and "bands" (T30 per
    octave band from 125 Hz to 8 kHz); None where a figure cannot be measured.
    seconds=None renders the automatic tail; a number renders that long.
    """
    dtype = _np.float64 if fx.offers_64bit else _np.float32
    impulse = _np.zeros((1, 1), dtype=dtype)
    impulse[0, 0] = 1.0
    response = fx.process(impulse, sample_rate=sample_rate, tail="auto" if seconds is None else seconds)
    response = _np.ascontiguousarray(response, dtype=_np.float64)
    figures = [_solvane.analyse(channel, int(sample_rate)) for channel in response]
    result = {"response": response, "sample_rate": sample_rate}
    for key in ("RT60", "EDT", "C50", "C80", "onset", "bands"):
        result[key] = [f[key] for f in figures]
    return result
