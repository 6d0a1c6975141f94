#!/usr/bin/env bash
# Runs the tests of one GoogleTest suite in one process, so a sanitized test program starts once
# per suite instead of once per test; each test still makes its own temporary home. ctest starts
# it for every suite of a test program (see discover-test-suites.cmake).
#   tests/support/run-test-suite.sh PROGRAM SUITE [ARGUMENT...]
# A test that ends the process (a crash, a sanitizer report, an exit) is named, and the suite's
# tests after it run in a new process, so one crash hides no other result. Exits 1 when a test
# failed or ended the process, 77 (reported as skipped) when every test skipped, else with the
# program's status.
set -u

program=$1
suite=$2
shift 2

log="$(mktemp "${TMPDIR:-/tmp}/varno-suite.XXXXXX")" || exit 1
trap 'rm -f "$log"' EXIT

ended=()    # tests that ended their process
skipped=()  # tests that skipped
ran=0       # tests that ran to their end
excluded="" # tests already run, as a negative filter
status=0
while :; do
  # Plain output, so the lines below read the same whatever GTEST_COLOR says.
  "$program" "--gtest_filter=$suite.*${excluded:+-$excluded}" --gtest_color=no "$@" 2>&1 |
    tee "$log"
  code=${PIPESTATUS[0]}
  # A test's own closing line ends with its time, "(12 ms)"; the summary's lines do not.
  started="$(sed -n 's/^\[ RUN      \] //p' "$log")"
  finished="$(sed -n 's/^\[ *\(OK\|FAILED\|SKIPPED\) *\] \([^ ,]*\).* ([0-9]* ms)$/\2/p' "$log" |
    sort -u)"
  ran=$((ran + $(printf '%s' "$finished" | grep -c .)))
  while IFS= read -r test; do
    [[ -n "$test" ]] && skipped+=("$test")
  done < <(sed -n 's/^\[  SKIPPED \] \([^ ,]*\).* ([0-9]* ms)$/\1/p' "$log" | sort -u)
  # GoogleTest's closing line: every selected test ran, whatever followed (a leak report, say).
  if grep -q '^\[==========\] [0-9]* tests\? from .* ran\.' "$log"; then
    ((code != 0)) && status=$code
    break
  fi
  # The process ended inside a test (or before the first one): name it and go on after it.
  status=1
  last="$(printf '%s\n' "$started" | tail -n 1)"
  if [[ -z "$last" ]] || printf '%s\n' "$finished" | grep -qxF -- "$last"; then
    echo "The test program ended (status $code) outside any test of $suite."
    break
  fi
  ended+=("$last (status $code)")
  while IFS= read -r test; do
    [[ -n "$test" ]] && excluded+="${excluded:+:}$test"
  done <<<"$started"
  echo "$last ended the test program (status $code); the rest of $suite runs in a new process."
done

if ((${#ended[@]} > 0)); then
  echo "Tests that ended the test program:"
  printf '  %s\n' "${ended[@]}"
fi
if ((status == 0 && ran > 0 && ${#skipped[@]} == ran)); then
  exit 77
fi
if ((${#skipped[@]} > 0)); then
  echo "Skipped: ${skipped[*]}"
fi
exit "$status"
