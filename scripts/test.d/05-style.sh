# The house rules: the sources formatted as .clang-format says, and no
# clang-tidy finding (scripts/style-check.sh).
set -euo pipefail
scripts/style-check.sh
