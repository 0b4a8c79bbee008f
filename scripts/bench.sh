#!/usr/bin/env bash
# Builds the release preset and runs every benchmark: the engine's stages, the
# operation-count floor, the whole plug-in against the peer reverbs that Debian
# ships as Linux VST 2 plug-ins (interleaved in one run), and instructions per
# frame under callgrind. Not part of `make test`.
#
#   scripts/bench.sh            everything
#   BENCH_QUICK=1 scripts/bench.sh   fewer rounds, block 512, one instance only
# The 32-bit x86 build (preset i686) is counted too: the reference target's
# code, on its SSE2 floor and where the processor has AVX2; and the aarch64
# build's engine (NEON) under QEMU.
set -euo pipefail
cd "$(dirname "$0")/.."

peer_packages=(dragonfly-reverb-vst dpf-plugins-vst zam-plugins iem-plugin-suite-vst)
scripts/deps.sh build valgrind
i686_packages=(g++-multilib libgtest-dev:i386 libbenchmark-dev:i386)
have_i686=1
scripts/deps.sh "${i686_packages[@]}" qemu-user || { have_i686=; echo "no 32-bit x86 build: ${i686_packages[*]} are not available" >&2; }
for pkg in "${peer_packages[@]}"; do
  scripts/deps.sh "$pkg" || echo "peer package $pkg is not available; measuring without it" >&2
done

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" --target solvane_vst solvane_plugin_bench solvane_engine_bench solvane_engine_run \
  solvane_operation_floor solvane_worst_block >&2
bin=$build/bench
bin32=build/i686/bench
if [[ -n $have_i686 ]]; then
  cmake --preset i686 >/dev/null
  cmake --build build/i686 --target solvane_vst solvane_plugin_bench solvane_engine_run >&2
fi
binarm=build/aarch64/bench
have_aarch64=1
scripts/deps.sh clang qemu-user binutils-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross \
  libgtest-dev:arm64 libbenchmark-dev:arm64 libsndfile1-dev:arm64 libsoxr-dev:arm64 liblilv-dev:arm64 \
  libplplot17:arm64 || { have_aarch64=; echo "no aarch64 build: its cross packages are not available" >&2; }
if [[ -n $have_aarch64 ]]; then
  cmake --preset aarch64 >/dev/null
  cmake --build build/aarch64 --target solvane_engine_run >&2
fi

peers=()
for pkg in "${peer_packages[@]}"; do
  while IFS= read -r lib; do peers+=(--peer "$lib"); done < <(dpkg -L "$pkg" 2>/dev/null |
    grep -E '/(Dragonfly[A-Za-z]+-vst|MVerb-vst|MaGigaverb-vst|MaFreeverb-vst|ZamVerb-vst|libFdnReverb)\.so$' || true)
done

rounds=21 blocks=16,64,128,512 instances=1,16
[[ -n ${BENCH_QUICK:-} ]] && rounds=7 blocks=512 instances=1

echo "## Machine"
echo
lscpu | sed -n 's/^Model name: *\(.*\)/- CPU: \1/p'
echo "- cores: $(nproc), vector units: $(grep -o -w -E 'sse2|avx2|avx512f' /proc/cpuinfo | sort -u | tr '\n' ' ')"
for lanes in 8 4 2; do  # the widest kernel this processor runs is the one Solvane picks
  if "$bin/solvane_engine_run" "$lanes" 512 2>/dev/null; then
    echo "- Solvane's vector width here: $lanes lanes ($([[ $lanes == 8 ]] && echo AVX-512 || { [[ $lanes == 4 ]] && echo AVX2 || echo SSE2; }))"
    break
  fi
done
echo "- every timed call runs with the floating-point control state found at start (MXCSR, x87 on 32-bit),"
echo "  put back after every plug-in load and before every processing call"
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
echo "With K instances each plug-in runs one block of each instance in turn; ns/frame is per frame of one instance."
echo
"$bin/solvane_plugin_bench" "${peers[@]}" --rounds "$rounds" --blocks "$blocks" --instances "$instances" \
  --types float 2>/dev/null
echo
"$bin/solvane_plugin_bench" "${peers[@]}" --rounds "$rounds" --blocks 512 --types double 2>/dev/null |
  sed '/^Floating-point control state/,/^$/d'  # said above
echo

