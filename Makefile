# `make` builds, `make test` builds and runs every test twice (plain and sanitized),
# `make demo` runs a whole session against the service simulator.
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan build-fuzz build-tsan test test-plain test-asan test-fuzz \
	test-tsan fuzz demo install package clean format

all: build

# The test builds treat warnings as errors; a plain `make` does not, so that a newer compiler's
# new warning cannot stop an installation (`make test WERROR=OFF` to look past one).
WERROR ?= OFF
test test-plain test-asan test-fuzz: WERROR = ON

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVID_WERROR=$(WERROR)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCORVID_SANITIZE=ON \
	  -DCORVID_WERROR=$(WERROR)
	cmake --build build-asan -j $(JOBS)

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The fuzz targets, built with clang; `make fuzz` runs each for FUZZ_SECONDS, `make test` for a
# few seconds over its seed corpus.
FUZZ_SECONDS ?= 600
build-fuzz: deps
	cmake -S fuzz -B build-fuzz $(GENERATOR) -DCMAKE_CXX_COMPILER=clang++ -DCORVID_WERROR=$(WERROR)
	cmake --build build-fuzz -j $(JOBS)

fuzz: build-fuzz
	scripts/fuzz $(FUZZ_SECONDS)

test-fuzz: build-fuzz
	scripts/fuzz 3

test: test-plain test-asan test-fuzz

# The suites that run the machine's thread beside the program's (UART, line endpoints, int 14h
# and int 6Bh services, the port drivers, a B session behind the UART) under ThreadSanitizer.
TSAN_SUITES := test_platform_machine test_platform_line test_platform_bios test_comm \
	test_comm_pty test_comm_stress test_e2e_bplus
build-tsan: deps
	cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVID_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_SUITES) corvid-bplus corvid-sim

test-tsan: build-tsan
	@for suite in $(TSAN_SUITES); do \
	  echo "== $$suite"; \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/$$suite || exit 1; \
	done

demo: build
	@scripts/demo

# `make install PREFIX=/usr DESTDIR=/tmp/stage` stages an installation; `make package` builds
# the .deb in build/.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

package: build
	cmake --build build --target package

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz build-tsan
