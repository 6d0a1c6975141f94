#!/usr/bin/env bash
# Whole-process benchmarks: the router and the management server as an agent client meets them,
# side by side with slop-mcp (a Go MCP aggregator with meta-tools that a user might pick
# instead). Prints one table. Every figure is the median of repeated runs, and every comparison
# is taken within this one run of the script, so the ratios hold on a noisy machine. The aims
# are reported, never enforced.
#
# `make bench` calls this with VARNO_BIN_DIR (the programs) and VARNO_PEERS_DIR (tests/peers/
# node_modules); the measuring driver and the C++ echo child are in bench-tools/ beside bin/.
# Everything runs on loopback (stdio pipes only) in a temporary folder, and every measurement
# is bounded in time.
set -uo pipefail
export LC_ALL=C.UTF-8

bin_dir=${VARNO_BIN_DIR:?VARNO_BIN_DIR must name the folder of the built programs}
peers_dir=${VARNO_PEERS_DIR:?VARNO_PEERS_DIR must name tests/peers/node_modules}
tools_dir="$bin_dir/../bench-tools"
driver="$tools_dir/varno-process-bench"
echo_child="$tools_dir/varno-bench-echo-mcp"
empty_program="$tools_dir/varno-bench-empty"
relay_program="$tools_dir/varno-bench-relay"
router="$bin_dir/quorl-mcp-router"
management="$bin_dir/varno-management-mcp"
everything="$peers_dir/@modelcontextprotocol/server-everything/dist/index.js"
case "$(uname -m)" in
  x86_64) slop_arch=amd64 ;;
  aarch64 | arm64) slop_arch=arm64 ;;
  *) slop_arch=unknown ;;
esac
slop="$peers_dir/@standardbeagle/slop-mcp/binaries/slop-mcp-linux-$slop_arch"

# Limit of one whole measurement (many runs), and of every single wait inside it.
measure_limit=${VARNO_BENCH_MEASURE_LIMIT:-240}
wait_ms=30000

for program in "$driver" "$echo_child" "$empty_program" "$relay_program"; do
  if [[ ! -x $program ]]; then
    echo "benchmarks/run.sh: $program is not built (configure with -DVARNO_BENCHMARKS=ON)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varno-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
notes=()
have_router=0 have_management=0 have_slop=0 have_node=0
[[ -x $router ]] && have_router=1
[[ -x $management ]] && have_management=1
[[ -x $slop ]] && have_slop=1
command -v node >/dev/null 2>&1 && [[ -f $everything ]] && have_node=1
((have_router)) || notes+=("quorl-mcp-router is not built in $bin_dir")
((have_management)) || notes+=("varno-management-mcp is not built in $bin_dir")
((have_slop)) || notes+=("slop-mcp is not installed ($slop; npm ci in tests/peers)")
((have_node)) || notes+=("node or server-everything is missing (npm ci in tests/peers)")

# ----------------------------------------------------------------------------------------------
# Measuring.

declare -A median_ns peak_kib ratio_of difference_ns p99_ns raw_output

# measure <key> <driver command> [driver options …] -- <program> [args …]
# Stores the median (and the peak memory, when asked for); a failure leaves the key unset and
# adds a note with the driver's reason.
measure() {
  local key=$1 command=$2
  shift 2
  local output
  if output=$(timeout --kill-after=10 "$measure_limit" "$driver" "$command" \
    --wait-ms "$wait_ms" --stderr "$work/$key.program.log" "$@" 2>"$work/$key.driver.log"); then
    [[ $output =~ median_ns=([0-9]+) ]] && median_ns[$key]=${BASH_REMATCH[1]}
    [[ $output =~ peak_rss_kib=([0-9]+) ]] && peak_kib[$key]=${BASH_REMATCH[1]}
    [[ $output =~ baseline_median_ns=([0-9]+) ]] && median_ns[$key.baseline]=${BASH_REMATCH[1]}
    [[ $output =~ median_ratio=([0-9.]+) ]] && ratio_of[$key]=${BASH_REMATCH[1]}
    [[ $output =~ request_baseline_median_ns=([0-9]+) ]] &&
      median_ns[$key.request_baseline]=${BASH_REMATCH[1]}
    [[ $output =~ median_difference_ns=(-?[0-9]+) ]] && difference_ns[$key]=${BASH_REMATCH[1]}
    [[ $output =~ p99_ns=([0-9]+) ]] && p99_ns[$key]=${BASH_REMATCH[1]}
    raw_output[$key]=$output
  else
    local reason
    reason=$(tail -n 1 "$work/$key.driver.log")
    notes+=("$key: ${reason:-stopped after ${measure_limit} s}")
  fi
}

# A temporary home for one program, so nothing reads or writes the user's own.
home_env() {
  local home="$work/home-$1"
  mkdir -p "$home/.config"
  printf -- '--env\nHOME=%s\n--env\nXDG_CONFIG_HOME=%s\n--env\nXDG_DATA_HOME=%s\n' \
    "$home" "$home/.config" "$home/.local/share"
}

# Our router on the store <root>.
router_options() {
  home_env "router-$(basename "$1")"
  printf -- '--env\nAGENT_HOME=%s\n' "$1"
}

