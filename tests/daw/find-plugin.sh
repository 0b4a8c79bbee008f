#!/usr/bin/env bash
# Does Ardour 7 find a plug-in where it looks by default?
#   find-plugin.sh [--state DIR] NAME lv2|vst3|vst2
# Prints one line, "found: ..." with the plug-in's file (exit 0) or
# "not found: ..." (exit 1); exit 2 when Ardour cannot run. Ardour looks in
# its default folders, or where LV2_PATH, VST3_PATH or LXVST_PATH say. As
# Ardour's own plug-in scan does, VST2 and VST3 files are first indexed by
# Ardour's scanner programs; the index and Ardour's settings go to a
# throwaway folder, so the user's own Ardour set-up is neither read nor
# changed. With --state DIR they go to DIR/cache and DIR/config and stay,
# for Ardour runs with XDG_CACHE_HOME and XDG_CONFIG_HOME set to those.
set -euo pipefail

state=
if [[ ${1:-} == --state ]]; then
  state=${2:?--state needs a folder}
  shift 2
fi
if (($# != 2)); then
  echo "usage: find-plugin.sh [--state DIR] NAME lv2|vst3|vst2" >&2
  exit 2
fi
name=$1
case $2 in
  lv2) type=LV2 log_type=LV2 ;;
  vst3) type=VST3 log_type=VST3 scanner=ardour-vst3-scanner ;;
  vst2) type=VST2 log_type=LXVST scanner=ardour-vst-scanner ;;
  *) echo "find-plugin.sh: unknown format $2 (lv2, vst3 or vst2)" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ardour_lib=/usr/lib/ardour7
if ! command -v ardour7-lua >/dev/null || [[ ! -d $ardour_lib ]]; then
  echo "find-plugin.sh: Ardour 7 is not installed (Debian package ardour)" >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
settings=${state:-$scratch}
mkdir -p "$settings"
export XDG_CACHE_HOME=$settings/cache XDG_CONFIG_HOME=$settings/config

list() {
  ardour7-lua "$here/list-plugins.lua" 2>"$scratch/lua.log" >"$scratch/plugins" || {
    echo "find-plugin.sh: ardour7-lua failed: $(tail -n 1 "$scratch/lua.log")" >&2
    exit 2
  }
}

list
if [[ -n ${scanner:-} ]]; then
  # The first listing has logged every file that Ardour considered on its
  # search path; its scanner indexes the new ones, as a scan in Ardour would.
  mapfile -t candidates < <(grep -o "type=\"$log_type\" path=\"[^\"]*\"" \
    "$XDG_CONFIG_HOME/ardour7/plugin_metadata/scan_log" 2>/dev/null | sed 's/.* path="\(.*\)"/\1/' || true)
  if ((${#candidates[@]})); then
    LD_LIBRARY_PATH=$ardour_lib "$ardour_lib/$scanner" -q "${candidates[@]}" >/dev/null 2>&1 || true
    list
  fi
fi

match=$(awk -F '\t' -v type="$type" -v name="$name" '$1 == type && $2 == name { print $3; exit }' "$scratch/plugins")
if [[ -n $match ]]; then
  echo "found: $type \"$name\" at $match"
  exit 0
fi
echo "not found: $type \"$name\""
exit 1
