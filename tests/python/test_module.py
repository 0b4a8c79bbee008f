"""The Python module: the same samples as the renderer and the hosted plug-ins, clear errors for bad input,
parameters and state, threads, streaming."""

import subprocess
import threading

import numpy as np
import pytest
import soundfile

import solvane
from conftest import CLAP, CLI, CRASHING, LV2, VST2, VST3

SETTINGS = dict(regen=0.7, filter=0.3, predelay=0.1, dry_wet=0.4)


def noise(channels=2, frames=9000, dtype=np.float32, seed=3):
    audio = np.random.default_rng(seed).uniform(-0.5, 0.5, (channels, frames)).astype(dtype)
    audio[:, frames // 3:] = 0  # the rest silence, so the reverb's tail is in the comparison
    return audio


@pytest.mark.parametrize("dtype, precision, sample_format", [(np.float32, "32", "float"), (np.float64, "64", "double")])
def test_reverb_equals_the_renderer(tmp_path, dtype, precision, sample_format):
    audio = noise(dtype=dtype)
    soundfile.write(tmp_path / "in.wav", audio.T, 44100, subtype="FLOAT" if dtype == np.float32 else "DOUBLE")
    subprocess.run([CLI, "render", "-q", tmp_path / "in.wav", tmp_path / "out.wav", "--precision", precision,
                    "--format", sample_format, "--tail", "auto", "--regen", "0.7", "--filter", "0.3",
                    "--predelay", "0.1", "--dry-wet", "0.4"], check=True)
    rendered, rate = soundfile.read(tmp_path / "out.wav", dtype=np.dtype(dtype).name, always_2d=True)
    ours = solvane.Reverb(**SETTINGS, seed=1)(audio, sample_rate=44100, tail="auto")
    assert rate == 44100 and ours.dtype == dtype
    assert ours.shape == rendered.T.shape
    assert ours.tobytes() == np.ascontiguousarray(rendered.T).tobytes()


@pytest.mark.parametrize("path", [VST2, CLAP, LV2, VST3])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_hosted_plugins_equal_the_built_in(path, dtype):
    # Fresh instances: the VST 2.4 build keeps its tail through suspend and resume.
    hosted = solvane.load_plugin(path, parameter_values={"Regen": 0.7, "Filter": 0.3, "Predlay": 0.1, "Dry/Wet": 0.4})
    assert (hosted.name, hosted.format) == ("Solvane", {VST2: "VST2", CLAP: "CLAP", LV2: "LV2", VST3: "VST3"}[path])
    if dtype == np.float64 and not hosted.offers_64bit:
        with pytest.raises(TypeError, match="no 64-bit processing"):
            hosted(noise(dtype=dtype))
        return
    audio = noise(dtype=dtype)
    assert hosted(audio, tail=0.5).tobytes() == solvane.Reverb(**SETTINGS, seed=1)(audio, tail=0.5).tobytes()


def test_seeds_and_calls_repeat_and_differ():
    audio = noise()
    first = solvane.Reverb(seed=1)(audio)
    assert solvane.Reverb(seed=1)(audio).tobytes() == first.tobytes()
    assert solvane.Reverb(seed=2)(audio).tobytes() != first.tobytes()  # the dither noise differs
    fx = solvane.Reverb(seed=1)
    fx(noise(seed=9))
    assert fx(audio).tobytes() == first.tobytes()  # each call starts from silence
    assert fx(audio, reset=False).tobytes() != first.tobytes()


def test_mono_feeds_both_inputs_and_read_only_input_is_fine():
    fx = solvane.Reverb(seed=1)
    mono = noise(channels=1)
    both = fx(np.vstack([mono, mono]))
    assert fx(mono).tobytes() == both.tobytes()
    frozen = np.vstack([mono, mono])
    frozen.flags.writeable = False
    assert fx(frozen).tobytes() == both.tobytes()


def test_tail_lengths():
    fx = solvane.Reverb(seed=1)
    audio = noise(frames=4800)
    assert fx(audio, sample_rate=48000).shape == (2, 4800)
    assert fx(audio, sample_rate=48000, tail=0.25).shape == (2, 4800 + 12000)
    auto = fx(audio, sample_rate=48000, tail="auto")
    # Ends after half a second below -90 dBFS, so the last 24000 frames are quiet and the one before is not.
    assert np.abs(auto[:, -24000:]).max() < 10 ** (-90 / 20) <= np.abs(auto[:, -24001]).max()


BAD_INPUT = [
    ("int16", lambda fx: fx(np.zeros((2, 8), np.int16)), TypeError, "float32 or float64, not int16"),
    ("list", lambda fx: fx([[0.0], [0.0]]), TypeError, "numpy array"),
    ("one dimension", lambda fx: fx(np.zeros(8, np.float32)), ValueError, "shaped (channels, frames)"),
    ("three channels", lambda fx: fx(np.zeros((3, 8), np.float32)), ValueError, "3 channels; Solvane takes 2"),
    ("frames first", lambda fx: fx(np.zeros((8, 2), np.float32)), ValueError, "8 channels"),
    ("not contiguous", lambda fx: fx(np.zeros((2, 16), np.float32)[:, ::2]), ValueError, "not C-contiguous"),
    ("NaN", lambda fx: fx(np.array([[0, np.nan], [0, 0]], np.float32)), ValueError, "channel 0, frame 1"),
    ("infinity", lambda fx: fx(np.array([[0, 0], [0, np.inf]])), ValueError, "channel 1, frame 1"),
    ("NaN far in", lambda fx: fx(np.pad(np.zeros((2, 5000), np.float32), ((0, 0), (0, 1)), constant_values=np.nan)),
     ValueError, "channel 0, frame 5000"),
    ("infinity far in", lambda fx: fx(np.concatenate([np.zeros((2, 4099)), np.full((2, 1), -np.inf)], axis=1)),
     ValueError, "channel 0, frame 4099"),
    ("rate 0", lambda fx: fx(noise(), sample_rate=0), ValueError, "sample_rate 0 Hz is out of range"),
    ("rate 1e12", lambda fx: fx(noise(), sample_rate=1e12), ValueError, "out of range"),
    ("rate NaN", lambda fx: fx(noise(), sample_rate=float("nan")), ValueError, "out of range"),
    ("tail text", lambda fx: fx(noise(), tail="forever"), ValueError, "tail must be"),
    ("unknown parameter", lambda fx: fx.parameters["room size"], KeyError, 'no parameter "room size" (it has: Regen'),
    ("value out of range", lambda fx: setattr(fx, "regen", 1.5), ValueError, "Regen = 1.5 is out of range (0 to 1)"),
    ("short state", lambda fx: setattr(fx, "state", b"\0" * 23), solvane.Error, "a state of 23 bytes"),
    ("bad seed", lambda fx: solvane.Reverb(seed=-1), ValueError, "seed must be"),
    ("crashing plug-in", lambda fx: solvane.load_plugin(CRASHING, probe_seconds=10), solvane.Error,
     "crashed while loading (Segmentation fault)"),
    ("missing plug-in", lambda fx: solvane.load_plugin("/no/such/plugin.so"), solvane.Error, "no such file"),
]


@pytest.mark.parametrize("case, call, error, says", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_gives_a_clear_exception(case, call, error, says):
    with pytest.raises(error) as raised:
        call(solvane.Reverb())
    assert says in str(raised.value)


def test_vstpreset_files(tmp_path):
    fx = solvane.load_plugin(VST3, parameter_values={"Regen": 0.25})
    (tmp_path / "p.vstpreset").write_bytes(fx.preset_file)
    other = solvane.load_plugin(VST3)
    other.preset_file = (tmp_path / "p.vstpreset").read_bytes()
    assert other.parameters["Regen"].value == 0.25
    with pytest.raises(solvane.Error, match="no preset files for built-in plug-ins"):
        solvane.Reverb().preset_file


def test_parameters_and_state():
    fx = solvane.Reverb(regen=0.25)
    assert list(fx.parameters) == ["Regen", "Derez", "Filter", "EarlyRF", "Predlay", "Dry/Wet"]
    assert fx.parameters["dry wet"] is not None and fx.parameters["DRY-WET"].max == 1.0
    fx.parameters["Filter"].value = 0.75
    assert fx.filter == 0.75 and fx.parameters["Derez"].default == 1.0
    state = fx.state
    assert len(state) == 24 and np.frombuffer(state, "<f4")[0] == 0.25
    other = solvane.Reverb()
    other.state = state
    assert (other.regen, other.filter) == (0.25, 0.75)


@pytest.mark.skipif(not __import__("os").path.exists("/usr/lib/vst/ZamVerb-vst.so"), reason="zam-plugins missing")
def test_a_third_party_plugin_by_name():
    zam = solvane.load_plugin("ZamVerb", parameter_values={"room": 0.3})
    assert zam.vendor and len(zam.parameters) >= 1
    wet = zam(noise(), sample_rate=48000, tail=0.5)
    assert np.isfinite(wet).all() and np.abs(wet).max() > 0
    lv2 = solvane.load_plugin("urn:zamaudio:ZamVerb")
    assert lv2.format == "LV2" and lv2.presets == ["Default"]
    lv2.parameters["Wet / Dry"].value = 10
    lv2.load_preset("Default")
    assert lv2.parameters["Wet / Dry"].value == 50  # as the bundle's presets.ttl says
    state = zam.state
    again = solvane.load_plugin("ZamVerb")
    again.state = state
    assert again.parameters["Room"].value == pytest.approx(zam.parameters["Room"].value, abs=1e-4)


def test_instances_in_threads_give_the_serial_results_and_release_the_lock():
    inputs = [noise(frames=480000, seed=s) for s in range(8)]
    serial = [solvane.Reverb(regen=0.6, seed=s + 1)(a) for s, a in enumerate(inputs)]
    results = [None] * 8

    def work(i):
        results[i] = solvane.Reverb(regen=0.6, seed=i + 1)(inputs[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    spins = 0
    while any(t.is_alive() for t in threads):
        spins += 1  # runs only while no thread holds the interpreter's lock for its whole render
    for t in threads:
        t.join()
    assert all(r.tobytes() == s.tobytes() for r, s in zip(results, serial))
    assert spins > 10


def test_streaming_a_file_equals_the_whole_array(tmp_path):
    audio = noise(frames=30000)
    soundfile.write(tmp_path / "in.wav", audio.T, 48000, subtype="FLOAT")
    fx = solvane.Reverb(**SETTINGS)
    with soundfile.SoundFile(tmp_path / "in.wav") as reader, \
            soundfile.SoundFile(tmp_path / "out.wav", "w", 48000, 2, subtype="FLOAT") as writer:
        frames = fx.stream(reader, writer, tail="auto", block_frames=7000)
    streamed, _ = soundfile.read(tmp_path / "out.wav", dtype="float32", always_2d=True)
    whole = fx(audio, sample_rate=48000, tail="auto")
    assert frames == whole.shape[1]
    assert np.ascontiguousarray(streamed.T).tobytes() == whole.tobytes()


def test_impulse_response_figures():
    ir = solvane.impulse_response(solvane.Reverb(regen=0.5, dry_wet=1.0), sample_rate=48000)
    assert ir["response"].shape[0] == 2 and ir["response"].dtype == np.float64
    for rt60, edt, bands in zip(ir["RT60"], ir["EDT"], ir["bands"]):
        assert 0.1 < rt60 < 30 and edt > 0
        assert sorted(bands) == [125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0]


def test_every_public_name_says_what_it_does():
    for name in solvane.__all__:
        thing = getattr(solvane, name)
        assert thing.__doc__ and thing.__doc__.strip(), name
        for attr, member in vars(thing).items() if isinstance(thing, type) else ():
            if not attr.startswith("_") and callable(member) or isinstance(member, property):
                if not attr.startswith("_"):
                    assert member.__doc__, f"{name}.{attr}"
