#!/usr/bin/env bash
# The project's test command (run from the repository root: bash scripts/test.sh).
#  1. installs missing Debian packages (scripts/setup.sh); checks the include layering and the format
#     of every C++ file (scripts/check-layers.sh, scripts/check-format.sh);
#  2. build/: every target (gcc, RelWithDebInfo, warnings as errors); runs the tests not labelled "gui";
#  3. runs the "gui" tests on a virtual display with a window manager (scripts/with-display.sh);
#  4. build-clang/: every non-GUI target with clang, ASan + UBSan and fuzzer instrumentation; runs its tests, then
#     every libFuzzer target for FUZZ_SECONDS (default 10) from its seed corpus, two at a time (scripts/fuzz.sh);
#  5. build-tsan/: the threaded tests (TSAN_TESTS) with ThreadSanitizer (suppressions: scripts/tsan.supp);
#  6. the Debian package from build/: lintian, validators, apt-get install -s, sign-in from the unpacked root.
# The trees are configured as in scripts/trees.sh (run.sh uses the same). Every step runs even when an earlier
# independent one failed; the summary at the end lists each with its time, and the exit status is non-zero when
# any failed.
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

# step <name> <command...>: runs the command, records ok/FAILED and its duration.
step() {
  local name=$1
  shift
  local start status=0
  start=$(date +%s)
  echo
  echo "=== ${name}"
  "$@" || status=$?
  local took=$(($(date +%s) - start))
  if [ "$status" -eq 0 ]; then
    SUMMARY+=("$(printf '  %-34s ok      %5ss' "$name" "$took")")
  else
    SUMMARY+=("$(printf '  %-34s FAILED  %5ss  (exit %s)' "$name" "$took" "$status")")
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

# A tree that should hold tests but holds none is a broken tree, not a pass.
run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$ROOT/$dir" --output-on-failure --no-tests=error "$@"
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

if ! step "setup (packages)" bash "$ROOT/scripts/setup.sh"; then
  print_summary
  exit 1
fi

# Static checks: no build needed.
step "check layers" bash "$ROOT/scripts/check-layers.sh" || true
step "check format" bash "$ROOT/scripts/check-format.sh" || true

# Main tree: everything, warnings as errors.
if step "configure build/" configure_main "$ROOT/build" &&
  step "build build/ (all targets)" build_targets build; then
  step "tests (not gui)" run_ctest build -LE gui -j"$JOBS" || true
  if wants gui; then
    step "tests (gui, Xvfb + openbox)" bash "$ROOT/scripts/with-display.sh" \
      ctest --test-dir "$ROOT/build" --output-on-failure --no-tests=error -L gui || true
  else
    skipped "tests (gui, Xvfb + openbox)" "(KIVO_SKIP)"
  fi
else
  skipped "tests (not gui)" "(build failed)"
  skipped "tests (gui, Xvfb + openbox)" "(build failed)"
fi

# Clang tree: the sanitizer pass over the non-GUI code and the fuzzers, compiled once.
if wants asan || wants fuzz; then
  if step "configure build-clang/" configure_clang "$ROOT/build-clang" &&
    step "build build-clang/ (ASan + UBSan)" build_targets build-clang; then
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
  if step "configure build-tsan/" configure_tsan "$ROOT/build-tsan" &&
    step "build build-tsan/ (TSan)" build_targets build-tsan "${TSAN_TESTS[@]}"; then
    step "tests (TSan)" run_ctest build-tsan -j"$JOBS" -R "^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\$" || true
  else
    skipped "tests (TSan)" "(build failed)"
  fi
else
  skipped "tests (TSan)" "(KIVO_SKIP)"
fi

# Debian package of build/ (scripts/package-check.sh).
package_step() {
  if ! wants package; then
    skipped "package (deb)" "(KIVO_SKIP)"
  elif [ ! -f "$ROOT/build/CPackConfig.cmake" ]; then
    skipped "package (deb)" "(no build/)"
  else
    step "package (deb)" env BUILD_DIR="$ROOT/build" JOBS="$JOBS" bash "$ROOT/scripts/package-check.sh" || true
  fi
}
package_step

print_summary
[ "$FAILURES" -eq 0 ]
