#!/usr/bin/env bash
# Configures one CMake preset for a test step. Under CI (CI=true) every
# compiler warning is an error; elsewhere warnings stay warnings.
set -euo pipefail
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
cmake --preset "$1" -DSOLVANE_WARNINGS_AS_ERRORS=$werror >/dev/null