# slop-mcp in the folder <dir>, which holds its .slop-mcp.kdl.
slop_options() {
  home_env "slop-$(basename "$1")"
  printf -- '--cwd\n%s\n' "$1"
}

make_store() {  # <root> <driver make-store options …> -- <command …>
  local root=$1
  shift
  "$driver" make-store --root "$root" "$@" 2>>"$work/stores.log" ||
    notes+=("could not write the store $root: $(tail -n 1 "$work/stores.log")")
}

# slop-mcp configuration: one `mcp` block per "<name>|<command>|<arg>|…" argument.
make_slop_dir() {
  local dir=$1
  shift
  mkdir -p "$dir"
  local server name command args part
  for server in "$@"; do
    IFS='|' read -r -a part <<<"$server"
    name=${part[0]} command=${part[1]} args=""
    for arg in "${part[@]:2}"; do args+=" \"$arg\""; done
    if [[ -n $args ]]; then
      printf 'mcp "%s" {\n    command "%s"\n    args%s\n}\n' "$name" "$command" "$args"
    else
      printf 'mcp "%s" {\n    command "%s"\n}\n' "$name" "$command"
    fi
  done >"$dir/.slop-mcp.kdl"
}

echo_call='{"name":"echo","arguments":{"message":"hello"}}'
routed_echo() { printf '{"name":"execute_tool","arguments":{"name":"%s__echo","arguments":{"message":"hello"}}}' "$1"; }
slop_echo() { printf '{"name":"execute_tool","arguments":{"mcp_name":"%s","tool_name":"echo","parameters":{"message":"hello"}}}' "$1"; }

# Stores and peer folders: the same servers for both aggregators.
make_store "$work/store-one" --servers 1 --name echo -- "$echo_child"
make_store "$work/store-three" --servers 3 --name echo1 --name echo2 --name echo3 -- "$echo_child"
make_store "$work/store-everything" --servers 1 --name everything -- node "$everything" stdio
make_store "$work/store-big" --servers 100 --tools-per-server 100 -- "$echo_child"
# A store of 100 and of 1,000 entries, ten cached tools each, whose first server (the echo child,
# as every other) has none cached yet: a first call to it starts it and learns its tools.
make_store "$work/store-100" --servers 100 --tools-per-server 10 --uncached 1 --name echo \
  -- "$echo_child"
make_store "$work/store-1000" --servers 1000 --tools-per-server 10 --uncached 1 --name echo \
  -- "$echo_child"
# Two servers alike but for a vault value that the start of one of them (vecho) is given.
make_store "$work/store-vault" --servers 2 --name echo --name vecho --vault-server vecho \
  -- "$echo_child"
cp -r "$work/store-big" "$work/store-reload"
make_slop_dir "$work/slop-one" "echo|$echo_child"
make_slop_dir "$work/slop-three" "echo1|$echo_child" "echo2|$echo_child" "echo3|$echo_child"
make_slop_dir "$work/slop-everything" "everything|node|$everything|stdio"
# Ten thousand freshly written files are flushed to disk in the background for seconds after;
# flushed first, they do not slow whatever is measured meanwhile. A real cache was written long
# before the router starts.
sync

# The floor of every start-up: an empty C++ program, spawned and ended the same way. Each start
# of the one-server store comes right after a run of it: this machine's speed drifts from one
# second to the next, and the aim is their ratio, taken pair by pair.
if ((have_router)); then
  mapfile -t one < <(router_options "$work/store-one")
  mapfile -t big < <(router_options "$work/store-big")
  measure start_ours start --runs 41 --baseline "$empty_program" "${one[@]}" -- "$router"
  measure start_ours_big start --runs 15 "${big[@]}" -- "$router"
  measure start_ours_big_list start --runs 15 --list "${big[@]}" -- "$router"
else
  measure exit_empty exit --runs 41 -- "$empty_program"
fi
if ((have_slop)); then
  mapfile -t slop_one < <(slop_options "$work/slop-one")
  measure start_slop start --runs 21 "${slop_one[@]}" -- "$slop" serve
fi

# Routed-call overhead: the same call through each aggregator, minus the call sent straight
# to the child.
measure call_direct_echo calls --runs 3000 --warmup 300 --request "$echo_call" -- "$echo_child"
if ((have_router)); then
  measure call_ours_echo calls --runs 3000 --warmup 300 --request "$(routed_echo echo)" \
    "${one[@]}" -- "$router"
fi
if ((have_slop)); then
  measure call_slop_echo calls --runs 3000 --warmup 300 --request "$(slop_echo echo)" \
    "${slop_one[@]}" -- "$slop" serve
