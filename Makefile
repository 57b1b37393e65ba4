# Thin wrapper over the scripts and CMake.  `make demo ARGS="/B --line=sim,pace"`
# passes arguments to the program.
.PHONY: all build demo test clean

all: build

build:
	scripts/setup.sh
	cmake -S . -B build -G Ninja >/dev/null
	ninja -C build

# The demo needs only the program (the host simulator is built into it).
demo:
	scripts/setup.sh
	cmake -S . -B build -G Ninja >/dev/null
	ninja -C build posmikan
	scripts/demo.sh $(ARGS)

test:
	scripts/test.sh

clean:
	rm -rf build build-asan build-release build-fuzz
