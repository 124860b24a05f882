#!/usr/bin/env bash
# The project's test command (run from the repository root: bash scripts/test.sh). In order:
#  1. installs missing Debian packages (scripts/setup.sh); checks the include layering and the format of every C++
#     file (scripts/check-layers.sh, scripts/check-format.sh);
#  2. build/ (preset main): every target; runs the tests not labelled "gui";
#  3. the "gui" tests on a virtual display with a window manager (scripts/with-display.sh);
#  4. the Debian package from build/ (scripts/package-check.sh);
#  5. build-clang/ (preset clang): the tests with ASan + UBSan, then every libFuzzer target for FUZZ_SECONDS
#     (default 10) from its seed corpus, two at a time (scripts/fuzz.sh);
#  6. build-tsan/ (preset tsan): the tests labelled "tsan" with ThreadSanitizer (suppressions: scripts/tsan.supp).
# The trees of 5 and 6 build in the background at the lowest CPU priority from the start (scripts/background-builds.sh,
# log in build-logs/background.log). Every step runs even when an earlier independent one failed; the summary at the
# end lists each with its wall and CPU time, and the exit status is non-zero when any failed.
# Knobs: JOBS (default 2), FUZZ_SECONDS (default 10), KIVO_SKIP="gui package asan fuzz tsan" (any of them, for
# local runs).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
KIVO_SKIP=${KIVO_SKIP:-}
# shellcheck source=scripts/trees.sh
source "$ROOT/scripts/trees.sh"
# shellcheck source=scripts/test-steps.sh
source "$ROOT/scripts/test-steps.sh"
# shellcheck source=scripts/background-builds.sh
source "$ROOT/scripts/background-builds.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$ROOT/scripts/tsan.supp"

# 1. Packages (nothing else can run without them), then the static checks.
if ! step "setup (packages)" bash "$ROOT/scripts/setup.sh"; then
  print_summary
  exit 1
fi
bg_start
step "check layers" bash "$ROOT/scripts/check-layers.sh" || true
step "check format" bash "$ROOT/scripts/check-format.sh" || true

# 2 and 3. The main tree.
if step "configure build/" configure_main "$ROOT/build" && step "build build/ (all targets)" build_targets build; then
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

# 4. The Debian package of build/.
if ! wants package; then
  skipped "package (deb)" "(KIVO_SKIP)"
elif [ ! -f "$ROOT/build/CPackConfig.cmake" ]; then
  skipped "package (deb)" "(no build/)"
else
  step "package (deb)" env BUILD_DIR="$ROOT/build" JOBS="$JOBS" bash "$ROOT/scripts/package-check.sh" || true
fi

# 5. The clang tree: the sanitizer pass over the non-GUI code and the fuzzers, compiled once.
if wants asan || wants fuzz; then
  step "wait for build-clang/ (background)" bg_wait build-clang/ || true
  bg_collect
  clang_ready=false
  bg_passed "build build-clang/ (ASan + UBSan)" && clang_ready=true
  if ! wants asan; then
    skipped "tests (ASan + UBSan)" "(KIVO_SKIP)"
  elif $clang_ready; then
    step "tests (ASan + UBSan)" run_ctest build-clang -j"$JOBS" || true
  else
    skipped "tests (ASan + UBSan)" "(build failed)"
  fi
  if ! wants fuzz; then
    skipped "fuzz" "(KIVO_SKIP)"
  elif $clang_ready; then
    step "fuzz (${FUZZ_SECONDS}s per target)" bash "$ROOT/scripts/fuzz.sh" --build "$ROOT/build-clang" \
      --seconds "$FUZZ_SECONDS" --jobs "$JOBS" || true
  else
    skipped "fuzz" "(build failed)"
  fi
else
  skipped "ASan + UBSan pass and fuzz" "(KIVO_SKIP)"
fi

# 6. The ThreadSanitizer tree: only the tests labelled tsan.
if wants tsan; then
  step "wait for build-tsan/ (background)" bg_wait build-tsan/ || true
  bg_collect
  if bg_passed "build build-tsan/ (TSan)"; then
    step "tests (TSan)" run_ctest build-tsan -L tsan -j"$JOBS" || true
  else
    skipped "tests (TSan)" "(build failed)"
  fi
else
  skipped "tests (TSan)" "(KIVO_SKIP)"
fi

bg_finish
print_summary
[ "$FAILURES" -eq 0 ]