fi
# A call after the programs sat idle, as an agent calls while its model thinks: the direct call,
# the call through a bare relay, the routed call and slop-mcp's, one call at a time in turn,
# each program asleep (2 ms pause after every call) when its turn comes. The overhead is the
# median of each round's difference to the direct call of the same round, and what a program
# adds beyond the relay the median of each round's difference to the relay's call.
if ((have_router)); then
  idle_programs=(--- --request "$echo_call" -- "$echo_child"
    --- --request "$echo_call" -- "$relay_program" "$echo_child"
    --- "${one[@]}" --request "$(routed_echo echo)" -- "$router")
  ((have_slop)) && idle_programs+=(--- "${slop_one[@]}" --request "$(slop_echo echo)"
    -- "$slop" serve)
  measure call_idle idle-calls --runs 1000 --warmup 50 --pause-us 2000 "${idle_programs[@]}"
  # The first routed call to a server whose child is not running, from the request (sent
  # 100 ms after tools/list, as a client's model reads the list before it calls) to its answer,
  # each run a new router; before each, the C++ echo child alone, spawned and timed to its
  # initialize answer. Sent at once instead, the call also waits for what the router starts once
  # beside its load (the group reaper, a program of its own): shown for information.
  measure cold_ours cold --runs 21 --pause-us 100000 --child "$echo_child" \
    --request "$(routed_echo echo)" "${one[@]}" -- "$router"
  measure cold_at_once cold --runs 21 --child "$echo_child" --request "$(routed_echo echo)" \
    "${one[@]}" -- "$router"
  # The same in a store of 100 and of 1,000 entries, to a server without cached tools: the call
  # also learns its tools and rebuilds the catalogue once, and the work a start or a reload does
  # for every entry shows here. The first run caches those tools, so before every run the driver
  # takes them away again and checks that none is left, and after it that the call learned them.
  mapfile -t hundred < <(router_options "$work/store-100")
  mapfile -t thousand < <(router_options "$work/store-1000")
  measure cold_ours_100 cold --runs 21 --child "$echo_child" --request "$(routed_echo echo)" \
    --uncached-tools "$work/store-100/mcp/schemas/echo" "${hundred[@]}" -- "$router"
  # On the 1,000-server store (10,000 tools) each run comes right after the first search of a
  # new router on the same store, which waits for the catalogue and index the start builds.
  # Both routers write their work counts at their end: what the call's router read beyond the
  # search's, pair by pair, is what the first call read. The ratio of the two times is shown
  # too, but a time cannot tell a rebuild of everything from the machine's noise.
  measure cold_ours_1000 cold --runs 21 --child "$echo_child" --request "$(routed_echo echo)" \
    --baseline-request \
    '{"name":"search_tools","arguments":{"query":"create a github issue","limit":5}}' \
    --work-counts "$work/cold_ours_1000.counts" \
    --uncached-tools "$work/store-1000/mcp/schemas/echo" "${thousand[@]}" -- "$router"
  # A start given a vault value, against the same start without one, pair by pair: each run a
  # new router calls the plain server first, then another new router the one given a value,
  # which asks a stand-in broker that answers at once. What the value costs is the router's own
  # work for it (the request, the digests of the code it names, the hiding of what it filled)
  # and one round trip.
  mapfile -t vaulted < <(router_options "$work/store-vault")
  measure cold_vault cold --runs 21 --request "$(routed_echo vecho)" \
    --baseline-request "$(routed_echo echo)" \
    --uncached-tools "$work/store-vault/mcp/schemas/vecho" \
    --uncached-tools "$work/store-vault/mcp/schemas/echo" \
    --stand-in-broker "$work/store-vault/vault-broker.sock" "${vaulted[@]}" -- "$router"
  # The end: from closing the router's input to its exit, on the store of 100 servers and 10,000
  # tools, once the client has its tool list (the catalogue may still be loading) and once it has
  # searched (everything loaded and indexed).
  measure end_ours_big end --runs 21 "${big[@]}" -- "$router"
  measure end_ours_big_searched end --runs 21 \
    --request '{"name":"search_tools","arguments":{"query":"create a github issue","limit":5}}' \
    "${big[@]}" -- "$router"
  measure end_ours_one end --runs 21 "${one[@]}" -- "$router"
fi
if ((have_node)); then
  measure call_direct_everything calls --runs 1000 --warmup 100 --request "$echo_call" \
    -- node "$everything" stdio
  if ((have_router)); then
    mapfile -t ev < <(router_options "$work/store-everything")
    measure call_ours_everything calls --runs 1000 --warmup 100 \
      --request "$(routed_echo everything)" "${ev[@]}" -- "$router"
  fi
  if ((have_slop)); then
    mapfile -t slop_ev < <(slop_options "$work/slop-everything")
    measure call_slop_everything calls --runs 1000 --warmup 100 \
      --request "$(slop_echo everything)" "${slop_ev[@]}" -- "$slop" serve
  fi
fi

if ((have_router)); then
  searches=()
  for query in "create a github issue" "list kubernetes pods in a cluster" \
    "send a slack message to a channel" "query rows from a postgres table" \
    "rotate an api token" "download a file from a bucket"; do
    searches+=(--request "{\"name\":\"search_tools\",\"arguments\":{\"query\":\"$query\",\"limit\":5}}")
  done
  measure search_ours calls --runs 1000 --warmup 60 "${searches[@]}" "${big[@]}" -- "$router"

  mapfile -t three < <(router_options "$work/store-three")
  measure rss_ours calls --rss --runs 600 --warmup 30 --request "$(routed_echo echo1)" \
    --request "$(routed_echo echo2)" --request "$(routed_echo echo3)" "${three[@]}" -- "$router"

  mapfile -t reload < <(router_options "$work/store-reload")
  # The same change of router_config.json, with no, one and every server's cached schemas
  # written anew just before it. Reloads with none and with one come in pairs, one right after
  # the other, and many of them: the second's extra cost is about a millisecond, while single
  # reloads vary by several and the machine drifts by more between two series of reloads.
  # The router counts the cached tool files it reads: a change of one server reads that
  # server's files, never every server's.
  measure reload_ours_1 reload --runs 31 --paired --touch-schemas 1 \
    --work-counts "$work/reload_ours_1.counts" \
    --config "$work/store-reload/router_config.json" "${reload[@]}" -- "$router"
  # Every server's schemas are 10,000 files written anew before each run: five runs fit the
  # measurement's limit on a slow disk, and this row only gives the one-server aim its share.
  measure reload_ours_100 reload --runs 5 --touch-schemas 100 \
    --config "$work/store-reload/router_config.json" "${reload[@]}" -- "$router"
