# Varno's entry points. `make run` and `make test` are all a newcomer needs on a fresh Debian 12
# machine: both install what is missing first (scripts/setup.sh).
#
#   make test    Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, every test
#   make build   Release build; the programs end up in build/bin/
#   make run     Release build, then the router on the user's store, speaking MCP on stdio
#   make bench   Release build with the benchmarks, then runs them
#   make clean   removes build/

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c

JOBS ?= $(shell nproc)

DEBUG_DIR := build/debug
RELEASE_DIR := build/release
BENCH_DIR := build/bench
ROUTER := build/bin/quorl-mcp-router

.PHONY: setup test build run bench clean

setup:
	@scripts/setup.sh

test: setup
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNO_SANITIZE=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

build: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNO_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	@mkdir -p $(RELEASE_DIR)/bin
	@if [[ -d build/bin && ! -L build/bin ]]; then rm -rf build/bin; fi
	@ln -sfn release/bin build/bin
	@programs="$$(ls build/bin/ | tr '\n' ' ')"; echo "Programs in build/bin/: $${programs:-none yet}"

# Standard output belongs to the MCP conversation, so everything the build prints goes to
# standard error. The router picks its store itself: AGENT_HOME when set, else ~/.agent, which it
# scaffolds when missing.
run:
	@$(MAKE) --no-print-directory build >&2
	@echo "Starting $(ROUTER) (MCP on standard input and output; end with Ctrl-D)" >&2
	@exec $(ROUTER)

# Google Benchmark programs land in build/bench/benchmarks/; benchmarks/run.sh measures whole
# processes and finds the programs through VARNO_BIN_DIR and the test peers through
# VARNO_PEERS_DIR.
bench: setup
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNO_BENCHMARKS=ON \
	  -DVARNO_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@while IFS= read -r program; do \
	  echo "== $$program"; "$$program"; \
	done < <(find $(BENCH_DIR)/benchmarks -path '*/CMakeFiles' -prune -o \
	           -type f -perm -u+x -print | sort)
	@echo "== benchmarks/run.sh"
	@VARNO_BIN_DIR="$(CURDIR)/$(BENCH_DIR)/bin" VARNO_PEERS_DIR="$(CURDIR)/tests/peers/node_modules" \
	  bash benchmarks/run.sh

clean:
	rm -rf build
