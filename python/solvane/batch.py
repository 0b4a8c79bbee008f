"""Batch renders of a manifest, one file a task, on dask.distributed (or serially).

A manifest is JSON Lines (one object a line) or CSV (a header row), one row a
file:

    input       the file to render (relative paths: to the manifest's folder)
    output      the file to write, whole or not at all (a temporary renamed into place)
    plugin      a VST 2.4, CLAP, VST3 or LV2 effect by path, URI or name; empty for the built-in Solvane
    parameters  {"name": value or distribution, ...}  (CSV: JSON text, or columns "param:NAME")
    key         what seeds the random draws (default: the output as written in the manifest)
    seed        the built-in Solvane's noise seed (default 1)
    tail        "auto" (default), seconds, or "none"
    subtype     the output's sample format, as soundfile names it (default FLOAT)

A distribution is {"uniform": [low, high]}, {"normal": [mean, sd]} (clipped into
the parameter's range) or {"choice": [a, b, ...]}. Draws come from a generator
seeded by the batch seed and the row's key alone, so the same manifest and seed
give the same files, byte for byte, on any number of workers and after retries.

Every row gives one result row: key, input, output, status ("done" or
"error"), error (one line), frames, peak, clipped (samples beyond full scale),
nonfinite (NaN or infinite samples), parameters (the values used).

    python3 -m solvane.batch MANIFEST [--results FILE] [--scheduler ADDRESS] [--workers N] [--seed S]
"""

import argparse
import csv
import glob
import hashlib
import json
import math
import os
import sys
import uuid

import numpy as np

__all__ = ["read_manifest", "draw_parameters", "render_row", "render_serial", "submit", "render_manifest", "main"]


class ManifestError(ValueError):
    """A manifest that cannot be read, with one line naming the file and what is wrong."""


def _row_from_csv(record):
    row, parameters = {}, {}
    for name, value in record.items():
        if name is None or value is None or value == "":
            continue
        if name.startswith("param:"):
            try:
                parameters[name[len("param:"):]] = json.loads(value)
            except ValueError:
                parameters[name[len("param:"):]] = value
        elif name == "parameters":
            parameters.update(json.loads(value))
        else:
            row[name] = value
    row["parameters"] = parameters
    return row


def read_manifest(path):
    """The manifest's rows as dicts, paths made absolute against the manifest's folder."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    try:
        with open(path, newline="", encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ManifestError(f"{path}: cannot read the manifest: {e.strerror}") from None
    rows = []
    try:
        if path.endswith(".csv"):
            rows = [_row_from_csv(r) for r in csv.DictReader(text.splitlines())]
        else:
            for number, line in enumerate(text.splitlines(), 1):
                if line.strip():
                    rows.append(json.loads(line))
    except ValueError as e:
        raise ManifestError(f"{path}: not a manifest: {e}") from None
    for number, row in enumerate(rows, 1):
        if not isinstance(row, dict) or not row.get("input") or not row.get("output"):
            raise ManifestError(f"{path}: row {number} needs an input and an output")
        if not isinstance(row.get("parameters", {}), dict):
            raise ManifestError(f"{path}: row {number}: parameters must be an object of name: value")
        row.setdefault("key", row["output"])  # as written, so that the folder can move
        for side in ("input", "output"):
            row[side] = os.path.join(folder, row[side])
        if row.get("plugin") and os.sep in row["plugin"] and "://" not in row["plugin"]:
            row["plugin"] = os.path.join(folder, row["plugin"])
    keys = [str(r["key"]) for r in rows]
    if len(set(keys)) != len(keys):
        raise ManifestError(f"{path}: two rows have the same key (or output)")
    return rows


def _generator(seed, key):
    digest = hashlib.sha256(f"{int(seed)}\0{key}".encode()).digest()
    return np.random.default_rng(int.from_bytes(digest[:16], "little"))


def draw_parameters(parameters, seed, key, ranges):
    """The values for one row: fixed values as given, distributions drawn in name order.

    ranges maps each parameter name to (low, high), to clip normal draws into.
    """
    rng = _generator(seed, key)
    values = {}
    for name in sorted(parameters):
        given = parameters[name]
        low, high = ranges.get(name, (-math.inf, math.inf))
        if isinstance(given, dict):
            (kind, arguments), = given.items() if len(given) == 1 else [(None, None)]
            if kind == "uniform":
                value = float(rng.uniform(*arguments))
            elif kind == "normal":
                value = float(np.clip(rng.normal(*arguments), low, high))
            elif kind == "choice":
                value = float(arguments[int(rng.integers(len(arguments)))])
            else:
                raise ValueError(f"{name}: a distribution is uniform, normal or choice, not {given}")
        else:
            value = float(given)
        values[name] = value
    return values


def _tail(row):
    tail = row.get("tail", "auto")
    if tail in ("none", None, ""):
        return None
    return tail if tail == "auto" else float(tail)


def _open(row):
    import solvane

    if row.get("plugin"):
        return solvane.load_plugin(row["plugin"])
    return solvane.Reverb(seed=int(row.get("seed", 1)))


_SFC_SET_ADD_PEAK_CHUNK = 0x1050  # sndfile.h


def _without_peak_chunk(writer):
    """Float WAV and AIFF files get a PEAK chunk holding the time of writing; without it, the same samples
    are the same bytes. soundfile has no call for it, so this goes through its handle to libsndfile."""
    import soundfile

    snd, ffi = getattr(soundfile, "_snd", None), getattr(soundfile, "_ffi", None)
    if snd is not None and ffi is not None:
        snd.sf_command(writer._file, _SFC_SET_ADD_PEAK_CHUNK, ffi.NULL, 0)


def _render(row, seed, result):
    import soundfile

    fx = _open(row)
    ranges = {name: (p.min, p.max) for name, p in fx.parameters.items()}
    given = {fx.parameters[name].name: value for name, value in row.get("parameters", {}).items()}
    values = draw_parameters(given, seed, str(row["key"]), ranges)
    for name, value in values.items():
        fx.parameters[name].value = value
    result["parameters"] = {p.name: p.value for p in fx.parameters.values()}
    output = row["output"]
    folder, name = os.path.split(output)
    prefix = f".{name}.solvane-unfinished-"
    # A worker killed while writing this row leaves its temporary; the rerun clears it away.
    for stale in glob.glob(glob.escape(os.path.join(folder, prefix)) + "*"):
        os.remove(stale)
    temporary = os.path.join(folder, prefix + uuid.uuid4().hex[:12])
    kind = os.path.splitext(output)[1][1:].upper() or "WAV"
    try:
        with soundfile.SoundFile(row["input"]) as reader:
            with soundfile.SoundFile(temporary, "w", reader.samplerate, sum(fx.output_channels),
                                     row.get("subtype", "FLOAT"), format=kind) as writer:
                _without_peak_chunk(writer)
                for block in fx.stream_blocks(reader, tail=_tail(row)):
                    finite = np.isfinite(block)
                    result["nonfinite"] += int(block.size - np.count_nonzero(finite))
                    magnitude = np.abs(np.where(finite, block, 0))
                    result["peak"] = max(result["peak"], float(magnitude.max(initial=0)))
                    result["clipped"] += int(np.count_nonzero(magnitude > 1.0))
                    result["frames"] += block.shape[1]
                    writer.write(block.T)
        os.replace(temporary, output)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def render_row(row, seed=0):
    """Renders one row and returns its result row; any failure becomes status "error" with one line."""
    result = {"key": str(row["key"]), "input": row["input"], "output": row["output"], "status": "done",
              "error": "", "frames": 0, "peak": 0.0, "clipped": 0, "nonfinite": 0, "parameters": {}}
    try:
        _render(row, seed, result)
    except Exception as e:  # every failure is the row's, never the worker's
        text = " ".join(str(e).split()) or type(e).__name__
        result.update(status="error", error=text if text.startswith(row["input"]) else f"{row['input']}: {text}",
                      frames=0, peak=0.0, clipped=0, nonfinite=0)
    return result


def render_serial(rows, seed=0):
    """Renders every row in this process, in order: the reference a cluster's run must equal."""
    return [render_row(row, seed) for row in rows]


