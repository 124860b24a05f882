#!/usr/bin/env bash
# The project's test command (run from the repository root: bash scripts/test.sh).
#  1. installs missing Debian packages (scripts/setup.sh); checks the include layering and the format
#     of every C++ file (scripts/check-layers.sh, scripts/check-format.sh);
#  2. build/: every target (gcc, RelWithDebInfo, warnings as errors); runs the tests not labelled "gui";
#  3. runs the "gui" tests on a virtual display with a window manager (scripts/with-display.sh);
#  4. the Debian package from build/: lintian, validators, apt-get install -s, sign-in from the unpacked root;
#  5. build-clang/: every non-GUI target with clang, ASan + UBSan and fuzzer instrumentation; runs its tests, then
#     every libFuzzer target for FUZZ_SECONDS (default 10) from its seed corpus, two at a time (scripts/fuzz.sh);
#  6. build-tsan/: the threaded tests (TSAN_TESTS) with ThreadSanitizer (suppressions: scripts/tsan.supp).
# The clang trees of 5 and 6 are built in the background from step 2 on, at the lowest CPU priority, so they take
# only the CPU that the main tree's build and tests leave idle; their output goes to build-logs/background.log.
# The trees are configured as in scripts/trees.sh (run.sh uses the same). Every step runs even when an earlier
# independent one failed; the summary at the end lists each with its time (a background build with its own, and
# the foreground's wait for it on a line of its own), and the exit status is non-zero when any failed. Each test
# pass ends with its slowest tests.
# Knobs: JOBS (default 2), FUZZ_SECONDS (default 10), KIVO_SKIP="gui asan fuzz tsan package" (any of them, for
# local runs).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
# shellcheck source=scripts/trees.sh
source "$ROOT/scripts/trees.sh"
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
KIVO_SKIP=${KIVO_SKIP:-}

# Test programs (ctest names) whose threads ThreadSanitizer checks; a program joins once it runs clean under it.
# Suppressions (third-party noise only, each with its reason): scripts/tsan.supp.
TSAN_TESTS=(
  http_curlwrapper_test
  http_transfer_failure_test
  http_connection_reuse_test
  devcloud_test
  cloudapi_devcloud_test
  sso_core_test
)

SUMMARY=()
FAILURES=0
SCRIPT_START=$(date +%s)

# cpu_of <command...>: runs the command in a subshell and leaves the CPU seconds (user + system) of everything it
# ran in CPU_FILE, so each step's line shows how much of the two cores it used.
CPU_FILE=$(mktemp)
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

# timed <command...>: runs the command; leaves its exit status, wall seconds and CPU seconds in TIMED_STATUS,
# TIMED_TOOK and TIMED_CPU.
timed() {
  local start
  start=$(date +%s)
  TIMED_STATUS=0
  : >"$CPU_FILE"
  cpu_of "$@" || TIMED_STATUS=$?
  TIMED_TOOK=$(($(date +%s) - start))
  TIMED_CPU=$(cpu_seconds)
}

