# Two commands set everything up on a fresh Debian 12 machine:
#   make run   installs the packages, builds and starts the agent
#   make test  installs the packages, builds and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= 2
CMAKE_ARGS ?=

.PHONY: all deps frontend build run test e2e test-unit test-asan test-appimage test-tsan bench appimage format format-check clean \
        package test-package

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
test: build format-check
	@if [ -f frontend/package.json ]; then cd frontend && npm test; fi
	$(MAKE) test-asan
	$(MAKE) test-package
	$(MAKE) test-appimage
	$(MAKE) fuzz-smoke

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
	tools/test-session ctest --test-dir $(BUILD) -R 'AppImage|e2e_appimages' --output-on-failure \
	  --repeat until-pass:2

# Every test (libraries, the shell and its web bridge, the end-to-end scenarios) under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: frontend
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS) \
	  -DQUORVIN_SANITIZE=address,undefined -DQUORVIN_WITH_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	tools/test-session ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure \
	  --repeat until-pass:2

test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORVIN_SANITIZE=thread -DQUORVIN_WITH_SHELL=OFF -DQUORVIN_WITH_BENCH=OFF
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
	  -DQUORVIN_SANITIZE=fuzzer-no-link,address,undefined -DQUORVIN_WITH_SHELL=OFF -DQUORVIN_WITH_BENCH=OFF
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
