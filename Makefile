# Everyday commands over the CMake presets. Each target installs what it
# needs first (see scripts/deps.sh).
.PHONY: demo test build bench install clean

demo:
	@scripts/deps.sh build
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev
	@build/dev/cli/solvane demo

build:
	@scripts/deps.sh build
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev

test:
	@scripts/test.sh

bench:
	@scripts/bench.sh

clean:
	rm -rf build