# The worst block a host sees against the median, Solvane and Dragonfly
# Plate: fresh instances opened together, every block timed.
plate=()
for lib in "${peers[@]}"; do [[ $lib == */DragonflyPlateReverb-vst.so ]] && plate=(--peer "$lib"); done
worst_runs=(--repetitions 7 --blocks 4096)
[[ -n ${BENCH_QUICK:-} ]] && worst_runs=(--repetitions 3 --blocks 2048)
echo "## Worst block against the median (block 64, 44.1 kHz, fresh instances opened together)"
echo
"$bin/solvane_worst_block" "${plate[@]}" --instances 1,64 "${worst_runs[@]}"
echo

# Instructions per frame: two runs of different lengths; their difference
# cancels loading, start-up and shut-down. callgrind's 32-bit x86 CPU has no
# AVX, so the 32-bit build's wider kernels are counted under QEMU's user-mode
# emulator instead, one instruction per translated block and every block
# logged as it runs (the two ways agree: 178 and 483 per frame for the 64-bit
# AVX2 and 32-bit SSE2 paths).
# With count_in set to a function name, callgrind counts only that function
# and what it calls: the call into the plug-in, without the host's own work.
# Prints nothing when the program fails (a width valgrind cannot run, say).
count_in=
callgrind() {  # program arguments...
  local out
  out=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null ${count_in:+"--toggle-collect=$count_in"} "$@" \
    </dev/null 2>&1) || return 0
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' <<<"$out"
}
qemu_i386() {  # program arguments... (nothing when the program fails)
  local out
  out=$(qemu-i386 -cpu max -singlestep -d exec,nochain -D /dev/stdout "$@" </dev/null 2>/dev/null | grep -c '^Trace') ||
    return 0
  echo "$out"
}
qemu_aarch64() {  # program arguments... (nothing when the program fails)
  local out
  out=$(qemu-aarch64 -L /usr/aarch64-linux-gnu -singlestep -d exec,nochain -D /dev/stdout "$@" </dev/null 2>/dev/null |
    grep -c '^Trace') || return 0
  echo "$out"
}
per_frame() {  # counter short long program arguments... (the frame count follows them)
  local counter=$1 short=$2 long=$3 a b
  shift 3
  a=$($counter "$@" "$short") b=$($counter "$@" "$long")
  if [[ -n $a && -n $b ]]; then echo $(( (b - a) / (long - short) )); fi
}
per_frame_exact() {  # like per_frame, to two decimals
  local counter=$1 short=$2 long=$3 a b
  shift 3
  a=$($counter "$@" "$short") b=$($counter "$@" "$long")
  if [[ -n $a && -n $b ]]; then awk -v a="$a" -v b="$b" -v n=$((long - short)) 'BEGIN { printf "%.2f", (b - a) / n }'; fi
}
counted() {  # program arguments... (the frame count follows them)
  per_frame callgrind 16384 81920 "$@"
}
instructions() {  # label type block
  counted "$bin/solvane_plugin_bench" "${peers[@]}" --run "$1" --type "$2" --block "$3" --frames
}
# The VST 2.4 host's processing call: the plug-in alone is counted.
count_in='vst::HostedPlugin::process*'
echo "## Instructions per stereo frame under callgrind (block 512)"
echo
echo "Counted: the host's processing call and everything it runs (callgrind --toggle-collect), so the"
echo "benchmark's own work (its input, its loop) is not in the figures."
echo
echo "| plug-in | channels | samples | instructions/frame | ratio to Solvane |"
echo "|---|---|---|---:|---:|"
reference=
while IFS=$'\t' read -r label name channels types; do
  for type in $types; do
    per=$(instructions "$label" "$type" 512)
    [[ -z $per ]] && continue
    [[ $label == solvane && $type == float ]] && reference=$per
    ratio=$(awk -v p="$per" -v r="$reference" 'BEGIN { if (r > 0) printf "%.2f", p / r; else printf "–" }')
    echo "| $name | $channels | $type | $per | $ratio |"
  done
done < <("$bin/solvane_plugin_bench" "${peers[@]}" --list 2>/dev/null)

