# make run   builds TONRIX and starts it on the emulated synthesizer
# make test  builds everything and runs every test
# make bench runs the benchmarks; make fuzz runs the fuzz targets for a bounded time
# make install [PREFIX=/usr/local] installs it; make deb builds the Debian package
#
# run, test, deb, bench, fuzz and sanitize first install the Debian packages they need
# that are missing (tools/setup-deps.sh: what building needs, and what testing or fuzzing
# needs besides); install only checks that building can be done, and installs no package.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

.PHONY: all deps deps-build deps-test configure build program run test bench fuzz sanitize \
	clean install deb format format-check

all: build

# Every package of every group (as CI has them).
deps:
	@tools/setup-deps.sh
deps-build:
	@tools/setup-deps.sh build
deps-test:
	@tools/setup-deps.sh build test

configure:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# Everything: the programs, the tests, the benchmarks.
build: deps-test
	@$(MAKE) --no-print-directory configure
	@cmake --build $(BUILD) -j$(JOBS)

# The programs and the files installed beside them, without the tests.
program: configure
	@cmake --build $(BUILD) -j$(JOBS) --target tonrix sixtrak-emu dist_files

# The build's own program finds the screen files in screens/.
run: deps-build
	@$(MAKE) --no-print-directory program
	TONRIX_DATA_DIR=$${TONRIX_DATA_DIR:-$(CURDIR)/screens} ./$(BUILD)/tonrix

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j$(JOBS)

clean:
	rm -rf $(BUILD)

# bin/tonrix, bin/sixtrak-emu, share/tonrix/, the manual pages, the README, the copyright
# file and the changelog, and the bash completion under PREFIX (DESTDIR, when set, is put
# before it). Builds what is not built yet; a package that building needs and that is
# missing is named, never installed.
install:
	@tools/setup-deps.sh --check build
	@$(MAKE) --no-print-directory program
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package $(BUILD)/tonrix_<version>_<arch>.deb, its dependencies found by
# dpkg-shlibdeps. Its programs are built for the package's prefix, /usr, in a build folder
# of their own (DEB_BUILD), so that they look for their data where the package puts it;
# the maintainer is the one $(BUILD) was configured with.
DEB_BUILD ?= $(BUILD)/deb
DEB_MAINTAINER = $(shell sed -n 's/^TONRIX_MAINTAINER:STRING=//p' $(BUILD)/CMakeCache.txt 2>/dev/null)
deb: deps-build
	@cmake -S . -B $(DEB_BUILD) -DCMAKE_INSTALL_PREFIX=/usr -DTONRIX_TESTS=OFF \
	  $(if $(DEB_MAINTAINER),"-DTONRIX_MAINTAINER=$(DEB_MAINTAINER)") $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(DEB_BUILD) -j$(JOBS) --target tonrix sixtrak-emu dist_files
	cd $(DEB_BUILD) && cpack -G DEB -B $(abspath $(BUILD))

bench: build
	@tools/run-bench.sh $(BUILD)

# The fuzz targets (fuzz/*.cpp), built with clang for libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, each run until 10 million inputs have been tried. FUZZ_FLAGS
# changes the bound, e.g. FUZZ_FLAGS="--seconds 20 --jobs 2" (fuzz/run-fuzz.sh).
FUZZ_BUILD ?= build-fuzz
FUZZ_FLAGS ?=
fuzz:
	@tools/setup-deps.sh build fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DTONRIX_FUZZ=ON -DTONRIX_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzzers
	@fuzz/run-fuzz.sh $(FUZZ_FLAGS) $(FUZZ_BUILD)

# The whole test suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps-test
	@cmake -S . -B build-sanitize -DTONRIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --test-dir build-sanitize --output-on-failure -j$(JOBS)

# The tree's C++ in its own style (.clang-format): format rewrites the files, format-check
# only says which differ and fails (CI runs it).
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')
format:
	clang-format -i $(FORMAT_FILES)
format-check:
	@clang-format --dry-run -Werror $(FORMAT_FILES)
