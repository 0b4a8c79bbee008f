#!/usr/bin/env bash
# The manual page and the bash completion name every subcommand and every
# option that the program's own --help lists.
# Usage: docs-name-every-option.sh SOLVANE MANPAGE.scd COMPLETION.bash
set -euo pipefail
solvane=$1 manual=$2 completion=$3
missing=()

commands=$("$solvane" --help | awk '/^Subcommands:/ {on = 1; next} on && !NF {exit} on {print $1}')
[[ -n $commands ]] || { echo "no subcommands in solvane --help" >&2; exit 1; }
for command in $commands; do
  grep -q "\*$command\*" "$manual" || missing+=("manual page: $command")
  grep -Eq "(^|[ \"])$command( |\"|\)|\|)" "$completion" || missing+=("completion: $command")
done
for command in "" $commands; do
  for option in $("$solvane" $command --help | grep -Eo -- '(^|[ ,])--?[a-z][a-z0-9-]*' | sed 's/^[ ,]*//' | sort -u); do
    [[ $option == -h || $option == --help ]] && continue
    where="${command:-solvane} $option"
    grep -qF -- "*$option*" "$manual" || missing+=("manual page: $where")
    grep -Eq -- "(^|[ \"|(])$option( |\"|\)|\|)" "$completion" || missing+=("completion: $where")
  done
done
if ((${#missing[@]})); then
  printf 'not documented: %s\n' "${missing[@]}" >&2
  exit 1
fi
