#!/usr/bin/env bash
# Checks run-test-suite.sh against a stand-in test program that prints what GoogleTest prints:
# every outcome of a suite must reach ctest as the right status, naming the tests concerned.
set -u

runner="$(dirname "${BASH_SOURCE[0]}")/run-test-suite.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/varno-suite-check.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT

# The stand-in runs the tests its filter selects of suite S, each behaving as OUTCOMES says
# ("A=ok B=crash C=fail D=skip"); "start=crash" ends it before the first test.
cat >"$work/program" <<'EOF'
#!/usr/bin/env bash
filter="${1#--gtest_filter=}"
excluded=":${filter#*-}:"
[[ "$filter" == *-* ]] || excluded=""
[[ " $OUTCOMES " == *" start=crash "* ]] && exit 134
echo "[==========] Running tests from 1 test suite."
ran=0
for outcome in $OUTCOMES; do
  test="S.${outcome%%=*}"
  [[ "$excluded" == *":$test:"* ]] && continue
  echo "[ RUN      ] $test"
  ran=$((ran + 1))
  case "${outcome#*=}" in
    ok) echo "[       OK ] $test (1 ms)" ;;
    fail) echo "[  FAILED  ] $test (1 ms)"; failed+=" $test" ;;
    skip) echo "[  SKIPPED ] $test (0 ms)" ;;
    crash) echo "==1==ERROR: AddressSanitizer: heap-use-after-free"; exit 1 ;;
  esac
done
echo "[==========] $ran tests from 1 test suite ran. (5 ms total)"
for test in ${failed:-}; do echo "[  FAILED  ] $test"; done
[[ -z "${failed:-}" ]]
EOF
chmod +x "$work/program"

problems=0
# expect OUTCOMES STATUS [TEXT...]: the runner's status, and lines its output must hold.
expect() {
  local outcomes="$1" status="$2"
  shift 2
  local output code
  output="$(OUTCOMES="$outcomes" "$runner" "$work/program" S 2>&1)"
  code=$?
  if ((code != status)); then
    echo "FAILED: \"$outcomes\" ends with $code, not $status:"
    echo "$output"
    problems=$((problems + 1))
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" <<<"$output"; then
      echo "FAILED: \"$outcomes\" does not say \"$text\":"
      echo "$output"
      problems=$((problems + 1))
    fi
  done
}

expect "A=ok B=ok" 0
expect "A=ok B=fail C=ok" 1 "[  FAILED  ] S.B (1 ms)"
# A crash names its test, and the tests after it still run and report.
expect "A=ok B=crash C=fail D=ok" 1 "S.B ended the test program (status 1)" \
  "[  FAILED  ] S.C (1 ms)" "[       OK ] S.D (1 ms)" "Tests that ended the test program:"
expect "A=crash" 1 "S.A ended the test program"
expect "start=crash A=ok" 1 "ended (status 134) outside any test of S"
expect "A=skip B=skip" 77
expect "A=skip B=ok" 0 "Skipped: S.A"

if ((problems > 0)); then
  exit 1
fi
echo "run-test-suite.sh reports every outcome"