# By block size: the fixed cost of each call spread over fewer frames.
echo
echo "## Instructions per stereo frame by block size (float)"
echo
row="| plug-in"
for block in 16 64 128 512; do row+=" | block $block"; done
echo "$row |"
echo "|---|---:|---:|---:|---:|"
block_row() {  # name counter program arguments... (before --block)
  local name=$1 counter=$2 block
  shift 2
  row="| $name"
  for block in 16 64 128 512; do row+=" | $($counter "$@" --block $block --frames)"; done
  echo "$row |"
}
qemu_counted() { per_frame qemu_i386 8192 16384 "$@"; }
block_row "Solvane, 64-bit, AVX2 (callgrind's widest)" counted "$bin/solvane_plugin_bench" --run solvane --type float
# The cases whose ticks don't fill whole vectors (three frames apart, ten).
for setup in solvane-96k solvane-derez0.5 solvane-derez0.1 solvane-silence; do
  block_row "$("$bin/solvane_plugin_bench" --list 2>/dev/null | awk -F'\t' -v s="$setup" '$1 == s { print $2 }'), 64-bit, AVX2" \
    counted "$bin/solvane_plugin_bench" --run "$setup" --type float
done
if [[ -n $have_i686 ]]; then
  block_row "Solvane, 32-bit x86, SSE2" counted "$bin32/solvane_plugin_bench" --run solvane --type float
  block_row "Solvane, 32-bit x86, AVX2 (QEMU)" qemu_counted "$bin32/solvane_plugin_bench" --run solvane --type float
fi
while IFS=$'\t' read -r label name _; do
  [[ $label == dragonfly-plate ]] &&
    block_row "$name" counted "$bin/solvane_plugin_bench" "${peers[@]}" --run "$label" --type float
done < <("$bin/solvane_plugin_bench" "${peers[@]}" --list 2>/dev/null)

# The engine alone at each vector width the processor runs (2 = SSE2, 4 = AVX2,
# 8 = AVX-512), defaults, block 512.
echo
echo "## Engine instructions per stereo frame by vector width (defaults, block 512)"
echo
echo "| build | lanes | float | double |"
echo "|---|---:|---:|---:|"
engine_count() {  # counter program lanes type frames
  $1 "$2" "$3" "$5" "$4"
}
engine_rows() {  # build name, counter, short, long, engine program
  local name=$1 counter=$2 short=$3 long=$4 program=$5 lanes type per under
  for lanes in 2 4 8; do
    "$program" "$lanes" 512 2>/dev/null || continue
    row="| $name | $lanes"
    for type in float double; do
      per=$(per_frame "engine_count $counter $program $lanes $type" "$short" "$long")
      # The processor runs this width but the counter's CPU does not (valgrind and QEMU have no AVX-512).
      [[ $counter == callgrind ]] && under=valgrind || under=QEMU
      row+=" | ${per:-not countable under $under}"
    done
    echo "$row |"
  done
}
count_in=
engine_rows "64-bit" callgrind 16384 81920 "$bin/solvane_engine_run"
[[ -n $have_i686 ]] && engine_rows "32-bit x86 (QEMU)" qemu_i386 8192 16384 "$bin32/solvane_engine_run"
# aarch64 has the two-lane NEON kernels only; its programs run under QEMU.
if [[ -n $have_aarch64 ]]; then
  row="| aarch64, NEON (QEMU) | 2"
  for type in float double; do
    row+=" | $(per_frame "engine_count qemu_aarch64 $binarm/solvane_engine_run 2 $type" 8192 16384)"
  done
  echo "$row |"
fi

# The LV2, VST3 and CLAP builds against the VST 2.4 build: the same engine
# behind each format's host interface. Counted: the call into the plug-in
# alone (the benchmark's input is made once, before anything is measured,
# and its host's own part of each call is outside the counted function).
cmake --build "$build" --target solvane_formats_bench >&2
echo
echo "## Each plug-in format against the VST 2.4 build (float, median of $rounds interleaved rounds)"
echo
"$bin/solvane_formats_bench" --rounds "$rounds" --blocks 16,512 2>/dev/null
echo
echo "Instructions per stereo frame under callgrind, the plug-in's call alone:"
echo
echo "| format | block 16 | ratio to VST2 | block 512 | ratio to VST2 |"
echo "|---|---:|---:|---:|---:|"
count_in='solvaneEnterPlugin*'
declare -A vst2_count
for format in VST2 LV2 VST3 CLAP; do
  row="| $format"
  for block in 16 512; do
    per=$(per_frame_exact callgrind 16384 81920 "$bin/solvane_formats_bench" --count "$format" --block "$block" --frames)
    [[ $format == VST2 ]] && vst2_count[$block]=$per
    row+=" | $per | $(awk -v p="$per" -v r="${vst2_count[$block]}" 'BEGIN { if (r > 0) printf "%.3f", p / r; else printf "–" }')"
  done
  echo "$row |"
done
