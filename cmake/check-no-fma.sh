#!/usr/bin/env bash
# check-no-fma.sh <objdump> <library or object>...
# Fails, naming the file and the first instructions found, when the code
# holds a fused multiply-add (x86 FMA3/FMA4 and AVX-512, ARM's fmadd/fmla and
# VFP vfma families) or, for 32-bit x86, x87 arithmetic: the engine's
# results are fixed to separately rounded SSE2 products and sums. Run after
# every build of the engine (engine/CMakeLists.txt).
set -euo pipefail
objdump=$1
shift
status=0
for file in "$@"; do
  found=$("$objdump" -d --no-show-raw-insn "$file" | awk -F'\t' '
    /file format/ { x87 = ($0 ~ /elf32-i386|pe-i386/) }
    NF >= 2 {
      split($2, word, " ")
      op = word[1]
      if (op ~ /^v?fn?m(add|sub)/ || op ~ /^fn?ml[as]/ || op ~ /^fn?m(ad|sb)$/ || op ~ /^vfn?m[as]\./ ||
          (x87 && op ~ /^(f(add|sub|subr|mul|div|divr)[pslt]?|fi(add|sub|subr|mul|div|divr)[sl]?|fsqrt|fsin|fcos|fsincos|fprem1?|fscale|frndint|fptan|fpatan|f2xm1|fyl2xp?1?)$/))
        print op
    }' | sort | uniq -c | sort -rn | head -5 | tr -s ' \n' ' ')
  if [[ -n $found ]]; then
    echo "error: $file holds fused multiply-add or x87 arithmetic ($found): the engine must be built with" \
      "-ffp-contract=off and without FMA or x87 code; a flag appended after ours (a compiler launcher," \
      "wrapper or toolchain file) re-enabled it" >&2
    status=1
  fi
done
exit $status
