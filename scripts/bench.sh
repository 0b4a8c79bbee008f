#!/usr/bin/env bash
# Builds the release preset and runs every benchmark: the engine's stages, the
# operation-count floor, the whole plug-in against the peer reverbs that Debian
# ships as Linux VST 2 plug-ins (interleaved in one run), and instructions per
# frame under callgrind. Not part of `make test`.
#
#   scripts/bench.sh            everything
#   BENCH_QUICK=1 scripts/bench.sh   fewer rounds, block 512 only
set -euo pipefail
cd "$(dirname "$0")/.."

peer_packages=(dragonfly-reverb-vst dpf-plugins-vst zam-plugins iem-plugin-suite-vst)
scripts/deps.sh build valgrind
for pkg in "${peer_packages[@]}"; do
  scripts/deps.sh "$pkg" || echo "peer package $pkg is not available; measuring without it" >&2
done

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" --target solvane_vst solvane_plugin_bench solvane_engine_bench solvane_engine_run \
  solvane_operation_floor >&2
bin=$build/bench

peers=()
for pkg in "${peer_packages[@]}"; do
  while IFS= read -r lib; do peers+=(--peer "$lib"); done < <(dpkg -L "$pkg" 2>/dev/null |
    grep -E '/(Dragonfly[A-Za-z]+-vst|MVerb-vst|MaGigaverb-vst|MaFreeverb-vst|ZamVerb-vst|libFdnReverb)\.so$' || true)
done

rounds=21 blocks=64,512,4096
[[ -n ${BENCH_QUICK:-} ]] && rounds=7 blocks=512

echo "## Machine"
echo
lscpu | sed -n 's/^Model name: *\(.*\)/- CPU: \1/p'
echo "- cores: $(nproc), vector units: $(grep -o -w -E 'sse2|avx2|avx512f' /proc/cpuinfo | sort -u | tr '\n' ' ')"
echo

if [[ -x $bin/solvane_engine_bench ]]; then
  echo "## Engine stages"
  echo
  "$bin/solvane_engine_bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|^-|^Benchmark'
  echo
fi

echo "## Operation floor"
echo
"$bin/solvane_operation_floor"
echo

echo "## Whole plug-in, 44.1 kHz stereo pink noise (thread CPU time, median of $rounds interleaved rounds)"
echo
"$bin/solvane_plugin_bench" "${peers[@]}" --rounds "$rounds" --blocks "$blocks" 2>/dev/null
echo

# Instructions per frame: two runs of different lengths; their difference
# cancels loading, start-up and shut-down.
instructions() {  # label type frames
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/solvane_plugin_bench" "${peers[@]}" \
    --run "$1" --type "$2" --block 512 --frames "$3" </dev/null 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
short=16384 long=81920
echo "## Instructions per stereo frame under callgrind (block 512)"
echo
echo "| plug-in | channels | samples | instructions/frame | ratio to Solvane |"
echo "|---|---|---|---:|---:|"
reference=
while IFS=$'\t' read -r label name channels types; do
  for type in $types; do
    a=$(instructions "$label" "$type" $short) b=$(instructions "$label" "$type" $long)
    [[ -z $a || -z $b ]] && continue
    per=$(( (b - a) / (long - short) ))
    [[ $label == solvane && $type == float ]] && reference=$per
    ratio=$(awk -v p="$per" -v r="$reference" 'BEGIN { if (r > 0) printf "%.2f", p / r; else printf "–" }')
    echo "| $name | $channels | $type | $per | $ratio |"
  done
done < <("$bin/solvane_plugin_bench" "${peers[@]}" --list 2>/dev/null)

# The engine alone at each vector width the processor runs (2 = SSE2, 4 = AVX2,
# 8 = AVX-512), defaults, block 512.
echo
echo "## Engine instructions per stereo frame by vector width (defaults, block 512)"
echo
echo "| lanes | float | double |"
echo "|---:|---:|---:|"
engine_instructions() {  # lanes type frames
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/solvane_engine_run" "$1" "$3" "$2" </dev/null 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for lanes in 2 4 8; do
  "$bin/solvane_engine_run" "$lanes" 512 2>/dev/null || continue
  row="| $lanes"
  for type in float double; do
    a=$(engine_instructions "$lanes" "$type" $short) b=$(engine_instructions "$lanes" "$type" $long)
    row+=" | $(( (b - a) / (long - short) ))"
  done
  echo "$row |"
done
