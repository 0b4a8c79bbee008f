#!/usr/bin/env bash
# The LV2 bundle through the LV2 project's own tools: lv2_validate checks it
# against the LV2 schemas (apart from the MOD extension's properties, which
# Debian has no schema for, should a description carry them), and lv2info lists
# Solvane with its six controls and four audio ports.
# Usage: lv2-tools.sh BUNDLE
set -euo pipefail
bundle=$1
for tool in lv2_validate lv2info sord_validate; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (scripts/deps.sh lv2-dev lilv-utils sordi)" >&2; exit 1; }
done

# lv2_validate prints each problem as "error: ..." or "warning: ..." and the
# three lines of the statement at fault; drop the MOD properties' blocks.
report=$(lv2_validate "$bundle"/*.ttl 2>&1 || true)
left=$(awk '
  /^(error|warning): / { if (block != "" && block !~ /moddevices\.com\/ns\/mod#/) print block; block = $0; next }
  block != "" { block = block "\n" $0; next }
  END { if (block != "" && block !~ /moddevices\.com\/ns\/mod#/) print block }' <<<"$report" |
  grep -v '^Found [0-9]* errors' || true)
if [[ -n $left ]]; then
  echo "FAIL: lv2_validate:" >&2
  echo "$left" >&2
  exit 1
fi
grep -q 'Found [0-9]* errors\|checked' <<<"$report" || { echo "FAIL: lv2_validate ran no checks: $report" >&2; exit 1; }

# lv2info reads the bundle through liblilv, as hosts do.
path=$(mktemp -d)
trap 'rm -rf "$path"' EXIT
ln -s "$(cd "$bundle" && pwd)" "$path/Solvane.lv2"
info=$(LV2_PATH=$path lv2info urn:merrowgate:solvane)
count() { grep -c "$1" <<<"$info" || true; }
expect() {
  [[ $2 == "$3" ]] || { echo "FAIL: lv2info: $1: expected $3, got $2" >&2; echo "$info" >&2; exit 1; }
}
expect "name" "$(grep -m1 'Name:' <<<"$info" | sed 's/.*Name: *//')" "Solvane"
expect "ports" "$(count '^	Port [0-9]*:')" 10
expect "audio ports" "$(count 'lv2core#AudioPort')" 4
expect "control ports" "$(count 'lv2core#ControlPort')" 6
names=$(grep '^		Name:' <<<"$info" | sed 's/.*Name: *//' | tail -n 6 | paste -sd,)
expect "control names" "$names" "Regen,Derez,Filter,EarlyRF,Predlay,Dry/Wet"
echo "lv2_validate and lv2info: the bundle is valid and lists six controls and four audio ports"
