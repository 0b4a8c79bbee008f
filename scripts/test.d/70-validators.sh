# The field's own validators on the dev build's plug-ins: pluginval at its
# strictest on the VST3 and LV2 plug-ins, the VST3 SDK's validator on the VST3
# plug-in and lv2lint on the LV2 bundle. The validators are built from the
# sources in the shared folder beside the project (../shared/validators, read
# only; for a git worktree, beside the main checkout) into build/validators,
# which later runs reuse. Without that folder the step is skipped, except
# under CI, where it must be there.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

root=${SOLVANE_ROOT:-$PWD}
source_dir=
for top in "$root" "$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null)/.."; do
  if [[ -f $top/../shared/validators/build.sh ]]; then
    source_dir=$(cd "$top/../shared/validators" && pwd)
    break
  fi
done
if [[ -z $source_dir ]]; then
  [[ ${CI:-} == true ]] && fail "CI=true: no shared/validators folder beside the project"
  echo "SKIP: no shared/validators folder beside the project" >&2
  exit 0
fi

scripts/deps.sh build xvfb xauth lv2-dev
scripts/configure.sh dev
cmake --build --preset dev --target Solvane-vst3 Solvane-lv2
# One build per version of the validators' sources (their build script and
# README name the versions), so that new sources are never run as old tools.
tools=$root/build/validators/$(cat "$source_dir/build.sh" "$source_dir/README.md" | sha256sum | cut -c1-12)
sh "$source_dir/build.sh" "$tools" >/dev/null || fail "the validators did not build (logs in $tools)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vst3=$root/build/dev/bin/Solvane.vst3
# The LV2 bundle alone in a folder (pluginval scans whatever lies beside it).
# lv2lint is given the bundle, and a path with only the LV2 vocabularies
# (whose labels it checks against), so that no installed copy of Solvane is
# found instead.
mkdir -p "$work/lv2" "$work/lv2-path" "$work/home"
cp -r "$root/build/dev/bin/Solvane.lv2" "$work/lv2/"
while IFS= read -r bundle; do
  [[ -d $bundle ]] && ln -s "$bundle" "$work/lv2-path/"
done < <(dpkg -L "lv2-dev:$(dpkg --print-architecture)" | grep -E '^/usr/lib/lv2/[^/]+\.lv2$')

run() {  # NAME LOG command...: runs it, with its output in LOG; on failure shows the end of LOG
  local name=$1 log=$2
  shift 2
  if ! timeout 900 "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "$name failed"
  fi
}

for plugin in "$vst3" "$work/lv2/Solvane.lv2"; do
  name="pluginval (strictness 10) on ${plugin##*/}"
  log=$work/pluginval-${plugin##*.}.log
  # pluginval writes its settings under HOME.
  run "$name" "$log" env HOME="$work/home" xvfb-run -a "$tools/bin/pluginval" --strictness-level 10 \
    --skip-gui-tests --validate-in-process "$plugin"
  grep -qx SUCCESS "$log" || { tail -n 40 "$log" >&2; fail "$name did not report SUCCESS"; }
  echo "validators: $name: SUCCESS"
done

log=$work/validator.log
run "VST3 validator" "$log" "$tools/bin/validator" "$vst3"
result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" || true)
[[ $result =~ ^Result:\ ([0-9]+)\ tests\ passed,\ 0\ tests\ failed ]] && ((BASH_REMATCH[1] > 0)) ||
  { tail -n 40 "$log" >&2; fail "VST3 validator: ${result:-no result line}"; }
echo "validators: VST3 validator: ${result#Result: }"

log=$work/lv2lint.log
run "lv2lint" "$log" env LV2_PATH="$work/lv2-path" "$tools/bin/lv2lint" -Mpack -I "$work/lv2/Solvane.lv2/" \
  urn:merrowgate:solvane
grep -q '\[FAIL\]' "$log" && { cat "$log" >&2; fail "lv2lint reports failures"; }
echo "validators: lv2lint: no failures ($(grep -c '\[WARN\]' "$log" || true) warnings)"
