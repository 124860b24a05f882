#!/usr/bin/env bash
# The project's test command (run from the repository root: bash scripts/test.sh).
#  1. installs missing Debian packages (scripts/setup.sh);
#  2. build/: every target (RelWithDebInfo, warnings as errors); runs the tests not labelled "gui";
#  3. runs the "gui" tests on a virtual display with a window manager (scripts/with-display.sh);
#  4. build-asan/: the non-GUI code with AddressSanitizer and UndefinedBehaviorSanitizer; runs its tests;
#  5. build-fuzz/: every libFuzzer target with clang; runs each for FUZZ_SECONDS (default 20) on a fresh corpus;
#  6. the Debian package from build/: lintian, validators, apt-get install -s, sign-in from the unpacked root.
# Every step runs even when an earlier independent one failed; the summary at the end lists them all and the
# exit status is non-zero when any failed.
# Knobs: JOBS (default 2), FUZZ_SECONDS (default 20), KIVO_SKIP="gui asan fuzz package" (any, for local
# runs).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
KIVO_SKIP=${KIVO_SKIP:-}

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

configure() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$ROOT/$dir" --output-on-failure --no-tests=ignore "$@"
}

# Fuzzes every target listed in build-fuzz/kivo_fuzzers.txt for FUZZ_SECONDS each, on a fresh corpus.
run_fuzzers() {
  local list=$ROOT/build-fuzz/kivo_fuzzers.txt
  if [ ! -s "$list" ]; then
    echo "no fuzzers in $list"
    return 0
  fi
  local failed=0 name path options corpus artifacts
  while read -r name path options; do
    [ -n "$name" ] || continue
    corpus=$ROOT/build-fuzz/fuzz-corpus/$name
    artifacts=$ROOT/build-fuzz/fuzz-artifacts/$name
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    echo "--- fuzzing $name for ${FUZZ_SECONDS}s"
    # shellcheck disable=SC2086 # the fuzzer's own options, from its kivo_add_fuzzer(... OPTIONS ...)
    if "$path" $options -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" >"$artifacts/log.txt" 2>&1; then
      grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$artifacts/log.txt" | sed 's/^/    /' || true
    else
      echo "FUZZER FAILED: $name (log and reproducer in $artifacts)"
      tail -n 60 "$artifacts/log.txt"
      failed=1
    fi
  done <"$list"
  return "$failed"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if ! step "setup (packages)" bash "$ROOT/scripts/setup.sh"; then
  print_summary
  exit 1
fi

# Main build: everything, warnings as errors.
if step "configure build/" configure build -DKIVO_WERROR=ON &&
  step "build build/ (all targets)" cmake --build "$ROOT/build" -j"$JOBS"; then
  step "tests (not gui)" run_ctest build -LE gui -j"$JOBS" || true
  if wants gui; then
    step "tests (gui, Xvfb + openbox)" bash "$ROOT/scripts/with-display.sh" \
      ctest --test-dir "$ROOT/build" --output-on-failure --no-tests=ignore -L gui || true
  else
    skipped "tests (gui, Xvfb + openbox)" "(KIVO_SKIP)"
  fi
else
  skipped "tests (not gui)" "(build failed)"
  skipped "tests (gui, Xvfb + openbox)" "(build failed)"
fi

# Sanitizer pass over the non-GUI layers.
if wants asan; then
  # Debug: compiles markedly faster than an optimised build, which matters more here than test speed.
  if step "configure build-asan/" configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKIVO_WITH_GUI=OFF -DKIVO_WITH_SANITIZERS=ON \
    -DKIVO_WITH_BENCH=OFF -DKIVO_WITH_FUZZERS=OFF &&
    step "build build-asan/" cmake --build "$ROOT/build-asan" -j"$JOBS"; then
    step "tests (ASan + UBSan)" run_ctest build-asan -j"$JOBS" || true
  else
    skipped "tests (ASan + UBSan)" "(build failed)"
  fi
else
  skipped "ASan + UBSan pass" "(KIVO_SKIP)"
fi

# Fuzzing: clang, libFuzzer with ASan/UBSan; the libraries get coverage instrumentation too.
if wants fuzz; then
  if step "configure build-fuzz/" env CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_WITH_GUI=OFF -DKIVO_WITH_FUZZERS=ON -DKIVO_WITH_BENCH=OFF \
    -DKIVO_WITH_SANITIZERS=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link &&
    step "build fuzzers" bash -c 'targets=$(cut -d" " -f1 "$1/build-fuzz/kivo_fuzzers.txt"); [ -z "$targets" ] ||
      cmake --build "$1/build-fuzz" -j"$2" --target $targets' _ "$ROOT" "$JOBS"; then
    step "fuzz (${FUZZ_SECONDS}s per target)" run_fuzzers || true
  else
    skipped "fuzz" "(build failed)"
  fi
else
  skipped "fuzz" "(KIVO_SKIP)"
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