# step <name> <command...>: runs the command, records ok/FAILED, its duration and its CPU time.
step() {
  local name=$1
  shift
  echo
  echo "=== ${name}"
  timed "$@"
  local status=$TIMED_STATUS took=$TIMED_TOOK cpu=$TIMED_CPU
  if [ "$status" -eq 0 ]; then
    SUMMARY+=("$(printf '  %-34s ok      %5ss  cpu %5ss' "$name" "$took" "$cpu")")
  else
    SUMMARY+=("$(printf '  %-34s FAILED  %5ss  cpu %5ss  (exit %s)' "$name" "$took" "$cpu" "$status")")
    FAILURES=$((FAILURES + 1))
  fi
  return "$status"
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

# slowest_tests <ctest output file>: the pass's ten slowest tests, from ctest's own per-test times.
slowest_tests() {
  echo "slowest tests of this pass:"
  awk '/Test +#[0-9]+: / && / sec$/ { for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) print $(NF - 1), $(i + 1) }' \
    "$1" | sort -rn | head -n 10 | awk '{ printf "  %7.1f s  %s\n", $1, $2 }'
}

# run_ctest [--display] <dir> [ctest args...]; --display: on a virtual display (scripts/with-display.sh).
# A tree that should hold tests but holds none is a broken tree, not a pass.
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

# build_targets <dir> [target...]: every target when none is named.
build_targets() {
  local dir=$1
  shift
  if [ $# -eq 0 ]; then
    cmake --build "$ROOT/$dir" -j"$JOBS"
  else
    cmake --build "$ROOT/$dir" -j"$JOBS" --target "$@"
  fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$ROOT/scripts/tsan.supp"

# --- Background builds of the clang trees ---------------------------------------------------------------------
# The main tree's tests leave much of the CPU idle (loopback round trips, windows being mapped, the web engine
# starting), and so does the tail of its build. The clang trees are built meanwhile at the lowest priority
# (SCHED_IDLE, nice 19): the foreground gets every cycle it asks for, the builds take the rest. Each phase writes
# "name|status|seconds" to BG_STATUS when it ends.
BG_LOG=$ROOT/build-logs/background.log
BG_STATUS=$ROOT/build-logs/background.status
BG_PID=
declare -A BG_REPORTED=()

bg_phase() {
  local name=$1
  shift
  echo
  echo "=== ${name} ($(date +%T))"
  timed "$@"
  echo "${name}|${TIMED_STATUS}|${TIMED_TOOK}|${TIMED_CPU}" >>"$BG_STATUS"
  return "$TIMED_STATUS"
}

lowest_priority() {
  chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || true
  renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
}

background_builds() {
  CPU_FILE=$(mktemp)
  lowest_priority
  if { wants asan || wants fuzz; } && bg_phase "configure build-clang/" configure_clang "$ROOT/build-clang"; then
    bg_phase "build build-clang/ (ASan + UBSan)" build_targets build-clang || true
  fi
  # The foreground may have raised this build while it waited for the clang tree; it has work of its own again.
  lowest_priority
  if [ ${#TSAN_TESTS[@]} -gt 0 ] && wants tsan &&
    bg_phase "configure build-tsan/" configure_tsan "$ROOT/build-tsan"; then
    bg_phase "build build-tsan/ (TSan)" build_targets build-tsan "${TSAN_TESTS[@]}" || true
  fi
  echo "background|done|0|0" >>"$BG_STATUS"
  rm -f "$CPU_FILE"
}

# At exit, also an interrupted one: the background build goes down with the run.
clean_up() {
  if [ -n "$BG_PID" ] && kill -0 "$BG_PID" 2>/dev/null; then
    kill -- -"$BG_PID" 2>/dev/null || true
  fi
  rm -f "$CPU_FILE"
}
trap clean_up EXIT
trap 'exit 130' INT TERM

# bg_passed <phase>: the phase has ended and passed.
bg_passed() {
  awk -F'|' -v n="$1" '$1 == n && $2 == "0" { found = 1 } END { exit !found }' "$BG_STATUS"
}

# Once the foreground waits for it, the background build is all that runs: back to the run's own priority, so
# that other work on a shared machine no longer starves it (raising a priority needs root; otherwise it stays).
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
# Ninja starts each command in a process group of its own: the build is found as the background's descendants.
bg_raise() {
  local pid
  for pid in "$BG_PID" $(descendants "$BG_PID"); do
    chrt --other -p 0 "$pid" >/dev/null 2>&1 || true
    renice -n "$(nice)" -p "$pid" >/dev/null 2>&1 || true
  done
}

# bg_wait <tree>: until the tree's build has ended, its configure has failed, or the background has ended.
bg_wait() {
  bg_raise
  while ! awk -F'|' -v t="$1" '$1 ~ ("^build " t) || ($1 == "configure " t && $2 != "0") || $1 == "background" {
      found = 1 } END { exit !found }' "$BG_STATUS"; do
    kill -0 "$BG_PID" 2>/dev/null || break
    sleep 1
  done
}

# Puts the background phases that have ended into the summary, each once; a failed one shows its log's end.
bg_collect() {
  local name status took cpu
  while IFS='|' read -r name status took cpu; do
    if [ "$name" = background ] || [ -n "${BG_REPORTED[$name]:-}" ]; then
      continue
    fi
    BG_REPORTED[$name]=1
    if [ "$status" -eq 0 ]; then
      SUMMARY+=("$(printf '  %-34s ok      %5ss  cpu %5ss  (background, beside the steps above)' "$name" "$took" \
        "$cpu")")
    else
      SUMMARY+=("$(printf '  %-34s FAILED  %5ss  cpu %5ss  (exit %s; background, log: %s)' "$name" "$took" "$cpu" \
        "$status" "${BG_LOG#"$ROOT"/}")")
      FAILURES=$((FAILURES + 1))
      echo "--- ${name} failed (exit ${status}); the end of ${BG_LOG}:"
      tail -n 80 "$BG_LOG"
    fi
  done <"$BG_STATUS"
}

if ! step "setup (packages)" bash "$ROOT/scripts/setup.sh"; then
  print_summary
  exit 1
fi

if wants asan || wants fuzz || { [ ${#TSAN_TESTS[@]} -gt 0 ] && wants tsan; }; then
  mkdir -p "$ROOT/build-logs"
  : >"$BG_STATUS"
  echo
  echo "=== background: the clang trees at the lowest priority (log: $BG_LOG)"
  # Its own process group, so that an interrupted run takes the whole build down with it.
  set -m
  background_builds >"$BG_LOG" 2>&1 &
  BG_PID=$!
  set +m
fi

# Static checks: no build needed.
step "check layers" bash "$ROOT/scripts/check-layers.sh" || true
step "check format" bash "$ROOT/scripts/check-format.sh" || true

# Main tree: everything, warnings as errors.
if step "configure build/" configure_main "$ROOT/build" &&
  step "build build/ (all targets)" build_targets build; then
  step "tests (not gui)" run_ctest build -LE gui -j"$JOBS" || true
  if wants gui; then
    step "tests (gui, Xvfb + openbox)" run_ctest --display build -L gui || true
  else
    skipped "tests (gui, Xvfb + openbox)" "(KIVO_SKIP)"
  fi
else
  skipped "tests (not gui)" "(build failed)"
  skipped "tests (gui, Xvfb + openbox)" "(build failed)"
fi

# Debian package of build/ (scripts/package-check.sh).
if ! wants package; then
  skipped "package (deb)" "(KIVO_SKIP)"
elif [ ! -f "$ROOT/build/CPackConfig.cmake" ]; then
  skipped "package (deb)" "(no build/)"
else
  step "package (deb)" env BUILD_DIR="$ROOT/build" JOBS="$JOBS" bash "$ROOT/scripts/package-check.sh" || true
fi

# Clang tree: the sanitizer pass over the non-GUI code and the fuzzers, compiled once.
if wants asan || wants fuzz; then
  step "wait for build-clang/ (background)" bg_wait build-clang/ || true
  bg_collect
  if bg_passed "build build-clang/ (ASan + UBSan)"; then
    if wants asan; then
      step "tests (ASan + UBSan)" run_ctest build-clang -j"$JOBS" || true
    else
      skipped "tests (ASan + UBSan)" "(KIVO_SKIP)"
    fi
    if wants fuzz; then
      step "fuzz (${FUZZ_SECONDS}s per target)" bash "$ROOT/scripts/fuzz.sh" --build "$ROOT/build-clang" \
        --seconds "$FUZZ_SECONDS" --jobs "$JOBS" || true
    else
      skipped "fuzz" "(KIVO_SKIP)"
    fi
  else
    skipped "tests (ASan + UBSan)" "(build failed)"
    skipped "fuzz" "(build failed)"
  fi
else
  skipped "ASan + UBSan pass and fuzz" "(KIVO_SKIP)"
fi

# ThreadSanitizer tree: only the threaded test programs.
if [ ${#TSAN_TESTS[@]} -eq 0 ]; then
  skipped "tests (TSan)" "(no program listed yet)"
elif wants tsan; then
  step "wait for build-tsan/ (background)" bg_wait build-tsan/ || true
  bg_collect
  if bg_passed "build build-tsan/ (TSan)"; then
    step "tests (TSan)" run_ctest build-tsan -j"$JOBS" -R "^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\$" || true
  else
    skipped "tests (TSan)" "(build failed)"
  fi
else
  skipped "tests (TSan)" "(KIVO_SKIP)"
fi
if [ -n "$BG_PID" ]; then
  wait "$BG_PID" || true
  bg_collect
fi

print_summary
[ "$FAILURES" -eq 0 ]
