# The two set-up commands of the README:
#   make run   installs what is missing, builds, and starts the program (under xvfb-run without a display)
#   make test  installs what is missing, builds, and runs every test
# Developer and CI targets build with warnings as errors; a plain cmake build does not.
BUILD ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
# `make fuzz` runs every fuzz target for FUZZ_SECONDS each (FUZZ_TARGETS picks some, e.g. "url semver").
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# More engine flags for every target, e.g. FUZZ_FLAGS=-max_len=1024.
FUZZ_FLAGS ?=
JOBS ?= $(shell nproc)
DEV_FLAGS := -DZORVEL_WERROR=ON
# Every test under a virtual display and a private session bus. The bus starts no services on demand
# and GTK does not look for the accessibility bus: a daemon started for a test run would outlive it,
# holding its output open (see tests/support/session-bus.conf).
TEST_BUS := NO_AT_BRIDGE=1 dbus-run-session --config-file=$(CURDIR)/tests/support/session-bus.conf --
HEADLESS := $(TEST_BUS) xvfb-run -a -s "-screen 0 1920x1080x24"
# The benchmarks that bench-smoke builds and runs once each with a tiny workload (--smoke).
BENCHES ?= download_bench bridge_bench launch_bench update_bench
CLANG_FORMAT ?= clang-format
# The C++ sources that `make format` rewrites in the style of .clang-format.
FORMAT_SOURCES = $(shell find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort)

DEBIAN_PACKAGES := build-essential cmake ninja-build pkg-config libwebkit2gtk-4.1-dev \
  libcurl4-openssl-dev libsodium-dev minisign nlohmann-json3-dev libicu-dev libarchive-dev \
  libfmt-dev googletest libgtest-dev libgmock-dev xvfb xauth dbus dbus-x11 xdotool openssl python3 \
  glib-networking ca-certificates x11-utils libclang-rt-14-dev

.PHONY: deps build run test test-asan build-release bench-smoke fuzz fuzz-smoke format clean

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(DEV_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY" ]; then ./$(BUILD)/zorvel; else xvfb-run -a ./$(BUILD)/zorvel; fi

test: build
	cd $(BUILD) && $(HEADLESS) ctest --output-on-failure -j $(JOBS) --timeout 600

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(DEV_FLAGS) -DZORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(TEST_BUS) ctest --output-on-failure -j $(JOBS) -L unit --timeout 600

# The optimised build that users and packagers make (the program alone).
build-release: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja $(DEV_FLAGS) -DCMAKE_BUILD_TYPE=Release -DZORVEL_TESTS=OFF
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Each benchmark once with a tiny workload: it must run and print its figures; its speed is not judged.
bench-smoke: build
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCHES)
	cd $(BUILD) && $(HEADLESS) sh -c 'set -e; for bench in $(BENCHES); do echo "== $$bench --smoke"; ./bench/$$bench --smoke; done'

# Fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own.
# New inputs go to $(FUZZ_BUILD)/corpus/<target>, beside the seeds in fuzz/corpus/<target>; an input
# that fails is kept in $(FUZZ_BUILD)/artifacts/<target>/ and makes the run fail once all have run.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja $(DEV_FLAGS) -DZORVEL_FUZZ=ON -DZORVEL_SANITIZE=ON -DZORVEL_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@failed=""; \
	for t in $(or $(FUZZ_TARGETS),$$(cat $(FUZZ_BUILD)/fuzz-targets.txt)); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/artifacts/$$t; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ./$(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=4096 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t/ $(FUZZ_FLAGS) \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t 2>$(FUZZ_BUILD)/artifacts/$$t/log \
	    || { failed="$$failed $$t"; tail -n 40 $(FUZZ_BUILD)/artifacts/$$t/log; }; \
	  grep -E '^(Done|stat::number_of_executed_units)' $(FUZZ_BUILD)/artifacts/$$t/log || true; \
	done; \
	if [ -n "$$failed" ]; then echo "Fuzz targets that failed:$$failed"; exit 1; fi

# A few seconds of each target, as CI runs it.
fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=5

# Rewrites the C++ sources in place in the style of .clang-format.
format:
	$(CLANG_FORMAT) -i --style=file $(FORMAT_SOURCES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD)
