# make run   builds TONRIX and starts it on the emulated synthesizer
# make test  builds everything and runs every test
# make bench runs the benchmarks; make fuzz runs the fuzz targets for a bounded time
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench fuzz sanitize clean

all: build

deps:
	@tools/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/tonrix

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD)
