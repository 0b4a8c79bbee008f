"""Benchmarks of the Python module and batch renders (not tests). Prints markdown tables.

  python3 bench/python/bench_python.py BUILD_DIR [--files N] [--rounds R] [--parts overhead,threads,peers,dask]

1. Python overhead: fx(audio) on 10 s of 48 kHz stereo float32 against the same render in C++
   (bench/host/HostRender.cpp: host::Renderer, blocks of 512), interleaved, median of the per-round ratios.
2. Threads: 8 instances in a pool of 8 long-lived threads (started beforehand), each rendering 4 arrays of 10 s,
   against one thread rendering the same; beside it the same in C++ with pooled threads (the ceiling).
3. Dask: N files of 10 s on 1, 2, 4 and 8 local worker processes, against a loop over `solvane render`.
4. Peers on the same 10 s: scipy.signal.fftconvolve with a 2 s stereo impulse response, sox's reverb
   (file to file, through subprocess) against `solvane render` on the same file and fx(audio).
The machine may be shared: ratios from interleaved rounds say more than the seconds.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE = 48000
FRAMES = 10 * RATE


def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def overhead(build, solvane, audio, rounds):
    fx = solvane.Reverb(seed=1)
    fx(audio)  # warm
    cpp, py, ratios = [], [], []
    for _ in range(rounds):
        run = subprocess.run([build / "bench" / "solvane_host_render", str(FRAMES), "3"], check=True,
                             capture_output=True, text=True)
        c = statistics.median(float(x) for x in run.stdout.split())
        p = statistics.median(timed(lambda: fx(audio)) for _ in range(3))
        cpp.append(c)
        py.append(p)
        ratios.append(p / c)
    print("| Python overhead (10 s, 48 kHz stereo, float32) | C++ host::Renderer | fx(audio) | ratio |")
    print("|---|---|---|---|")
    print(f"| median of {rounds} interleaved rounds | {statistics.median(cpp) * 1e3:.2f} ms | "
          f"{statistics.median(py) * 1e3:.2f} ms | {statistics.median(ratios):.3f} (worst {max(ratios):.3f}) |")
    print()


def threads(build, solvane, audio, rounds, renders=4):
    """Throughput as a pipeline gets it: a pool of 8 threads started beforehand, each rendering `renders` arrays
    on an instance of its own, against one thread rendering the same arrays on the same instances."""
    fxs = [solvane.Reverb(seed=i + 1) for i in range(8)]

    def own_share(fx):
        for _ in range(renders):
            fx(audio)

    def serial():
        for fx in fxs:
            own_share(fx)

    def cpp(threads):
        # Three rounds of one process, the median: its first round also pays for the instances' first pages.
        run = subprocess.run([build / "bench" / "solvane_host_render", str(FRAMES), "3", str(threads), str(renders)],
                             check=True, capture_output=True, text=True)
        return statistics.median(float(x) for x in run.stdout.split())

    ratios, ceilings = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        # Eight tasks at once start all eight threads; the instances are warm after them.
        list(pool.map(lambda fx: fx(audio), fxs))
        for _ in range(rounds):
            one = timed(serial)
            eight = timed(lambda: list(pool.map(own_share, fxs)))
            ratios.append(one / eight)
            ceilings.append(8 * cpp(1) / cpp(8))
    load = os.getloadavg()
    print(f"| 8 instances x {renders} renders of 10 s | throughput of 8 pooled threads over 1 thread |")
    print("|---|---|")
    print(f"| Python, ThreadPoolExecutor, median of {rounds} interleaved rounds | {statistics.median(ratios):.2f} "
          f"(lowest {min(ratios):.2f}) |")
    print(f"| C++ host::Renderer, pooled threads, the same rounds | {statistics.median(ceilings):.2f} "
          f"(lowest {min(ceilings):.2f}) |")
    print(f"| machine | {os.cpu_count()} cores, load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} "
          f"(1, 5, 15 min) |")
    print()


def dask_runs(build, work, files):
    import soundfile
    from solvane import batch

    inputs = work / "in"
    inputs.mkdir()
    rng = np.random.default_rng(1)
    for i in range(files):
        soundfile.write(inputs / f"{i:03}.wav", rng.uniform(-0.5, 0.5, (FRAMES, 2)).astype(np.float32), RATE,
                        subtype="FLOAT")
    seconds = files * 10
    print(f"| {files} files of 10 s (tail none) | seconds | audio seconds per second |")
    print("|---|---|---|")
    out = work / "cli"
    out.mkdir()
    cli = build / "cli" / "solvane"
    t = timed(lambda: [subprocess.run([cli, "render", "-q", "--tail", "0", inputs / f"{i:03}.wav",
                                       out / f"{i:03}.wav"], check=True) for i in range(files)])
    print(f"| loop over `solvane render` | {t:.2f} | {seconds / t:.0f} |")
    shutil.rmtree(out)
    for workers in (1, 2, 4, 8):
        out = work / f"dask{workers}"
        out.mkdir()
        manifest = work / f"m{workers}.jsonl"
        manifest.write_text("".join(json.dumps({"input": str(inputs / f"{i:03}.wav"), "output": str(out / f"{i:03}.wav"),
                                                "tail": "none"}) + "\n" for i in range(files)))
        from dask.distributed import Client, LocalCluster
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            rows = batch.read_manifest(manifest)
            t = timed(lambda: batch.gather(batch.submit(client, rows), rows))
        print(f"| dask, {workers} worker{'s' if workers > 1 else ''} (cluster started beforehand) | {t:.2f} | "
              f"{seconds / t:.0f} |")
        shutil.rmtree(out)
    print()


def peers(build, solvane, work, rounds):
    import scipy.signal
    import soundfile

    rng = np.random.default_rng(2)
    audio = rng.uniform(-0.5, 0.5, (2, FRAMES)).astype(np.float32)
    soundfile.write(work / "peer.wav", audio.T, RATE, subtype="FLOAT")
    decay = np.exp(-np.arange(2 * RATE) / (0.3 * RATE))
    ir = (rng.standard_normal((2, 2 * RATE)) * decay).astype(np.float32)
    fx = solvane.Reverb(seed=1)
    sox = shutil.which("sox")
    runs = {"solvane fx(audio)": lambda: fx(audio),
            "scipy fftconvolve, 2 s stereo IR": lambda: scipy.signal.fftconvolve(audio, ir, axes=1),
            "`solvane render` file to file": lambda: subprocess.run(
                [build / "cli" / "solvane", "render", "-q", "--tail", "0", work / "peer.wav", work / "s.wav"],
                check=True)}
    if sox:
        runs["sox reverb file to file"] = lambda: subprocess.run([sox, work / "peer.wav", work / "x.wav", "reverb"],
                                                                 check=True)
    times = {name: [] for name in runs}
    for _ in range(rounds):
        for name, run in runs.items():
            times[name].append(timed(run))
    base = statistics.median(times["solvane fx(audio)"])
    print("| 10 s of 48 kHz stereo | median seconds | against fx(audio) |")
    print("|---|---|---|")
    for name, t in times.items():
        print(f"| {name} | {statistics.median(t):.4f} | {statistics.median(t) / base:.1f} |")
    if not sox:
        print("| sox reverb | (sox not installed) | |")
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--files", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--parts", default="overhead,threads,peers,dask",
                        help="which of overhead, threads, peers, dask to run (comma-separated)")
    args = parser.parse_args()
    build = args.build.resolve()
    sys.path.insert(0, str(build / "python"))
    os.environ["PYTHONPATH"] = str(build / "python")
    import solvane

    audio = np.random.default_rng(1).uniform(-0.5, 0.5, (2, FRAMES)).astype(np.float32)
    parts = set(args.parts.split(","))
    if "overhead" in parts:
        overhead(build, solvane, audio, args.rounds)
    if "threads" in parts:
        threads(build, solvane, audio, args.rounds)
    with tempfile.TemporaryDirectory() as work:
        if "peers" in parts:
            peers(build, solvane, pathlib.Path(work), args.rounds)
        if "dask" in parts:
            dask_runs(build, pathlib.Path(work), args.files)


if __name__ == "__main__":
    main()
