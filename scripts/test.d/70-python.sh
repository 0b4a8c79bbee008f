# The Python module and its batch renders with pytest, on Debian's Python,
# against the everyday build; then an install into a staging folder, imported
# from there.
set -euo pipefail
scripts/deps.sh build python3-pytest python3-soundfile python3-distributed python3-scipy zam-plugins
scripts/configure.sh dev
cmake --build --preset dev
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
SOLVANE_BUILD=$PWD/build/dev /usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$stage/pytest" tests/python
DESTDIR=$stage cmake --install build/dev --prefix /usr >/dev/null
(cd "$stage" && PYTHONPATH=$stage/usr/lib/python3/dist-packages /usr/bin/python3 -c \
  'import solvane, numpy; assert solvane.Reverb()(numpy.zeros((2, 64), numpy.float32)).shape == (2, 64)')
