# A bounded libFuzzer run over the plug-in's host interface (clang, ASan, UBSan).
set -euo pipefail
scripts/deps.sh build clang libclang-rt-14-dev
scripts/configure.sh fuzz
cmake --build --preset fuzz --target plugin_fuzzer formats_fuzzer
ctest --preset fuzz
