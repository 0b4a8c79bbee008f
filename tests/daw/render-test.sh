#!/usr/bin/env bash
# Ardour 7 renders a session through a plug-in, headless, and its export
# must match a direct render of the same input by the plug-in's VST2 build:
#   render-test.sh WORK lv2|vst3|vst2 BUNDLE NAME VST2_LIBRARY RENDERER DAW_MATCH PARAM=VALUE...
# BUNDLE is the LV2 or VST3 bundle or the VST2 library under test, found by
# Ardour through LV2_PATH, VST3_PATH or LXVST_PATH; RENDERER is the solvane program, which renders
# through VST2_LIBRARY; DAW_MATCH the signal tool beside this script. The
# parameters go to both, by name; "Dry/Wet" sets the bound's mix.
# The test also shows that it can fail: a reference with the first parameter
# moved must not match, and without the bundle Ardour must not find the
# plug-in.
set -euo pipefail

(($# >= 8)) || { echo "usage: render-test.sh WORK lv2|vst3|vst2 BUNDLE NAME VST2_LIBRARY RENDERER DAW_MATCH PARAM=VALUE..." >&2; exit 2; }
work=$(realpath -m "$1") format=$2 bundle=$3 name=$4 vst2=$5 renderer=$6 match=$7
shift 7
params=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

case $format in
  lv2) type=LV2 path_var=LV2_PATH ;;
  vst3) type=VST3 path_var=VST3_PATH ;;
  vst2) type=VST2 path_var=LXVST_PATH ;;
  *) echo "render-test.sh: format must be lv2, vst3 or vst2" >&2; exit 2 ;;
esac
[[ -e $bundle ]] || { echo "render-test.sh: $bundle: no such bundle" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work/plugins" "$work/empty"
ln -s "$(cd "$(dirname "$bundle")" && pwd)/$(basename "$bundle")" "$work/plugins/"
# Ardour's settings and plug-in index stay inside the work folder, and a
# home of its own keeps the user's ~/.lv2 and ~/.vst3 out of the search.
export XDG_CACHE_HOME=$work/ardour/cache XDG_CONFIG_HOME=$work/ardour/config HOME=$work/home

# Phases of the tick clock: "Derez" 0.5 ticks every third frame, so three
# extra silent frames in front of the references, and impulses on three
# frames, reach every phase; a fourth does no harm.
leads=4
frames=$("$match" input "$work/input.wav")

env "$path_var=$work/plugins" "$here/find-plugin.sh" --state "$work/ardour" "$name" "$format"
# VST3_PATH adds to Ardour's system folders, and Ardour would load the first
# plug-in of the name: another copy there would be tested instead.
elsewhere=$(env "$path_var=$work/plugins" ardour7-lua "$here/list-plugins.lua" 2>/dev/null |
  awk -F '\t' -v type="$type" -v name="$name" -v own="$work/plugins/" \
    '$1 == type && $2 == name && $3 ~ /^\// && index($3, own) != 1 { print $3 }')
if [[ -n $elsewhere ]]; then
  echo "render-test.sh: another $type \"$name\" is installed ($elsewhere); Ardour might load it instead of $bundle" >&2
  exit 1
fi
env "$path_var=$work/plugins" ardour7-lua "$here/session.lua" "$work/session" session \
  "$work/input.wav" "$frames" "$type" "$name" "${params[@]}" >"$work/session.log" 2>&1 ||
  { cat "$work/session.log" >&2; exit 1; }
env "$path_var=$work/plugins" ardour7-export -b float -o "$work/export.wav" "$work/session" session \
  >"$work/export.log" 2>&1 || { cat "$work/export.log" >&2; exit 1; }
[[ -s $work/export.wav ]] || { echo "render-test.sh: Ardour wrote no export" >&2; exit 1; }

render() { # IN OUT PARAM=VALUE...
  local in=$1 out=$2
  shift 2
  local args=()
  for p in "$@"; do args+=(--param "$p"); done
  "$renderer" render "$in" "$out" --plugin "$vst2" --quiet "${args[@]}" --precision 32 --format float --tail 0
}

# The guard noise's gain, from the fully wet 64-bit impulse responses.
wet=0.5
for p in "${params[@]}"; do [[ ${p%%=*} == Dry/Wet ]] && wet=${p#*=}; done
ir_params=()
for p in "${params[@]}"; do [[ ${p%%=*} == Dry/Wet ]] || ir_params+=(--param "$p"); done
irs=()
for channel in left right; do
  for ((phase = 0; phase < leads; phase++)); do
    "$match" impulse "$work/impulse.wav" "$phase" "$channel"
    "$renderer" render "$work/impulse.wav" "$work/ir-$channel-$phase.wav" --plugin "$vst2" --quiet \
      "${ir_params[@]}" --param Dry/Wet=1 --precision 64 --format double --tail 8  # longer than the export
    irs+=("$work/ir-$channel-$phase.wav")
  done
done
gain=$("$match" guard-gain "${irs[@]}")
dry=$(awk -v w="$wet" 'BEGIN { printf "%.17g", 1 - w }')

references() { # PREFIX PARAM=VALUE...
  local prefix=$1
  shift
  local refs=()
  for ((lead = 0; lead < leads; lead++)); do
    "$match" input "$work/input-$lead.wav" "$lead" >/dev/null
    render "$work/input-$lead.wav" "$work/$prefix-$lead.wav" "$@"
    refs+=("$work/$prefix-$lead.wav")
  done
  echo "${refs[@]}"
}

echo "$type \"$name\" in Ardour against direct renders (${params[*]}):"
read -r -a refs <<<"$(references ref "${params[@]}")"
"$match" compare "$work/export.wav" "$dry" "$wet" "$gain" "${refs[@]}"

# The same comparison must fail for references with the first parameter
# moved by 0.02.
first=${params[0]%%=*} value=${params[0]#*=}
moved=("$first=$(awk -v v="$value" 'BEGIN { print (v > 0.5 ? v - 0.02 : v + 0.02) }')" "${params[@]:1}")
echo "against renders with ${moved[*]}, which must not match:"
read -r -a wrong <<<"$(references wrong "${moved[@]}")"
if "$match" compare "$work/export.wav" "$dry" "$wet" "$gain" "${wrong[@]}"; then
  echo "FAIL: the export also matches renders with other settings: the comparison proves nothing" >&2
  exit 1
fi

# And with the bundle gone, Ardour neither finds the plug-in nor builds a session.
if env "$path_var=$work/empty" "$here/find-plugin.sh" "$name" "$format"; then
  echo "FAIL: Ardour finds $type \"$name\" without its bundle" >&2
  exit 1
fi
if env "$path_var=$work/empty" ardour7-lua "$here/session.lua" "$work/missing" missing \
  "$work/input.wav" "$frames" "$type" "$name" "${params[@]}" >"$work/missing.log" 2>&1; then
  echo "FAIL: a session was built without the plug-in" >&2
  exit 1
fi
grep -h "not found" "$work/missing.log"
echo "PASS: $type \"$name\" in Ardour matches the direct render"
