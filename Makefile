# Corveline: the two commands of the README and a few more.
#   make run    install what is missing, build the client, its tools, packages and the
#               local server (no tests), start the server and the client against it
#   make test   install, build and run every test, plainly and under the sanitizers
#   make bench  build and run the benchmarks
#   make fuzz   run each fuzzer for a minute under the sanitizers
#   make format run clang-format over every C++ source of the tree

JOBS  ?= $(shell nproc)
# Tests run many GL processes at once; llvmpipe would start a rasteriser
# thread per core in each of them.
TEST_ENV := LP_NUM_THREADS=$${LP_NUM_THREADS:-2}
CMAKE ?= cmake
GEN   := -G Ninja

RELEASE := build/release
ASAN    := build/asan
BENCH   := build/bench
FUZZ    := build/fuzz

.PHONY: all deps build run test test-layering test-release test-asan test-fuzz fuzz-build bench fuzz format clean

all: build

deps:
	@./scripts/install-deps

$(RELEASE)/build.ninja: | deps
	$(CMAKE) -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | deps
	$(CMAKE) -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DPELLUX_SANITIZE=ON

build: deps $(RELEASE)/build.ninja
	$(CMAKE) --build $(RELEASE) -j $(JOBS)
	@ln -sf $(RELEASE)/compile_commands.json compile_commands.json

# ARGS: client options, e.g. make run ARGS="EnterGameHack=1" or ARGS="ReplayLog=FILE"
run: deps $(RELEASE)/build.ninja
	$(CMAKE) --build $(RELEASE) -j $(JOBS) --target client_bundle corveline_server
	./scripts/run-client $(RELEASE) $(ARGS)

# A test that outlives PELLUX_TEST_STALL_SECONDS prints its threads' stacks
# (tests/support/test_main.cpp) before ctest's timeout ends it.
test-release: build
	$(TEST_ENV) PELLUX_TEST_STALL_SECONDS=240 ctest --test-dir $(RELEASE) -j $(JOBS) --output-on-failure --timeout 300

# intercept_tls_get_addr=0, for every program and the clients they start:
# Mesa's llvmpipe loads libLLVM-15 with dlopen, so its thread-local block is
# dynamic, a small heap chunk. GCC 12's libasan records each such block for
# the leak check, and when one starts 16 bytes past a page boundary it takes
# it for an old glibc's mmapped block and reads the allocator's chunk header
# in front of it as {size, start}. The exit-time check then scans a wild
# "DTLS" range (0x1f36-0x1800003038) and dies with signal 11 just above zero,
# whenever the heap's layout puts the chunk there. Without the hook the
# blocks stay reachable through glibc's per-thread dtv, and globals, stacks
# and static TLS are scanned as before.
# The whole-duel tests take up to ten minutes under the sanitizers on a busy
# machine, hence the longer bound.
test-asan: deps $(ASAN)/build.ninja
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	$(TEST_ENV) PELLUX_TEST_STALL_SECONDS=1380 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) -j $(JOBS) --output-on-failure --timeout 1500

# The fuzz tree: clang, every library instrumented for libFuzzer and the
# sanitizers; only the fuzzer programs are built.
fuzz-build: deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUX_BUILD_FUZZ=ON -DPELLUX_BUILD_TESTS=OFF
	$(CMAKE) --build $(FUZZ) -j $(JOBS) --target fuzzers

# A few seconds of each fuzzer on its committed seeds, so a crash found once stays found.
test-fuzz: fuzz-build
	./scripts/run-fuzzers $(FUZZ) 3

# No source file includes from a layer above its own (order in the script).
test-layering:
	./scripts/check-layering

# Both trees run even when the first fails; the stacks of failed tests that
# hung and the ten slowest tests of either close the output.
test: test-layering test-fuzz
	@status=0; \
	  $(MAKE) --no-print-directory test-release || status=1; \
	  $(MAKE) --no-print-directory test-asan || status=1; \
	  [ $$status -eq 0 ] || ./scripts/show-stalls $(RELEASE) $(ASAN); \
	  ./scripts/slowest-tests $(RELEASE) $(ASAN); \
	  exit $$status

bench: deps
	$(CMAKE) -S . -B $(BENCH) $(GEN) -DCMAKE_BUILD_TYPE=Release -DPELLUX_BUILD_BENCH=ON -DPELLUX_BUILD_TESTS=OFF
	$(CMAKE) --build $(BENCH) -j $(JOBS)
	./scripts/run-benchmarks $(BENCH)

fuzz: fuzz-build
	./scripts/run-fuzzers $(FUZZ) 60

format: deps
	git ls-files -z '*.h' '*.hpp' '*.c' '*.cpp' | xargs -0 clang-format -i --style=file

clean:
	rm -rf build compile_commands.json
