#!/usr/bin/env bash
# Runs every test suite: each step in scripts/test.d runs in name order and
# installs what it needs itself. A step fails the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
export SOLVANE_ROOT=$PWD
for step in scripts/test.d/*.sh; do
  echo "==> ${step##*/}"
  bash "$step"
done
echo "==> all test steps passed"
