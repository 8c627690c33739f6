# Thin wrappers over the CMake presets.
.PHONY: all build run test sanitize clean

all: build

build:
	cmake --preset default
	cmake --build --preset default

run: build
	./build/nautil

test: build
	ctest --preset default

sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

clean:
	rm -rf build build-sanitize build-fuzz