def submit(client, rows, seed=0, retries=2):
    """Submits one task a row to a dask.distributed client; returns the futures in row order."""
    keys = ["solvane-" + hashlib.sha256(f"{seed}:{row['key']}".encode()).hexdigest()[:16] for row in rows]
    return [client.submit(render_row, row, seed, key=key, retries=retries, pure=False)
            for row, key in zip(rows, keys)]


def gather(futures, rows):
    """The result rows in row order; a task that could not finish (its workers died) is an error row."""
    results = []
    for future, row in zip(futures, rows):
        try:
            results.append(future.result())
        except Exception as e:
            results.append({"key": str(row["key"]), "input": row["input"], "output": row["output"],
                            "status": "error", "error": f"{row['input']}: the task failed: {type(e).__name__}: {e}",
                            "frames": 0, "peak": 0.0, "clipped": 0, "nonfinite": 0, "parameters": {}})
    return results


def render_manifest(manifest, seed=0, scheduler=None, workers=None, retries=2):
    """Renders a manifest on a cluster: an existing scheduler's address, or a local cluster of `workers` processes."""
    from dask.distributed import Client, LocalCluster

    rows = read_manifest(manifest)
    if scheduler:
        with Client(scheduler) as client:
            return gather(submit(client, rows, seed, retries), rows)
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        return gather(submit(client, rows, seed, retries), rows)


def write_results(results, path):
    """The result rows as JSON Lines, written whole or not at all ("-": standard output)."""
    text = "".join(json.dumps(r, sort_keys=True) + "\n" for r in results)
    if path == "-":
        sys.stdout.write(text)
        return
    temporary = f"{path}.solvane-unfinished-{uuid.uuid4().hex[:12]}"
    try:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def main(argv=None):
    """The `solvane batch` command: renders a manifest and writes its result rows; exit 1 if any row failed."""
    parser = argparse.ArgumentParser(prog="solvane batch", description="Render every row of a manifest.")
    parser.add_argument("manifest", help="JSON Lines (.jsonl) or CSV (.csv) manifest")
    parser.add_argument("--results", default="-", help="where the result rows go (JSON Lines; default: standard output)")
    parser.add_argument("--scheduler", help="a dask scheduler's address (default: a local cluster)")
    parser.add_argument("--workers", type=int, help="local cluster: worker processes (default: one per core)")
    parser.add_argument("--seed", type=int, default=0, help="the batch seed for random parameters (default 0)")
    parser.add_argument("--serial", action="store_true", help="render in this process, one file after another")
    args = parser.parse_args(argv)
    try:
        if args.serial:
            results = render_serial(read_manifest(args.manifest), args.seed)
        else:
            results = render_manifest(args.manifest, args.seed, args.scheduler, args.workers)
        write_results(results, args.results)
    except (ManifestError, OSError) as e:
        print(f"solvane: {e}", file=sys.stderr)
        return 2
    failed = [r for r in results if r["status"] != "done"]
    for r in failed:
        print(f"solvane: {r['error']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
