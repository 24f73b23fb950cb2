# Top-level entry points. Every target first makes sure the Debian packages
# it needs are installed (quick when they are).
.PHONY: deps build build-linux build-windows build-linux-x86_64 build-windows-x86_64 test test-times soak demo bench fuzz clean

JOBS ?= $(shell nproc)
WINEPREFIX_DIR := $(CURDIR)/build/wineprefix
RESULTS := $(CURDIR)/build/test-results
CMAKE_EXTRA := $(if $(CI),-DHOX_WARNINGS_AS_ERRORS=ON,)
SECONDS ?= 60

deps:
	@./scripts/install-deps

# The 32-bit builds (build/linux-x86, build/windows-x86) and the x86-64 ones
# (build/linux-x86_64, build/windows-x86_64).
build: deps build-linux build-windows build-linux-x86_64 build-windows-x86_64

build-linux:
	@cmake --preset linux-x86 $(CMAKE_EXTRA) >/dev/null
	@cmake --build build/linux-x86 -j $(JOBS)

build-windows:
	@cmake --preset windows-x86 $(CMAKE_EXTRA) >/dev/null
	@cmake --build build/windows-x86 -j $(JOBS)

build-linux-x86_64:
	@cmake --preset linux-x86_64 $(CMAKE_EXTRA) >/dev/null
	@cmake --build build/linux-x86_64 -j $(JOBS)

build-windows-x86_64:
	@cmake --preset windows-x86_64 $(CMAKE_EXTRA) >/dev/null
	@cmake --build build/windows-x86_64 -j $(JOBS)

# Builds what the tests need and runs every suite and check, JOBS at a time
# (scripts/run-tests); the builds run while earlier suites test.
test: deps
	@JOBS=$(JOBS) ./scripts/run-tests

# The 20 slowest tests of each suite in the last `make test`.
test-times:
	@./scripts/run-tests --times

# The thread stress test at length: SOAK_SECONDS (default 30) for each of its
# configurations, natively and under Wine.
SOAK_SECONDS ?= 30
soak: build
	@cd build/linux-x86 && HOX_STRESS_SECONDS=$(SOAK_SECONDS) ./hox_tests --gtest_filter='Tiers/ConcurrentTransfers.*'
	@cd build/windows-x86 && WINEPREFIX=$(WINEPREFIX_DIR) WINEDEBUG=-all WINEARCH=win32 \
		HOX_STRESS_SECONDS=$(SOAK_SECONDS) wine ./hox_tests.exe --gtest_filter='Tiers/ConcurrentTransfers.*'

demo: deps build-linux
	@./scripts/run-demo

bench: deps
	@./scripts/run-bench

# The transfer fuzzer over its corpus for SECONDS seconds; what it finds is
# merged into tests/fuzz/corpus.
fuzz: deps
	@FUZZ_MERGE=1 ./scripts/run-fuzz $(SECONDS)

clean:
	rm -rf build
