# Varno's entry points. `make run` and `make test` are all a newcomer needs on a fresh Debian 12
# machine: both install what is missing first (scripts/setup.sh).
#
#   make test    Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, every test
#   make build   Release build; the programs end up in build/bin/
#   make run     Release build, then the desktop application Varno (needs a desktop session)
#   make shots   Debug build of Varno, then a PNG of every screen in build/shots/ (no display needed)
#   make bench   Release build with the benchmarks, then runs them
#   make clean   removes build/

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c

JOBS ?= $(shell nproc)

DEBUG_DIR := build/debug
RELEASE_DIR := build/release
BENCH_DIR := build/bench
VARNO := build/bin/Varno
SHOTS_DIR := build/shots
SHOTS_HOME := tests/fixtures/shots-home
# The screens that read the vault, and the secrets stored for them.
VAULT_SHOTS := main.vault|main.vault-*|inspector.secret|popover.add-secret|inspector.registry-server|confirm.remove-routing
SHOTS_SECRETS := tests/fixtures/shots-vault-secrets.tsv
# Every outside service of the shots at a closed port, so no screen reaches the network (the
# Discover landings come from the fixture home's caches).
SHOTS_CLOSED := http://127.0.0.1:9
SHOTS_SERVICES := VARNO_REGISTRY_SERVERS_URL=$(SHOTS_CLOSED)/v0/servers \
  VARNO_FEATURED_URL=$(SHOTS_CLOSED)/featured.json VARNO_FAVICON_BASE_URL=$(SHOTS_CLOSED) \
  VARNO_CODE_HOST_WEB_ROOT=$(SHOTS_CLOSED) VARNO_SKILLS_SEARCH_BASE_URL=http://skills.localhost:9 \
  VARNO_CODE_HOST_API_BASE_URL=$(SHOTS_CLOSED) VARNO_CODE_HOST_RAW_BASE_URL=$(SHOTS_CLOSED)/

.PHONY: setup test build run shots bench clean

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

# The desktop application needs a desktop session (X11 or Wayland); without one it cannot open
# its window, and `make shots` renders every screen offscreen instead.
run:
	@$(MAKE) --no-print-directory build >&2
	@if [[ -z "$${DISPLAY:-}" && -z "$${WAYLAND_DISPLAY:-}" ]]; then \
	  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): Varno needs a desktop session." >&2; \
	  echo "Run \`make shots\` to render every screen into $(SHOTS_DIR)/ without one." >&2; \
	  exit 1; \
	fi
	@exec $(VARNO)

# Every screen of the application as a PNG, each under a fresh copy of the fixture home (HOME and
# the XDG folders inside it, no AGENT_HOME), offscreen. The vault's screens run inside a private
# Secret Service holding the fixture's secrets.
shots: setup
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNO_SANITIZE=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS) --target Varno quorl-mcp-router varno varno-management-mcp
	@mkdir -p $(SHOTS_DIR)
	@while IFS= read -r screen; do \
	  home="$$(mktemp -d)"; \
	  cp -R $(SHOTS_HOME)/. "$$home/"; \
	  case "$$screen" in \
	    $(VAULT_SHOTS)) \
	      env -u AGENT_HOME -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $(SHOTS_SERVICES) \
	        ASAN_OPTIONS=detect_leaks=0 tests/support/with-secret-service.sh \
	        tests/support/vault-shot.sh "$$home" "$(CURDIR)/$(SHOTS_SECRETS)" \
	        "$(CURDIR)/$(DEBUG_DIR)/bin/Varno" "$$screen" "$(CURDIR)/$(SHOTS_DIR)/$$screen.png" \
	        >/dev/null;; \
	    *) \
	      env -u AGENT_HOME -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $(SHOTS_SERVICES) HOME="$$home" \
	        XDG_CONFIG_HOME="$$home/.config" XDG_DATA_HOME="$$home/.local/share" \
	        XDG_CACHE_HOME="$$home/.cache" ASAN_OPTIONS=detect_leaks=0 \
	        $(DEBUG_DIR)/bin/Varno --screen "$$screen" --shot "$(CURDIR)/$(SHOTS_DIR)/$$screen.png" \
	        >/dev/null;; \
	  esac; \
	  rm -rf "$$home"; \
	done < <(home="$$(mktemp -d)"; \
	  env -u AGENT_HOME HOME="$$home" ASAN_OPTIONS=detect_leaks=0 $(DEBUG_DIR)/bin/Varno --list-screens; \
	  rm -rf "$$home")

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
