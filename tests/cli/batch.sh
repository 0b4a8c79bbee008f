#!/usr/bin/env bash
# `solvane batch` runs the Python module's batch renderer with its arguments
# as given (no shell between), renders a one-row manifest, and says in one
# line when the module cannot be imported.
# Usage: batch.sh SOLVANE PYTHON_BUILD_DIR (or "none" when the module is not built: skipped)
set -euo pipefail
solvane=$1 pydir=$2
if [[ $pydir == none ]]; then
  echo "SKIP: the Python module is not built" >&2
  exit 77
fi
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export PYTHONPATH=$pydir

# A name a shell would split and expand reaches the manifest reader whole.
odd='a b;$(touch pwned) *.jsonl'
echo '{"input": "x.wav"}' >"$odd"
status=0
"$solvane" batch "$odd" 2>err || status=$?
((status == 2)) || fail "a bad manifest: exit status $status"
[[ $(cat err) == "solvane: $odd: row 1 needs an input and an output" ]] || fail "a bad manifest: $(cat err)"
[[ ! -e pwned ]] || fail "the manifest's name went through a shell"

# Without the module: one line, status 1.
mkdir empty
status=0
PYTHONPATH=$work/empty "$solvane" batch "$odd" 2>err || status=$?
((status == 1)) || fail "without the module: exit status $status"
[[ $(wc -l <err) -eq 1 && $(cat err) == "solvane: batch: "*"cannot import solvane.batch"* ]] ||
  fail "without the module: $(cat err)"

# A one-row manifest, rendered in this process; soundfile reads and writes the files.
if ! /usr/bin/python3 -c 'import soundfile' 2>/dev/null; then
  echo "SKIP: python3-soundfile is missing, nothing rendered" >&2
  exit 0
fi
"$solvane" ir in.wav --tail 0.2 --rate 48000 -q >/dev/null
frames=$(/usr/bin/python3 -c 'import soundfile; print(soundfile.info("in.wav").frames)')
echo "{\"input\": \"in.wav\", \"output\": \"out.wav\", \"key\": \"a\", \"tail\": \"none\"}" >rows.jsonl
"$solvane" batch rows.jsonl --serial --results results.jsonl || fail "batch on a one-row manifest failed"
/usr/bin/python3 - "$frames" <<'PY' || fail "the results: $(cat results.jsonl)"
import json, sys, soundfile
rows = [json.loads(line) for line in open("results.jsonl")]
assert len(rows) == 1 and rows[0]["status"] == "done", rows
assert rows[0]["frames"] == int(sys.argv[1]) == soundfile.info("out.wav").frames, rows
PY
echo "batch: arguments passed whole, a missing module is one line, a manifest rendered"