fi
if ((have_slop)); then
  mapfile -t slop_three < <(slop_options "$work/slop-three")
  measure rss_slop calls --rss --runs 600 --warmup 30 --request "$(slop_echo echo1)" \
    --request "$(slop_echo echo2)" --request "$(slop_echo echo3)" "${slop_three[@]}" \
    -- "$slop" serve
fi
if ((have_management)); then
  mapfile -t managed < <(router_options "$work/store-three")
  management_calls=()
  for tool in varno_store_info varno_servers_list varno_router_config_dump varno_skills_list; do
    management_calls+=(--request "{\"name\":\"$tool\",\"arguments\":{}}")
  done
  measure rss_management calls --rss --runs 200 --warmup 20 "${management_calls[@]}" \
    "${managed[@]}" -- "$management"
fi

# The desktop application's start: exec of Varno to its first window, offscreen, and its peak
# RSS, for the fixture home of the screenshots and for a home of 1,000 servers with 10,000 cached
# tools. In `--shot` mode Varno writes "window shown at: <ns>" (wall clock) once the window's
# first layout and paint are handled, so the time to the first window leaves out the settle wait,
# the capture and the exit that follow it.
varno_app="$bin_dir/Varno"
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
declare -A app_ns app_kib
app_start() {  # <key> <home>: the median of five starts, and the highest peak RSS
  local key=$1 home=$2 run start output shown peak times=() peaks=()
  for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    # No platform named: without a display Varno's shot draws offscreen on a desktop-sized
    # screen, so the window has its full size whichever version runs.
    output=$(cd "$home" && env -u AGENT_HOME -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
      HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" timeout 60 /usr/bin/time -f 'peak_kib=%M' \
      "$varno_app" --screen main.servers --shot "$work/$key.png" 2>&1 >/dev/null)
    shown=$(sed -n 's/^window shown at: \([0-9]*\)$/\1/p' <<<"$output" | head -n 1)
    peak=$(sed -n 's/^peak_kib=\([0-9]*\)$/\1/p' <<<"$output" | tail -n 1)
    if [[ ! -s $work/$key.png || -z $shown || -z $peak ]]; then
      notes+=("$key: Varno did not show its window or write its shot")
      return
    fi
    rm -f "$work/$key.png"
    times+=($((shown - start)))
    peaks+=("$peak")
  done
  app_ns[$key]=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
  app_kib[$key]=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1)
}
# <skills folder> <count>: folder skills as a user gathers them, each a SKILL.md of about 3.7 kB
# and three helper files (an executable script, notes, a template) of 1 to 3.6 kB; written with
# the shell's own printf, so a thousand cost no process each.
make_skills() {
  local skills=$1 count=$2 i name folder step text=""
  for step in $(seq 40); do
    text+="Step $step: read the change, run the checks, and write down what you found before moving on."$'\n'
  done
  for ((i = 1; i <= count; i++)); do
    printf -v name 'bench-skill-%04d' "$i"
    printf '%s\n' "$skills/$name/scripts" "$skills/$name/references" "$skills/$name/templates"
  done | xargs mkdir -p
  for ((i = 1; i <= count; i++)); do
    printf -v name 'bench-skill-%04d' "$i"
    folder="$skills/$name"
    printf -- '---\nname: %s\ndescription: Does step %d of the release work.\n---\n# %s\n\n%s' \
      "$name" "$i" "$name" "$text" >"$folder/SKILL.md"
    printf '#!/bin/sh\n# %s\necho %s\n: "%s"\n' "$name" "$name" "${text:0:1000}" \
      >"$folder/scripts/run.sh"
    printf 'Notes for %s.\n%s' "$name" "$text" >"$folder/references/notes.md"
    printf 'Hello from %s.\n%s\n' "$name" "${text:0:1000}" >"$folder/templates/message.txt"
  done
  chmod 755 "$skills"/bench-skill-*/scripts/run.sh
}
# The bytes of every file below a folder.
file_bytes() { find "$1" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum + 0 }'; }
if [[ -x $varno_app && -x /usr/bin/time ]]; then
  cp -R "$checkout/tests/fixtures/shots-home" "$work/app-fixture"
  cp -R "$checkout/tests/fixtures/shots-home" "$work/app-large"
  rm -rf "$work/app-large/.agent"
  make_store "$work/app-large/.agent" --servers 1000 --tools-per-server 10 -- "$echo_child"
  # The fixture home with 1,000 folder skills more in its library.
  cp -R "$checkout/tests/fixtures/shots-home" "$work/app-skills"
  make_skills "$work/app-skills/.agent/skills" 1000
  skills_bytes=$(file_bytes "$work/app-skills/.agent/skills")
  sync
  # The first start installs the programs and help documents into the home (and, for the
  # skills, renders the mirror whole); the measured ones find them in place, as every later
  # launch does, and render what changed: nothing.
  app_start app_warmup_fixture "$work/app-fixture"
  app_start app_warmup_large "$work/app-large"
  app_start app_warmup_skills "$work/app-skills"
  app_start app_fixture "$work/app-fixture"
  app_start app_large "$work/app-large"
  app_start app_skills "$work/app-skills"
