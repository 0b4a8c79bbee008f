#!/usr/bin/env bash
# check-exports.sh <objdump> <library> [export...]
# The library exports exactly the names given, undecorated (by default the
# VST 2.4 entry: VSTPluginMain and main, at one address), and imports only
# DLLs that every Windows has.
set -euo pipefail
source "$(dirname "$0")/skip.sh"
objdump=$1 dll=$2
shift 2
expected=$(printf '%s\n' "${@:-VSTPluginMain main}" | xargs -n1 | sort | xargs)
system_dlls=" kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll "

command -v "$objdump" >/dev/null ||
  skip "$objdump not found: scripts/deps.sh g++-mingw-w64-i686 g++-mingw-w64-x86-64"
[[ -f $dll ]] || skip "$dll not built: scripts/test.d/50-windows.sh builds the mingw32 and mingw64 presets"

dump=$("$objdump" -p "$dll")
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^\t\[/ {print $NF}' | sort | xargs)
addresses=$(sed -n '/^Export Address Table/,/^$/p' <<<"$dump" | awk '/^\t\[/ {print $(NF-2)}' | sort -u | xargs)
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u | xargs)

status=0
if [[ $names != "$expected" ]]; then
  echo "exports are '$names', expected exactly $expected" >&2
  status=1
fi
if [[ $# -eq 0 && ( $addresses == *" "* || -z $addresses ) ]]; then
  echo "the exports lead to more than one address: $addresses" >&2
  status=1
fi
for import in $imports; do
  if [[ $system_dlls != *" $import "* ]]; then
    echo "imports $import, which Windows does not provide (link the runtime statically)" >&2
    status=1
  fi
done
echo "exports: $names at $addresses; imports: $imports"
exit $status
