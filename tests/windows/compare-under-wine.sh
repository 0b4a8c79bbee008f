#!/usr/bin/env bash
# compare-under-wine.sh <Windows build folder> <reference host> <Linux plug-in> <work folder> <Wine prefix>
# Runs the Windows test host and DLL of one MinGW build under Wine, then the
# same scenario through the Linux build with the rand() values the Windows
# process drew, and compares: the sinc taps and regenGain first (the values
# a maths library would round; the engine computes them itself), then the
# record's answers, then both outputs bit for bit. The Windows host also
# checks the cross-build scenario's stored hashes itself.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
windows_build=$1 reference=$2 linux_plugin=$3 work=$4 prefix=$5
host_exe=$windows_build/tests/windows/scenario-host.exe
dll=$windows_build/plugin/Solvane.dll

command -v wine >/dev/null ||
  skip "Wine is not installed: as root, scripts/deps.sh wine wine32:i386 wine64 (Debian)"
[[ -f $host_exe && -f $dll ]] ||
  skip "$windows_build has no scenario-host.exe and Solvane.dll: scripts/test.d/50-windows.sh builds them"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true' EXIT
rm -rf "$work"
mkdir -p "$work/windows" "$work/linux" "$prefix"

windows_path() { echo "Z:${1//\//\\}"; }
echo "running $host_exe under $(wine --version)"
(cd "$work/windows" && wine "$host_exe" "$(windows_path "$dll")" .) ||
  { echo "the Windows host failed (status $?)" >&2; exit 1; }
SOLVANE_RAND_DRAWS=$(<"$work/windows/rand.txt") "$reference" "$linux_plugin" "$work/linux" ||
  { echo "the Linux reference host failed (status $?)" >&2; exit 1; }

if ! diff "$work/linux/controls.txt" "$work/windows/controls.txt" >&2; then
  echo "the builds computed different sinc taps or regenGain, which the engine computes itself" \
    "with correct rounding (lines: block, regenGain, sincFreq, taps)" >&2
  exit 1
fi
if ! diff "$work/linux/record.txt" "$work/windows/record.txt" >&2; then
  echo "the plug-in answers the Windows host differently (< Linux, > Windows)" >&2
  exit 1
fi
status=0
for output in double float; do
  if ! cmp "$work/linux/$output.raw" "$work/windows/$output.raw" >&2; then
    echo "the $output output differs from the Linux build's (the byte above; left then right channel)" >&2
    status=1
  fi
done
((status == 0)) && echo "same record, taps, regenGain and output as the Linux build" \
  "(vector kernels of $(<"$work/windows/lanes.txt") lanes; seeds from rand() values: $(<"$work/windows/rand.txt"))"
exit $status
