# `make` builds the programs, `make test` builds and runs every test (plain and sanitized) and
# the fuzz targets, `make demo` runs a whole session against the service simulator.
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc)
# The end-to-end cases spend their time waiting on lines and timers, not computing: this many of
# them run at once, beside JOBS unit tests (ctest resources "lines" and "cores", see
# cmake/CorvidTargets.cmake).
E2E_JOBS ?= $(shell echo $$(( $(JOBS) * 6 )))

.PHONY: all deps build build-asan build-fuzz build-tsan test test-all test-plain test-asan \
	test-fuzz test-tsan fuzz demo install package clean format

all: build

# The builds run their own jobs (ninja, ctest); `make -j` would only start the phases of
# `make test` beside one another.
.NOTPARALLEL:

# The test builds treat warnings as errors; a plain `make` does not, so that a newer compiler's
# new warning cannot stop an installation (`make test WERROR=OFF` to look past one). A plain
# `make` builds only the programs (CORVID_TESTS off), and installs only what they need.
WERROR ?= OFF
TESTS ?= OFF
DEPS ?= build
test test-all test-plain test-asan test-fuzz: WERROR = ON
test test-all test-plain test-asan test-fuzz: TESTS = ON
test test-all test-plain test-asan test-fuzz build-asan build-fuzz fuzz build-tsan test-tsan: \
	DEPS = test
demo: DEPS = demo

# Each step of `make test` notes its time here (scripts/phase); the run ends with the table.
PHASES := $(CURDIR)/build/phases.txt
test test-all test-plain test-asan test-fuzz: export CORVID_PHASES = $(PHASES)
PHASE := scripts/phase

deps:
	@$(PHASE) "install-deps $(DEPS)" scripts/install-deps $(DEPS)

build: deps
	$(PHASE) "configure build/" cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVID_WERROR=$(WERROR) -DCORVID_TESTS=$(TESTS)
	$(PHASE) "build build/" cmake --build build -j $(JOBS)

build-asan: deps
	$(PHASE) "configure build-asan/" cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCORVID_SANITIZE=ON -DCORVID_WERROR=$(WERROR) -DCORVID_TESTS=ON
	$(PHASE) "build build-asan/" cmake --build build-asan -j $(JOBS)

# One ctest run: the unit tests JOBS at a time, the end-to-end cases E2E_JOBS at a time beside
# them; a junit report per run for the summary's slowest cases.
RESOURCES = {"version": {"major": 1, "minor": 0}, "local": [{\
	"cores": [{"id": "0", "slots": $(JOBS)}], "lines": [{"id": "0", "slots": $(E2E_JOBS)}]}]}
ctest = echo '$(RESOURCES)' >$(1)/resources.json && \
	$(PHASE) "ctest $(1)/" ctest --test-dir $(1) --output-on-failure \
	  -j $$(( $(JOBS) + $(E2E_JOBS) )) --resource-spec-file $(CURDIR)/$(1)/resources.json \
	  --output-junit $(CURDIR)/$(1)/ctest-junit.xml $(2)

# The sanitized build runs each unit-test program whole in one process (its Shuffled run) and
# the end-to-end cases but the repetitions of one case over parameters: each port type once
# (CompuServe 2, 4, 6; MCI Mail 3, 5), one seed of the CompuServe kill suite, one hostile
# CompuServe service and one full disk, one listening line. Every case runs in the plain build.
# A long attachment at 115200 bps with no flow control is a case of keeping up with the line:
# sanitized programs beside a dozen others cannot, as a slow PC could not, so it runs plain only.
ASAN_SKIPPED := Cases/HostileCis\..*/[1-9] Cases/CisDiskFull\..*/[1-9] \
	Seeds/CisKillSuite\..*/seed([2-9]|[1-9][0-9]) PortTypes/CisPortType\..*/Type(3|5) \
	PortTypes/MciPortType[A-Za-z]*\..*/Type(2|4|6) Lines/SimulatorService\..*/(tcpAddress|unix) \
	MciSession\.ALongAttachmentArrivesWholeWithoutFlowControl
empty :=
space := $(empty) $(empty)
ASAN_SELECTION := -L '^(whole|e2e)$$' -E '^($(subst $(space),|,$(strip $(ASAN_SKIPPED))))( |$$)'
test-asan: export ASAN_OPTIONS = detect_leaks=1:abort_on_error=1
test-asan: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1

test-plain: build
	$(call ctest,build)

test-asan: build-asan
	$(call ctest,build-asan,$(ASAN_SELECTION))

# The fuzz targets, built with clang; `make fuzz` runs each for FUZZ_SECONDS, `make test` for a
# few seconds over its seed corpus.
FUZZ_SECONDS ?= 600
build-fuzz: deps
	$(PHASE) "configure build-fuzz/" cmake -S fuzz -B build-fuzz $(GENERATOR) \
	  -DCMAKE_CXX_COMPILER=clang++ -DCORVID_WERROR=$(WERROR)
	$(PHASE) "build build-fuzz/" cmake --build build-fuzz -j $(JOBS)

fuzz: build-fuzz
	scripts/fuzz $(FUZZ_SECONDS)

test-fuzz: build-fuzz
	$(PHASE) "fuzz (3 s a target)" scripts/fuzz 3

# Every phase, then how long each took and the slowest cases, also when a phase failed.
test:
	@rm -f $(PHASES) build/ctest-junit.xml build-asan/ctest-junit.xml
	@mkdir -p build && date +%s >$(PHASES).start
	@status=0; $(MAKE) --no-print-directory test-all || status=$$?; \
	  scripts/test-summary $(PHASES) build/ctest-junit.xml build-asan/ctest-junit.xml; \
	  exit $$status

# One phase after another: a build compiling beside the end-to-end cases would delay the
# programs they run enough to fail the cases that time a line's last bytes.
test-all: test-plain test-asan test-fuzz

# The suites that run the machine's thread beside the program's (UART, line endpoints, int 14h
# and int 6Bh services, the port drivers, a B session behind the UART) under ThreadSanitizer.
TSAN_SUITES := test_platform_machine test_platform_line test_platform_bios test_comm \
	test_comm_pty test_comm_stress test_e2e_bplus
build-tsan: deps
	cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVID_TSAN=ON \
	  -DCORVID_TESTS=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_SUITES) corvid-bplus corvid-sim

test-tsan: build-tsan
	@for suite in $(TSAN_SUITES); do \
	  echo "== $$suite"; \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/$$suite || exit 1; \
	done

demo: build
	@scripts/demo

# `make install PREFIX=/usr DESTDIR=/tmp/stage` stages an installation (the programs stripped);
# `make package` builds the .deb in build/.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

package: build
	cmake --build build --target package

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz build-tsan
