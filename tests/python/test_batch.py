"""Batch renders: a local cluster of three worker processes, one worker killed mid-run, gives the same bytes and
result rows as a serial run; a corrupt file is an error row; nothing half-written is left."""

import json
import os
import signal
import subprocess
import sys

import numpy as np
import pytest
import soundfile

from solvane import batch

FILES = 40


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("inputs")
    for i in range(FILES):
        audio = np.random.default_rng(i).uniform(-0.5, 0.5, (48000 * 2, 2)).astype(np.float32)
        soundfile.write(folder / f"in{i:02}.wav", audio, 48000, subtype="FLOAT")
    (folder / "in07.wav").write_bytes(b"RIFF\x10\0\0\0WAVEfmt garbage that is no audio file")
    return folder


def manifest(folder, inputs, out):
    path = folder / f"{out}.jsonl"
    (folder / out).mkdir()
    with open(path, "w") as f:
        for i in range(FILES):
            f.write(json.dumps({"input": str(inputs / f"in{i:02}.wav"), "output": f"{out}/out{i:02}.wav",
                                "key": f"file{i}", "tail": "1",
                                "parameters": {"regen": {"uniform": [0.2, 0.8]}, "Filter": {"choice": [0.2, 0.6]},
                                               "Predlay": {"normal": [0.0, 0.5]}, "Dry/Wet": 0.5}}) + "\n")
    return path


def test_a_cluster_with_a_killed_worker_equals_a_serial_run(tmp_path, inputs):
    from dask.distributed import Client, LocalCluster, wait

    serial = batch.render_serial(batch.read_manifest(manifest(tmp_path, inputs, "serial")), seed=5)
    rows = batch.read_manifest(manifest(tmp_path, inputs, "cluster"))
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        futures = batch.submit(client, rows, seed=5)
        wait(futures, return_when="FIRST_COMPLETED")
        busy = [address for address, tasks in client.processing().items() if tasks]
        pids = client.run(os.getpid, workers=busy[:1])
        for pid in pids.values():
            os.kill(pid, signal.SIGKILL)
        clustered = batch.gather(futures, rows)

    assert [r["status"] for r in clustered].count("error") == 1
    for mine, theirs in zip(serial, clustered):
        assert {k: v for k, v in mine.items() if k != "output"} == {k: v for k, v in theirs.items() if k != "output"}
    bad = serial[7]
    assert bad["status"] == "error" and bad["error"].startswith(str(inputs / "in07.wav") + ": ")
    assert "\n" not in bad["error"]
    for i in range(FILES):
        name = f"out{i:02}.wav"
        assert os.path.exists(tmp_path / "serial" / name) == (i != 7)
        if i != 7:
            assert (tmp_path / "serial" / name).read_bytes() == (tmp_path / "cluster" / name).read_bytes(), name
            assert serial[i]["frames"] == 48000 * 3
    assert sorted(os.listdir(tmp_path / "cluster")) == sorted(os.listdir(tmp_path / "serial"))  # no temporaries
    drawn = [r["parameters"]["Regen"] for r in serial if r["status"] == "done"]
    assert len(set(drawn)) == len(drawn) and all(0.2 <= v <= 0.8 for v in drawn)
    filters = [r["parameters"]["Filter"] for r in serial if r["status"] == "done"]
    assert all(min(abs(v - 0.2), abs(v - 0.6)) < 1e-6 for v in filters) and len(set(filters)) == 2
    assert all(0 <= r["parameters"]["Predlay"] <= 1 for r in serial if r["status"] == "done")


def test_draws_depend_on_the_seed_and_the_key_alone():
    rules = {"a": {"uniform": [0, 1]}, "b": {"normal": [0, 10]}, "c": 0.25}
    ranges = {"b": (-1, 1)}
    first = batch.draw_parameters(rules, 5, "k", ranges)
    assert first == batch.draw_parameters(dict(reversed(rules.items())), 5, "k", ranges)
    assert first != batch.draw_parameters(rules, 6, "k", ranges) != batch.draw_parameters(rules, 5, "j", ranges)
    assert first["c"] == 0.25 and -1 <= first["b"] <= 1


def test_the_command_renders_a_csv_manifest(tmp_path, inputs):
    (tmp_path / "m.csv").write_text("input,output,key,tail,param:Regen\n"
                                    f"{inputs / 'in01.wav'},a.wav,a,none,0.3\n"
                                    f"{inputs / 'in07.wav'},b.wav,b,none,0.3\n")
    run = subprocess.run([sys.executable, "-m", "solvane.batch", str(tmp_path / "m.csv"), "--serial",
                          "--results", str(tmp_path / "r.jsonl")], capture_output=True, text=True)
    assert run.returncode == 1
    assert run.stderr.count("\n") == 1 and "in07.wav" in run.stderr
    results = [json.loads(line) for line in (tmp_path / "r.jsonl").read_text().splitlines()]
    assert [r["status"] for r in results] == ["done", "error"]
    assert results[0]["parameters"]["Regen"] == pytest.approx(0.3) and results[0]["frames"] == 96000
    assert soundfile.info(tmp_path / "a.wav").frames == 96000 and not (tmp_path / "b.wav").exists()


def test_a_bad_manifest_is_one_line(tmp_path):
    (tmp_path / "m.jsonl").write_text('{"input": "x.wav"}\n')
    run = subprocess.run([sys.executable, "-m", "solvane.batch", str(tmp_path / "m.jsonl")], capture_output=True,
                         text=True)
    assert run.returncode == 2
    assert run.stderr == f"solvane: {tmp_path / 'm.jsonl'}: row 1 needs an input and an output\n"
