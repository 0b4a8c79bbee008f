# The Python module and its batch renders with pytest, on Debian's Python,
# against the everyday build; then installs under /usr and /usr/local into a
# staging folder, imported from there as Debian's python3 searches.
set -euo pipefail
scripts/deps.sh build python3-pytest python3-soundfile python3-distributed python3-scipy zam-plugins
scripts/configure.sh dev
cmake --build --preset dev
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
SOLVANE_BUILD=$PWD/build/dev /usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$stage/pytest" tests/python
# Installed under /usr and under /usr/local, the module is found by Debian's
# python3 with PYTHONPATH unset, through its own search path moved into the
# staging folder: each entry under the prefix gets the staging folder in front.
for prefix in /usr /usr/local; do
  root=$stage/root${prefix//\//-}
  DESTDIR=$root cmake --install build/dev --prefix $prefix >/dev/null
  (cd "$stage" && env -u PYTHONPATH /usr/bin/python3 -I - "$root" "$prefix" <<'EOF'
import sys
root, prefix = sys.argv[1], sys.argv[2]
moved = [root + p for p in sys.path if p.startswith(prefix + "/")]
sys.path[:0] = moved
import numpy, solvane
assert solvane.__file__.startswith(root + prefix + "/"), (solvane.__file__, moved)
assert solvane.Reverb()(numpy.zeros((2, 64), numpy.float32)).shape == (2, 64)
EOF
  ) || { echo "70-python: the module installed under $prefix is not where Debian's python3 looks" >&2; exit 1; }
done
