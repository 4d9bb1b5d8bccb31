# Two commands set everything up on a fresh Debian 12 machine:
#   make run   installs the packages, builds and starts the agent
#   make test  installs the packages, builds and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= 2
CMAKE_ARGS ?=

.PHONY: all deps frontend build run test e2e test-unit test-asan test-tsan bench format format-check clean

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

test: build
	@if [ -f frontend/package.json ]; then cd frontend && npm test; fi
	tools/test-session ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --repeat until-pass:2
	$(MAKE) test-asan
	$(MAKE) fuzz-smoke

# Only the end-to-end scenarios: the real agent in WebKitGTK, driven through WebKitWebDriver.
# Screenshots of each step land in $(BUILD)/e2e-screenshots/.
e2e: build
	tools/test-session ctest --test-dir $(BUILD) -L e2e --output-on-failure

# The libraries' tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORVIN_SANITIZE=address,undefined -DQUORVIN_WITH_SHELL=OFF -DQUORVIN_WITH_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	tools/test-session ctest --test-dir $(ASAN_BUILD) -j $(JOBS) -L unit --output-on-failure

test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORVIN_SANITIZE=thread -DQUORVIN_WITH_SHELL=OFF -DQUORVIN_WITH_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	tools/test-session ctest --test-dir build-tsan -j $(JOBS) --output-on-failure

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
	rm -rf $(BUILD) $(ASAN_BUILD) build-tsan $(FUZZ_BUILD) frontend/dist
