# Two commands set everything up on a fresh Debian 12 machine:
#   make run   installs the packages, builds and starts the agent
#   make test  installs the packages, builds and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= 2
CMAKE_ARGS ?=

.PHONY: all deps frontend build run test e2e test-unit test-asan test-appimage test-tsan bench appimage format format-check clean \
        package test-package test-debian13 debian13-root package-debian13
# When `make test` began, for the make_test_minutes figure it prints at its end.
TEST_STARTED := $(shell date +%s)

all: build

deps:
	tools/install-deps

frontend: deps
	@if [ -f frontend/package.json ]; then \
	  cd frontend && npm ci --no-audit --no-fund && npm run build; \
	fi

build: deps frontend
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/run-dev $(BUILD)

# The whole suite runs once, in the sanitized build; the plain build is what `make run`, the
# benchmarks and the packages use.
test: debian13-root build format-check
	@if [ -f frontend/package.json ]; then cd frontend && npm test; fi
	$(MAKE) test-asan
	$(MAKE) test-package
	$(MAKE) test-appimage
	$(MAKE) fuzz-smoke
	$(MAKE) test-debian13
	@echo "bench make_test_minutes $$(( ($$(date +%s) - $(TEST_STARTED) + 30) / 60 )) min"

# The Debian 13 bed's root file system (tools/debian13/root: cached, keyed on its package list)
# is made in the background while Debian 12 builds, since making it is mostly downloading;
# test-debian13 waits for it.
debian13-root: deps
	@tools/install-deps tools/debian13/host-packages.txt
	@mkdir -p $(BUILD)
	@tools/debian13/root >$(BUILD)/debian13-root.log 2>&1 &

# The second test bed: Debian 13 (GNOME Shell 48, KWin 6, sway 1.10, WebKitGTK 2.54) in a root
# file system of its own (tools/debian13). Builds there with its compiler, runs the capture-source
# tests, installs, starts and purges the .deb built there, and starts this build's AppImage.
test-debian13: appimage
	tools/debian13/enter tools/debian13/stage \
	  "$$(realpath --relative-to=. "$$(ls -t $(BUILD)/Quorvin-*-x86_64.AppImage | head -n 1)")"

# The .deb for Debian 13, built in its root: build-debian13/quorvin-desktop-agent_<version>_<arch>.deb
package-debian13: frontend
	tools/debian13/enter tools/debian13/package

# Only the end-to-end scenarios: the real agent in WebKitGTK, driven through WebKitWebDriver.
# Screenshots of each step land in $(BUILD)/e2e-screenshots/.
e2e: build
	tools/test-session ctest --test-dir $(BUILD) -L e2e --output-on-failure

# The Debian package: $(BUILD)/quorvin-desktop-agent_<version>_<arch>.deb
package: build
	cmake --build $(BUILD) --target package

# The package as a user gets it: installed with apt, started from /usr/bin and driven to the
# tracker tab in a private session, then purged (needs root or sudo).
test-package: package
	tools/test-session tools/test-package $(BUILD)

# The AppImage runtime and the self-update from one real AppImage to the next: the plain build
# (the runtime is never sanitized).
test-appimage: build
	tools/test-session ctest --test-dir $(BUILD) -R 'AppImage|e2e_appimages' --output-on-failure

# Every test (libraries, both programs and the page bridge, the end-to-end scenarios) under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: frontend
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS) \
	  -DQUORVIN_SANITIZE=address,undefined -DQUORVIN_WITH_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	tools/test-session ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORVIN_SANITIZE=thread -DQUORVIN_WITH_GTK=OFF -DQUORVIN_WITH_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	tools/test-session ctest --test-dir build-tsan -j $(JOBS) --output-on-failure

# The AppImage, $(BUILD)/Quorvin-<version>-x86_64.AppImage (tools/make-appimage).
appimage: build
	cmake --build $(BUILD) --target appimage
# libFuzzer targets for every parser of outside input, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (see fuzz/README.md). `make fuzz` runs each for FUZZ_SECONDS
# (default 240) and prints bench fuzz_execs_total and fuzz_crashes; `make fuzz-smoke` gives them
# a minute in all, to catch a regression.
.PHONY: fuzz-build fuzz fuzz-smoke
fuzz-build: deps
	tools/install-deps tools/debian-packages-fuzz.txt
	cmake -S . -B $(FUZZ_BUILD) -G Ninja $(CMAKE_ARGS) -DCMAKE_TOOLCHAIN_FILE=fuzz/toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIN_FUZZ=ON \
	  -DQUORVIN_SANITIZE=fuzzer-no-link,address,undefined -DQUORVIN_WITH_GTK=OFF -DQUORVIN_WITH_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quorvin_fuzzers

fuzz: fuzz-build
	FUZZ_JOBS=$(JOBS) tools/run-fuzz $(FUZZ_BUILD)

fuzz-smoke: fuzz-build
	FUZZ_SECONDS=8 FUZZ_JOBS=$(JOBS) tools/run-fuzz $(FUZZ_BUILD)

bench: build
	tools/test-session tools/run-benches $(BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD)-appimage-next $(ASAN_BUILD) build-tsan $(FUZZ_BUILD) frontend/dist
