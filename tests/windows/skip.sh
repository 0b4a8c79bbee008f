# Sourced by the Windows tests: a missing tool or build skips the test (CTest
# SKIP_RETURN_CODE 77) with the reason, except under CI, where it fails.
skip() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL (CI=true, nothing may be skipped): $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}
