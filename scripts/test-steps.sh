# shellcheck shell=bash
# Sourced by scripts/test.sh: the bookkeeping of its steps. Each step records ok/FAILED with its wall and CPU time
# for the summary; a failed step counts in FAILURES and never stops the script.
#   step NAME COMMAND...      runs it; its status is also the function's
#   skipped NAME [WHY]        a summary line for a step left out
#   wants PASS                false when KIVO_SKIP names the pass
#   run_ctest [--display] DIR [ctest args...]   a test pass, ended by its ten slowest tests
#   build_targets DIR [TARGET...]               every target when none is named
#   print_summary
# Expects ROOT, JOBS and KIVO_SKIP.

SUMMARY=()
FAILURES=0
SCRIPT_START=$(date +%s)
CPU_FILE=$(mktemp)

# cpu_of COMMAND...: runs it in a subshell and leaves the CPU seconds (user + system) of everything it ran in
# CPU_FILE, so each step's line shows how much of the machine it used.
cpu_of() {
  (
    status=0
    "$@" || status=$?
    times >"$CPU_FILE"
    exit "$status"
  )
}
cpu_seconds() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t + 0.5 }' \
    "$CPU_FILE"
}

# timed COMMAND...: runs it; leaves its exit status, wall seconds and CPU seconds in TIMED_STATUS, TIMED_TOOK and
# TIMED_CPU.
timed() {
  local start
  start=$(date +%s)
  TIMED_STATUS=0
  : >"$CPU_FILE"
  cpu_of "$@" || TIMED_STATUS=$?
  TIMED_TOOK=$(($(date +%s) - start))
  TIMED_CPU=$(cpu_seconds)
}

summary_line() { # NAME STATUS TOOK CPU [NOTE]
  if [ "$2" -eq 0 ]; then
    SUMMARY+=("$(printf '  %-34s ok      %5ss  cpu %5ss%s' "$1" "$3" "$4" "${5:+  ($5)}")")
  else
    SUMMARY+=("$(printf '  %-34s FAILED  %5ss  cpu %5ss  (exit %s%s)' "$1" "$3" "$4" "$2" "${5:+; $5}")")
    FAILURES=$((FAILURES + 1))
  fi
}

step() {
  local name=$1
  shift
  echo
  echo "=== ${name}"
  timed "$@"
  summary_line "$name" "$TIMED_STATUS" "$TIMED_TOOK" "$TIMED_CPU"
  return "$TIMED_STATUS"
}

skipped() {
  SUMMARY+=("$(printf '  %-34s skipped %s' "$1" "${2:-}")")
}

wants() {
  case " $KIVO_SKIP " in *" $1 "*) return 1 ;; *) return 0 ;; esac
}

print_summary() {
  echo
  echo "================ test summary ================"
  printf '%s\n' "${SUMMARY[@]}"
  echo "  total time: $(($(date +%s) - SCRIPT_START))s"
  if [ "$FAILURES" -eq 0 ]; then
    echo "  RESULT: all steps passed"
  else
    echo "  RESULT: ${FAILURES} step(s) FAILED"
  fi
  echo "=============================================="
}

# slowest_tests FILE: the pass's ten slowest tests, from ctest's own per-test times in its output.
slowest_tests() {
  echo "slowest tests of this pass:"
  awk '/Test +#[0-9]+: / && / sec$/ { for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) print $(NF - 1), $(i + 1) }' \
    "$1" | sort -rn | head -n 10 | awk '{ printf "  %7.1f s  %s\n", $1, $2 }'
}

# A tree that should hold tests but holds none is a broken tree, not a pass (--no-tests=error).
run_ctest() {
  local wrapper=()
  if [ "$1" = --display ]; then
    wrapper=(bash "$ROOT/scripts/with-display.sh")
    shift
  fi
  local dir=$1
  shift
  local out status=0
  out=$(mktemp)
  "${wrapper[@]}" ctest --test-dir "$ROOT/$dir" --output-on-failure --no-tests=error "$@" | tee "$out" || status=$?
  slowest_tests "$out"
  rm -f "$out"
  return "$status"
}

build_targets() {
  local dir=$1
  shift
  if [ $# -eq 0 ]; then
    cmake --build "$ROOT/$dir" -j"$JOBS"
  else
    cmake --build "$ROOT/$dir" -j"$JOBS" --target "$@"
  fi
}
