#!/usr/bin/env bash
# Runs the libFuzzer targets of the clang tree (build-clang/, see scripts/trees.sh), a few at a time, each from its
# committed seed corpus (tests/fuzz/corpus/<name>/) plus the corpus grown by earlier runs, and prints the
# executions of every target. Configures and builds the tree when it has no fuzzers yet.
#
#   bash scripts/fuzz.sh [--seconds N] [--jobs N] [--build DIR] [--fresh] [target...]
#     --seconds N  time per target (default 20)
#     --jobs N     targets fuzzed at once (default 2)
#     --build DIR  the clang tree (default build-clang)
#     --fresh      forget the grown corpus: start from the seeds only
#     target...    only these targets (default: every fuzzer in the tree)
#
# A long campaign at low priority: nice -n 19 bash scripts/fuzz.sh --seconds 1800 --jobs 2
# Findings (crash, leak, time-out) go to DIR/fuzz-artifacts/<name>/ with the log; the exit status is non-zero then.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
# shellcheck source=scripts/trees.sh
source "$ROOT/scripts/trees.sh"

SECONDS_PER_TARGET=20
JOBS=2
BUILD=$ROOT/build-clang
FRESH=0
TARGETS=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) SECONDS_PER_TARGET=$2; shift ;;
    --jobs) JOBS=$2; shift ;;
    --build) BUILD=$(realpath -m "$2"); shift ;;
    --fresh) FRESH=1 ;;
    -h|--help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) TARGETS+=("$1") ;;
  esac
  shift
done


LIST=$BUILD/kivo_fuzzers.txt
if [ ! -s "$LIST" ]; then
  configure_clang "$BUILD" >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$BUILD" -j"$JOBS" --target $(cut -d' ' -f1 "$LIST")
fi

# One line per fuzzer: name, path, then its own libFuzzer flags (kivo_add_fuzzer(... OPTIONS ...)).
declare -A PATHS=() FLAGS=()
while read -r name path options; do
  [ -n "$name" ] || continue
  PATHS[$name]=$path
  FLAGS[$name]=$options
done <"$LIST"
if [ ${#TARGETS[@]} -eq 0 ]; then
  mapfile -t TARGETS < <(cut -d' ' -f1 "$LIST")
fi
for name in "${TARGETS[@]}"; do
  [ -n "${PATHS[$name]:-}" ] || { echo "fuzz: no fuzzer named $name in $LIST" >&2; exit 2; }
  [ -x "${PATHS[$name]}" ] || { echo "fuzz: $name is not built (cmake --build $BUILD --target $name)" >&2; exit 2; }
  [ -n "$(ls -A "$ROOT/tests/fuzz/corpus/$name" 2>/dev/null)" ] ||
    { echo "fuzz: $name has no seeds in tests/fuzz/corpus/$name/" >&2; exit 2; }
done

# A fuzzer source that no kivo_add_fuzzer() builds would silently drop out of every campaign.
entries=$(git -C "$ROOT" grep -l 'LLVMFuzzerTestOneInput' -- '*.cpp' 2>/dev/null | wc -l)
if [ "$entries" -gt 0 ] && [ "$entries" -ne ${#PATHS[@]} ]; then
  echo "fuzz: $entries fuzzer sources but ${#PATHS[@]} fuzzers in $LIST; add the missing ones with kivo_add_fuzzer()" >&2
  exit 2
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# fuzz_one <name>: one bounded run; its log and any reproducer stay in the artifacts folder.
fuzz_one() {
  local name=$1
  local corpus=$BUILD/fuzz-corpus/$name artifacts=$BUILD/fuzz-artifacts/$name seeds=$ROOT/tests/fuzz/corpus/$name
  [ "$FRESH" -eq 0 ] || rm -rf "$corpus"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts" "$seeds"
  # shellcheck disable=SC2086
  "${PATHS[$name]}" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" ${FLAGS[$name]} "$corpus" "$seeds" >"$artifacts/log.txt" 2>&1
}

# report <name> <status>: one line of figures, and the end of the log when the run found something.
report() {
  local name=$1 status=$2 log=$BUILD/fuzz-artifacts/$1/log.txt
  local runs rate rss
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  printf '  %-26s %12s runs %8s/s %6s MB  corpus %5s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "${rss:-?}" \
    "$(find "$BUILD/fuzz-corpus/$name" -type f | wc -l)" "$([ "$status" -eq 0 ] && echo ok || echo "FAILED (exit $status)")"
  echo "$name ${runs:-0}" >>"$BUILD/fuzz-artifacts/runs.txt"
  if [ "$status" -ne 0 ]; then
    echo "    log and reproducer: $BUILD/fuzz-artifacts/$name/"
    tail -n 40 "$log" | sed 's/^/    | /'
  fi
}

echo "fuzzing ${#TARGETS[@]} targets, ${SECONDS_PER_TARGET}s each, $JOBS at a time"
mkdir -p "$BUILD/fuzz-artifacts"
: >"$BUILD/fuzz-artifacts/runs.txt"
declare -A RUNNING=()
failed=0
# Starts targets up to JOBS at once and reports each as it ends.
reap() {
  local pid status
  status=0
  wait -n -p pid "${!RUNNING[@]}" || status=$?
  report "${RUNNING[$pid]}" "$status"
  [ "$status" -eq 0 ] || failed=1
  unset "RUNNING[$pid]"
}
for name in "${TARGETS[@]}"; do
  while [ ${#RUNNING[@]} -ge "$JOBS" ]; do reap; done
  fuzz_one "$name" &
  RUNNING[$!]=$name
done
while [ ${#RUNNING[@]} -gt 0 ]; do reap; done
echo "  total executions: $(awk '{ s += $2 } END { print s + 0 }' "$BUILD/fuzz-artifacts/runs.txt")"
exit "$failed"
