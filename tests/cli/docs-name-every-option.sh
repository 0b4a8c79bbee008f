#!/usr/bin/env bash
# The manual page and the shell completions name every subcommand and every
# option that the program's own --help lists.
# Usage: docs-name-every-option.sh SOLVANE MANPAGE.scd COMPLETION...
set -euo pipefail
solvane=$1 manual=$2
shift 2
completions=("$@")
missing=()
# A word in a completion script: between spaces, quotes, brackets, commas
# or bars (bash's word lists and case patterns, zsh's _arguments entries,
# where a star marks a repeatable option).
names() {  # FILE WORD
  grep -Eq -- "(^|[][ \"'|(),{}*])$2([][ \"'|(),{}=]|$)" "$1"
}

commands=$("$solvane" --help | awk '/^Subcommands:/ {on = 1; next} on && !NF {exit} on {print $1}')
[[ -n $commands ]] || { echo "no subcommands in solvane --help" >&2; exit 1; }
for command in $commands; do
  grep -q "\*$command\*" "$manual" || missing+=("manual page: $command")
  for completion in "${completions[@]}"; do
    names "$completion" "$command" || missing+=("${completion##*/}: $command")
  done
done
for command in "" $commands; do
  for option in $("$solvane" $command --help | grep -Eo -- '(^|[ ,])--?[a-z][a-z0-9-]*' | sed 's/^[ ,]*//' | sort -u); do
    [[ $option == -h || $option == --help ]] && continue
    where="${command:-solvane} $option"
    grep -qF -- "*$option*" "$manual" || missing+=("manual page: $where")
    for completion in "${completions[@]}"; do
      names "$completion" "$option" || missing+=("${completion##*/}: $where")
    done
  done
done
if ((${#missing[@]})); then
  printf 'not documented: %s\n' "${missing[@]}" >&2
  exit 1
fi
