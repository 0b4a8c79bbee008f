#!/usr/bin/env bash
# A new user's walk through the README: every `$ build/dev/cli/solvane ...`
# line in its examples runs as written, in order, in a folder of its own
# where build/dev is the build under test. For each one, against what the
# README shows below it:
# - a "solvane: FILE: ..." line shown means stderr names FILE the same way
#   (an error or a note); a non-zero exit must be such a shown line;
# - otherwise the exit is 0 and the first word of standard output is the
#   first word shown (lines that only a terminal gets, the speed summary
#   with "realtime", are not compared);
# The wording after those first words is free to change.
# Usage: readme-walkthrough.sh README.md BUILD_DIR
set -euo pipefail
readme=$(realpath "$1") build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p build bin
ln -s "$build" build/dev
solvane=build/dev/cli/solvane

# The recordings a reader brings along, made from the demo signal; a new
# example that reads another file fails below with "no such file" until it
# is added here.
"$solvane" demo -q fixture.wav >/dev/null
cp fixture.wav a.wav
cp fixture.wav b.wav
cp fixture.wav dry.wav
"$solvane" render fixture.wav take.mp3 --dry-wet 0 --tail 0 -q
"$solvane" render fixture.wav drums_hot.wav --dry-wet 0 --tail 0 --format pcm16 --gain 6 -q 2>/dev/null
"$solvane" ir take-96k.wav --rate 96000 --dry-wet 0.5 -q >/dev/null
rm fixture.wav
# A player that checks it is given a WAV stream.
cat >bin/aplay <<'PLAYER'
#!/usr/bin/env bash
[[ $(head -c 4) == RIFF ]] && cat >/dev/null
PLAYER
chmod +x bin/aplay
export PATH=$work/bin:$PATH

failures=0
check() {  # LINE COMMAND SHOWN...
  local line=$1 command=$2 status=0
  shift 2
  bash -o pipefail -c "$command" >out 2>err </dev/null || status=$?
  local shown_error="" shown_first="" text
  for text in "$@"; do
    if [[ $text =~ ^solvane:\ ([^:]+): ]]; then
      shown_error=${BASH_REMATCH[1]}
    elif [[ -z $shown_first && -n $text && $text != *realtime* ]]; then
      shown_first=${text%% *}
    fi
  done
  local problem=""
  if [[ -n $shown_error ]]; then
    grep -q "^solvane: $shown_error: " err || problem="stderr does not name $shown_error: $(head -c 300 err)"
  elif ((status != 0)); then
    problem="exit $status: $(head -c 300 err)"
  elif [[ -n $shown_first && $(head -n 1 out | cut -d' ' -f1) != "$shown_first" ]]; then
    problem="standard output starts \"$(head -n 1 out)\", the README shows \"$shown_first ...\""
  fi
  if ((status != 0)) && [[ -z $shown_error ]] && [[ -z $problem ]]; then
    problem="exit $status where the README shows no failure"
  fi
  if [[ -n $problem ]]; then
    echo "README line $line: $command: $problem" >&2
    failures=$((failures + 1))
  fi
}

commands=0 in_block=0 line=0 command="" command_line=0
shown=()
while IFS= read -r text || [[ -n $text ]]; do
  line=$((line + 1))
  if [[ $text == '```'* ]]; then
    if ((in_block)) && [[ -n $command ]]; then
      check "$command_line" "$command" "${shown[@]}"
      command=""
    fi
    in_block=$((1 - in_block))
    continue
  fi
  ((in_block)) || continue
  if [[ $text == '$ '* ]]; then
    [[ -n $command ]] && check "$command_line" "$command" "${shown[@]}"
    command="" shown=()
    if [[ $text == '$ build/dev/cli/solvane'* ]]; then
      command=${text#\$ } command_line=$line
      commands=$((commands + 1))
    fi
  elif [[ -n $command ]]; then
    shown+=("$text")
  fi
done <"$readme"

((commands > 0)) || { echo "no solvane examples found in $readme" >&2; exit 1; }
((failures == 0)) || exit 1
echo "README walkthrough: $commands commands ran as shown"