else
  notes+=("Varno is not built in $bin_dir (or /usr/bin/time is missing)")
fi

# ----------------------------------------------------------------------------------------------
# The table.

# Prints a duration in ns with a unit that suits it.
duration() {
  awk -v ns="$1" 'BEGIN {
    a = ns < 0 ? -ns : ns
    if (a >= 1e9) printf "%.2f s", ns / 1e9
    else if (a >= 1e6) printf "%.1f ms", ns / 1e6
    else printf "%.1f µs", ns / 1e3 }'
}
megabytes() { awk -v kib="$1" 'BEGIN { printf "%.1f MB", kib * 1024 / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a > 0) printf "%.1f×", a / b; else printf "—" }'; }
# within <value> <limit>: "met" or "not met"
within() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "not met" }'; }
below() { awk -v v="$1" -v l="$2" 'BEGIN { print (v < l) ? "met" : "not met" }'; }

# Columns padded by characters, not bytes (the table holds →, µ and ×).
pad_right() { printf '%s%*s' "$1" $(($2 > ${#1} ? $2 - ${#1} : 0)) ''; }
pad_left() { printf '%*s%s' $(($2 > ${#1} ? $2 - ${#1} : 0)) '' "$1"; }
row() {
  pad_right "$1" 62
  printf ' '
  pad_left "$2" 10
  printf ' '
  pad_left "$3" 10
  printf ' '
  pad_left "$4" 9
  printf '  %s\n' "$5"
}

get() { local -n table=$1; printf '%s' "${table[$2]:-}"; }

exit_empty=$(get median_ns start_ours.baseline)
[[ -z $exit_empty ]] && exit_empty=$(get median_ns exit_empty)
start_ours=$(get median_ns start_ours) start_ratio=$(get ratio_of start_ours)
start_slop=$(get median_ns start_slop)
start_big=$(get median_ns start_ours_big) start_big_list=$(get median_ns start_ours_big_list)
search=$(get median_ns search_ours)
reload_config=$(get median_ns reload_ours_1.baseline) reload_one=$(get median_ns reload_ours_1)
reload_one_extra=$(get difference_ns reload_ours_1) reload_all=$(get median_ns reload_ours_100)
reload_one_ratio=$(get ratio_of reload_ours_1)
search_p99=$(get p99_ns search_ours)
idle_field() {  # <field>: one number of the idle-calls line
  [[ ${raw_output[call_idle]:-} =~ (^| )$1=(-?[0-9]+) ]] && printf '%s' "${BASH_REMATCH[2]}"
}
idle_direct=$(idle_field median_ns_0) idle_relay=$(idle_field median_difference_ns_1)
idle_ours=$(idle_field median_difference_ns_2) idle_slop=$(idle_field median_difference_ns_3)
idle_ours_beyond=$(idle_field median_beyond_1_ns_2) idle_slop_beyond=$(idle_field median_beyond_1_ns_3)
cold_call=$(get median_ns cold_ours) cold_child=$(get median_ns cold_ours.baseline)
cold_extra=$(get difference_ns cold_ours)
cold_at_once=$(get median_ns cold_at_once) cold_at_once_extra=$(get difference_ns cold_at_once)
cold_100=$(get median_ns cold_ours_100) cold_100_extra=$(get difference_ns cold_ours_100)
cold_1000=$(get median_ns cold_ours_1000) cold_1000_extra=$(get difference_ns cold_ours_1000)
cold_1000_ratio=$(get ratio_of cold_ours_1000)
cold_1000_field() {  # <field>: one number of the first-call line
  [[ ${raw_output[cold_ours_1000]:-} =~ (^| )$1=(-?[0-9]+) ]] && printf '%s' "${BASH_REMATCH[2]}"
}
reload_field() {  # <field>: one number of the one-server reload's line
  [[ ${raw_output[reload_ours_1]:-} =~ (^| )$1=(-?[0-9]+) ]] && printf '%s' "${BASH_REMATCH[2]}"
}
reload_reads=$(reload_field tool_files_read) reload_bound=$(reload_field tool_files_bound)
[[ ${raw_output[reload_ours_1]:-} == *work_counts=missing* ]] && reload_counts=missing
first_call_reads=$(cold_1000_field first_call_tool_files_read)
start_reads=$(cold_1000_field start_tool_files_read)
own_tools=$(cold_1000_field own_tools)
[[ ${raw_output[cold_ours_1000]:-} == *work_counts=missing* ]] && first_call_counts=missing
first_search=$(get median_ns cold_ours_1000.request_baseline)
cold_vault=$(get median_ns cold_vault) cold_vault_plain=$(get median_ns cold_vault.request_baseline)
cold_vault_ratio=$(get ratio_of cold_vault)
end_big=$(get median_ns end_ours_big) end_big_searched=$(get median_ns end_ours_big_searched)
end_one=$(get median_ns end_ours_one)
# The router's store watcher waits this long after the last change of a burst (its debounce).
quiet_ns=250000000

overhead() {  # <routed key> <direct key>: routed minus direct, in ns, when both were measured
  local routed direct
  routed=$(get median_ns "$1") direct=$(get median_ns "$2")
  [[ -n $routed && -n $direct ]] && echo $((routed - direct))
}
over_ours_echo=$(overhead call_ours_echo call_direct_echo)
over_slop_echo=$(overhead call_slop_echo call_direct_echo)
over_ours_ev=$(overhead call_ours_everything call_direct_everything)
over_slop_ev=$(overhead call_slop_everything call_direct_everything)

overhead_aim() {  # <ours> <peer>
  [[ -z $1 ]] && return
  printf ': %s' "$(within "$1" 60000)"
  [[ -n $2 ]] && awk -v o="$1" -v p="$2" \
    'BEGIN { printf " · ≥ 7× below slop-mcp: %s", (o > 0 && p >= 7 * o) ? "met" : "not met" }'
}

start_aim() {  # within 2× of the empty program's spawn to exit, pair by pair
  [[ -z $start_ratio ]] && return
  awk -v r="$start_ratio" 'BEGIN { printf ": %s (%.1f×)", (r <= 2) ? "met" : "not met", r }'
}

# One changed server's reload costs about that server's work. Its files read are counted (the
# next row); its time is held pair by pair to the reload with nothing changed, taken right
# before or after it: within 5 % of it (about 14 ms). Both reloads wait the same quiet time,
# and on a machine that is not idle their difference swings by several milliseconds either
# way (an older router, which rebuilt everything for both, gave −17 to +0.2 ms), so a limit
# in a server's share (0.5 ms) would judge the machine. A one-server change that rebuilds the whole
# catalogue and ranking (57 ms of CPU at 100 × 100) costs a fifth of a reload and fails it.
one_server_ratio=1.05
one_server_aim() {
  [[ -z $reload_one_ratio ]] && return
  awk -v r="$reload_one_ratio" -v l="$one_server_ratio" -v x="${reload_one_extra:-}" \
    -v c="${reload_config:-}" -v a="${reload_all:-}" 'BEGIN {
    printf ": %s (%.3f×", (r <= l) ? "met" : "not met", r
    if (x != "") printf "; %+.1f ms", x / 1e6
    if (c != "" && a != "") printf "; a server’s share %.2f ms", (a - c) / 100 / 1e6
    printf ")" }'
}

# Every reload of the one-server series reads only what changed: the start's files once, and
# twice (a file read in the tick it was written in is read again at the next look) the files of
# the server rewritten before a reload and of the server a reload switches on. A router that
# reads every server's files at each reload reads 62 × 10,000; one that writes no counts cannot
# show it met.
reload_reads_aim() {
  if [[ ${reload_counts:-} == missing ]]; then
    printf ': no counts reported: not met'
  elif [[ -n $reload_reads && -n $reload_bound ]]; then
    printf ': %s' "$(within "$reload_reads" "$reload_bound")"
  fi
}

# After idle every hop of a call is a wake-up: the direct call is two (the child's and the
# client's), and any program in between adds two more (its own, for the request and for the
# answer). What those cost is the machine's: on a virtual machine a wake-up of an idle processor
# can cost more than a direct call's whole round trip, so no aim on the overhead alone tells a
# router's fault from the machine. A bare relay in between (bench-tools/varno-bench-relay: it
# moves bytes both ways and reads nothing) pays exactly those hops, in the same rounds; what the
# router takes beyond it, round by round, is its own work after idle. The direct call is a whole
# call of a minimal server after idle (its wake-up, the request read and the answer written,
# from cold caches); a router reads and writes twice (the request and the answer), so a sound
# router adds at most twice that. A router that does more after idle (reads, timers, a wake-up
# of its own on the call's path, a sleep) exceeds it, and the bound follows the machine's speed.
idle_aim() {  # beyond the relay ≤ 2 × the direct call's round trip
  [[ -z $idle_ours_beyond || -z $idle_direct ]] && return
  awk -v o="$idle_ours_beyond" -v d="$idle_direct" \
    'BEGIN { printf ": %s (%.1f µs ≤ %.1f µs)", (o <= 2 * d) ? "met" : "not met", o / 1e3, 2 * d / 1e3 }'
}

cold_aim() {  # the pairs' median difference within 3 ms
  [[ -z $cold_extra ]] && return
  awk -v x="$cold_extra" 'BEGIN { printf ": %s (%+.1f ms)", (x <= 3e6) ? "met" : "not met", x / 1e6 }'
}

# The first call to a server without cached tools starts its child, learns its tools and
# rebuilds the catalogue and index of a 1,000-server store once. The start has read every cached
# tool file already (the search's router, started the same way, counts that); the call itself
# reads at most the files of the server it learned, one for each of its tools, and never the
# other servers' again. Counted, pair by pair: in every run, the call's router read no more
# cached tool files than the search's router plus the server's own tools. A router that reads
# every file again for one server's tools reads 9,990 more; one that writes no counts cannot
# show it met. The time against the first search is shown for information only: a rebuild of
# everything (2.2× on an idle machine, against 1.55×) hides in the noise of a busy one.
new_server_aim() {
  if [[ ${first_call_counts:-} == missing ]]; then
    printf ': no counts reported: not met'
  elif [[ -n $first_call_reads && -n $own_tools ]]; then
    awk -v r="$first_call_reads" -v t="$own_tools" -v s="${start_reads:-}" 'BEGIN {
      printf ": %s (at most %d read", (r <= t) ? "met" : "not met", r
      if (s != "") printf " beyond the start’s %d", s
      printf ")" }'
  fi
}

first_call_time() {  # the time ratio, for information
  [[ -z $cold_1000_ratio ]] && return
  awk -v r="$cold_1000_ratio" -v x="${cold_1000_extra:-}" 'BEGIN {
    printf "%.2f× the first search", r
    if (x != "") printf "; %+.1f ms over the child’s start", x / 1e6
    printf " (information)" }'
}

# A start given a vault value costs the broker's round trip and the digests of the code it names
# beyond the same start without one: within vault_aim_ratio of it, pair by pair.
vault_aim_ratio=1.5
vault_start_aim() {
  [[ -z $cold_vault_ratio ]] && return
  awk -v r="$cold_vault_ratio" -v l="$vault_aim_ratio" \
    'BEGIN { printf ": %s (%.2f×)", (r <= l) ? "met" : "not met", r }'
}

search_aim() {
  [[ -z $search || -z $search_p99 ]] && return
  awk -v m="$search" -v p="$search_p99" 'BEGIN {
    printf ": %s", (m <= 120000 && p <= 300000) ? "met" : "not met" }'
}

big_start_aim() {  # ≤ 40 ms, and ≤ 2.5× the one-server start of this run
  [[ -z $start_big || -z $start_ours ]] && return
  awk -v b="$start_big" -v o="$start_ours" 'BEGIN {
    printf ": %s (%.1f×)", (b <= 40e6 && b <= 2.5 * o) ? "met" : "not met", b / o }'
}

show() { [[ -n ${1:-} ]] && "$2" "$1" || printf 'n/a'; }
bytes_megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
# The window over the library holds each skill's text twice (the library's list and the shelf's),
# and its render the mirror's record (a digest, stamp and mode for each file) and one skill's
# files at a time: within three times the library's files over the fixture home's window,
# whatever the library's size. A render that holds every rendered file of the library at once,
# or a copy of the list for each pass, goes over it.
skills_rss_aim() {
  local fixture=${app_fixture_kib:-} skills=${app_skills_kib:-} bytes=${skills_bytes:-}
  printf '≤ fixture home + 3 × the library’s files'
  if [[ -n $fixture && -n $skills && -n $bytes ]]; then
    local limit=$((fixture * 1024 + 3 * bytes))
    printf ' (%s): %s' "$(megabytes $((limit / 1024)))" "$(within "$((skills * 1024))" "$limit")"
  fi
}
rss_ours=$(get peak_kib rss_ours) rss_slop=$(get peak_kib rss_slop)
rss_mgmt=$(get peak_kib rss_management)

{
  echo "Varno vs slop-mcp $("$slop" version 2>/dev/null | awk '{print $NF}') — medians of repeated runs, all taken in this run"
  row "Figure" "Varno" "slop-mcp" "slop÷ours" "Aim"
  row "Baseline: empty C++ program, spawn → exit" "$(show "$exit_empty" duration)" "" "" ""
  row "Start: spawn → initialize answer, one-server store" "$(show "$start_ours" duration)" \
    "$(show "$start_slop" duration)" "$(ratio "$start_slop" "$start_ours")" \
    "≤ 2× baseline$(start_aim)"
  row "Start: 100 servers, 10,000 cached tools" "$(show "$start_big" duration)" "" "" \
    "≤ 80 ms${start_big:+: $(within "$start_big" 80000000)}"
  row "  the same against the one-server start" "$(ratio "$start_big" "$start_ours")" "" "" \
    "≤ 40 ms and ≤ 2.5×$(big_start_aim)"
  row "  the same, to the first tools/list answer" "$(show "$start_big_list" duration)" "" "" \
    "≤ 40 ms${start_big_list:+: $(within "$start_big_list" 40000000)}"
  row "Routed-call overhead, C++ echo child" "$(show "$over_ours_echo" duration)" \
    "$(show "$over_slop_echo" duration)" "$(ratio "$over_slop_echo" "$over_ours_echo")" \
    "≤ 60 µs$(overhead_aim "$over_ours_echo" "$over_slop_echo")"
  row "  direct call to the child (subtracted)" "$(show "$(get median_ns call_direct_echo)" duration)" "" "" ""
  row "Routed-call overhead after idle, C++ echo child" "$(show "$idle_ours" duration)" \
    "$(show "$idle_slop" duration)" "$(ratio "$idle_slop" "$idle_ours")" \
    "${idle_ours:+the two hops’ wake-ups included (information)}"
  row "  direct call after idle (the baseline)" "$(show "$idle_direct" duration)" "" "" ""
  row "  a bare relay’s overhead after idle (its two hops)" "$(show "$idle_relay" duration)" "" "" ""
  row "  beyond the relay, round by round" "$(show "$idle_ours_beyond" duration)" \
    "$(show "$idle_slop_beyond" duration)" "$(ratio "$idle_slop_beyond" "$idle_ours_beyond")" \
    "≤ 2 × direct call$(idle_aim)"
  row "First routed call to a cold C++ echo child" "$(show "$cold_call" duration)" "" "" \
    "≤ child’s own start + 3 ms$(cold_aim)"
  row "  the child’s own spawn → initialize answer" "$(show "$cold_child" duration)" "" "" ""
  row "  the same call sent at once after tools/list" "$(show "$cold_at_once" duration)" "" "" \
    "${cold_at_once_extra:+$(show "$cold_at_once_extra" duration) over the child’s start (information)}"
  row "First call to a server without cached tools, 100 servers" "$(show "$cold_100" duration)" \
    "" "" "${cold_100_extra:+$(show "$cold_100_extra" duration) over the child’s start}"
  row "  the same, 1,000 servers, 10,000 cached tools" "$(show "$cold_1000" duration)" "" "" \
    "$(first_call_time)"
  row "  cached tool files it read beyond the start’s" "${first_call_reads:-n/a}" "" "" \
    "≤ its own tools (${own_tools:-?})$(new_server_aim)"
  row "First call to a server given a vault value (stand-in broker)" "$(show "$cold_vault" duration)" \
    "" "" "≤ ${vault_aim_ratio}× without one$(vault_start_aim)"
  row "  the same server's start without a vault value" "$(show "$cold_vault_plain" duration)" "" \
    "" ""
  row "First search_tools after a start, 1,000 servers, 10,000 tools" \
    "$(show "$first_search" duration)" "" "" ""
  row "End: input closed → exit, 100 servers, 10,000 tools" "$(show "$end_big" duration)" "" "" \
    "promptly${end_big:+ ($(ratio "$end_big" "$end_one") the one-server end)}"
  row "  the same, after a search (loaded and indexed)" "$(show "$end_big_searched" duration)" "" \
    "" ""
  row "  the same, one-server store" "$(show "$end_one" duration)" "" "" ""
  row "Routed-call overhead, server-everything echo" "$(show "$over_ours_ev" duration)" \
    "$(show "$over_slop_ev" duration)" "$(ratio "$over_slop_ev" "$over_ours_ev")" \
    "≤ 60 µs$(overhead_aim "$over_ours_ev" "$over_slop_ev")"
  row "  direct call to the child (subtracted)" "$(show "$(get median_ns call_direct_everything)" duration)" "" "" ""
  row "search_tools over 10,000 cached tools (round trip)" "$(show "$search" duration)" "" "" \
    "< 1 ms${search:+: $(below "$search" 1000000)}"
  row "  the same, 99th percentile" "$(show "$search_p99" duration)" "" "" \
    "median ≤ 120 µs, p99 ≤ 300 µs$(search_aim)"
  row "Peak RSS: router with three warm children" "$(show "$rss_ours" megabytes)" \
    "$(show "$rss_slop" megabytes)" "$(ratio "$rss_slop" "$rss_ours")" \
    "< 6 MB${rss_ours:+: $(below "$((rss_ours * 1024))" 6000000)}"
  row "Peak RSS: management server" "$(show "$rss_mgmt" megabytes)" "" "" ""
  row "Reload: router_config.json change → list_changed, 100 servers" "$(show "$reload_config" duration)" \
    "" "" "≤ quiet time 250 ms + 40 ms${reload_config:+: $(within "$reload_config" $((quiet_ns + 40000000)))}"
  row "  the same, one server’s cached schemas changed" "$(show "$reload_one" duration)" "" "" \
    "≤ ${one_server_ratio}× the plain reload$(one_server_aim)"
  row "  cached tool files its router read, in all" "${reload_reads:-n/a}" "" "" \
    "≤ ${reload_bound:-?} (only what changed)$(reload_reads_aim)"
  row "  the same, every server’s cached schemas changed" "$(show "$reload_all" duration)" "" "" ""
  row "Varno: exec → first window, fixture home (offscreen)" "$(show "$(get app_ns app_fixture)" duration)" "" "" ""
  row "  peak RSS" "$(show "$(get app_kib app_fixture)" megabytes)" "" "" ""
  app_large_ns=$(get app_ns app_large) app_large_kib=$(get app_kib app_large)
  row "Varno: exec → first window, 1,000 servers, 10,000 cached tools" "$(show "$app_large_ns" duration)" "" "" \
    "≤ 0.5 s${app_large_ns:+: $(within "$app_large_ns" 500000000)}"
  row "  peak RSS" "$(show "$app_large_kib" megabytes)" "" "" \
    "≤ 80 MB${app_large_kib:+: $(within "$((app_large_kib * 1024))" 80000000)}"
  app_skills_kib=$(get app_kib app_skills) app_fixture_kib=$(get app_kib app_fixture)
  row "Varno: exec → first window, 1,000 folder skills" "$(show "$(get app_ns app_skills)" duration)" \
    "" "" ""
  row "  peak RSS" "$(show "$app_skills_kib" megabytes)" "" "" "$(skills_rss_aim)"
  row "  the library’s files (the baseline’s unit)" "$(show "${skills_bytes:-}" bytes_megabytes)" \
    "" "" ""
} | sed 's/ *$//'
if ((${#notes[@]} > 0)); then
  echo "Not measured:"
  for note in "${notes[@]}"; do echo "  - $note"; done
fi
exit 0
