# shellcheck shell=bash
# Sourced by scripts/test.sh: the clang trees (build-clang/ for ASan + UBSan and the fuzzers, build-tsan/ for the
# tests labelled tsan) built in the background at the lowest CPU priority while the foreground builds and tests
# the main tree. The main tree's tests leave much of the CPU idle (loopback round trips, windows being mapped, the
# web engine starting), and so does the tail of its build; SCHED_IDLE and nice 19 give the foreground every cycle
# it asks for and the builds the rest. Once the foreground waits for a tree, its build gets the run's own priority
# back (on a shared machine other work would starve it). An interrupted run takes the builds down with it.
#   bg_start         starts the builds the run wants (KIVO_SKIP), output in build-logs/background.log
#   bg_wait TREE     a step: waits until TREE's build has ended (or its configure failed)
#   bg_passed PHASE  the phase ("build build-clang/ (ASan + UBSan)", ...) has ended and passed
#   bg_collect       puts the phases that have ended into the summary, each once; a failed one prints its log's end
#   bg_finish        waits for the background to end and collects the rest
# Expects the functions of scripts/test-steps.sh and scripts/trees.sh.

BG_LOG=$ROOT/build-logs/background.log
BG_STATUS=$ROOT/build-logs/background.status
BG_PID=
declare -A BG_REPORTED=()

# Each phase writes "name|status|seconds|cpu seconds" to BG_STATUS when it ends.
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

# The test programs labelled tsan in the configured tree: the only targets that tree builds.
tsan_targets() {
  ctest --test-dir "$ROOT/build-tsan" -L tsan -N | awk '/Test +#[0-9]+: / { print $NF }'
}

background_builds() {
  CPU_FILE=$(mktemp)
  lowest_priority
  if { wants asan || wants fuzz; } && bg_phase "configure build-clang/" configure_clang "$ROOT/build-clang"; then
    bg_phase "build build-clang/ (ASan + UBSan)" build_targets build-clang || true
  fi
  # The foreground may have raised this build while it waited for the clang tree; it has work of its own again.
  lowest_priority
  if wants tsan && bg_phase "configure build-tsan/" configure_tsan "$ROOT/build-tsan"; then
    local targets
    mapfile -t targets < <(tsan_targets)
    bg_phase "build build-tsan/ (TSan)" build_targets build-tsan "${targets[@]}" || true
  fi
  echo "background|done|0|0" >>"$BG_STATUS"
  rm -f "$CPU_FILE"
}

bg_start() {
  if ! wants asan && ! wants fuzz && ! wants tsan; then
    return 0
  fi
  mkdir -p "$ROOT/build-logs"
  : >"$BG_STATUS"
  echo
  echo "=== background: the clang trees at the lowest priority (log: $BG_LOG)"
  # Its own process group, so that an interrupted run takes the whole build down with it.
  set -m
  background_builds >"$BG_LOG" 2>&1 &
  BG_PID=$!
  set +m
}

# At exit, also an interrupted one: the background build goes down with the run.
bg_clean_up() {
  if [ -n "$BG_PID" ] && kill -0 "$BG_PID" 2>/dev/null; then
    kill -- -"$BG_PID" 2>/dev/null || true
  fi
  rm -f "$CPU_FILE"
}
trap bg_clean_up EXIT
trap 'exit 130' INT TERM

bg_passed() {
  awk -F'|' -v n="$1" '$1 == n && $2 == "0" { found = 1 } END { exit !found }' "$BG_STATUS"
}

# Ninja starts each command in a process group of its own: the build is found as the background's descendants.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
# Raising a priority needs root; otherwise it stays.
bg_raise() {
  local pid
  for pid in "$BG_PID" $(descendants "$BG_PID"); do
    chrt --other -p 0 "$pid" >/dev/null 2>&1 || true
    renice -n "$(nice)" -p "$pid" >/dev/null 2>&1 || true
  done
}

bg_wait() {
  bg_raise
  while ! awk -F'|' -v t="$1" '$1 ~ ("^build " t) || ($1 == "configure " t && $2 != "0") || $1 == "background" {
      found = 1 } END { exit !found }' "$BG_STATUS"; do
    kill -0 "$BG_PID" 2>/dev/null || break
    sleep 1
  done
}

bg_collect() {
  local name status took cpu
  while IFS='|' read -r name status took cpu; do
    if [ "$name" = background ] || [ -n "${BG_REPORTED[$name]:-}" ]; then
      continue
    fi
    BG_REPORTED[$name]=1
    if [ "$status" -eq 0 ]; then
      summary_line "$name" 0 "$took" "$cpu" "background, beside the steps above"
    else
      summary_line "$name" "$status" "$took" "$cpu" "background, log: ${BG_LOG#"$ROOT"/}"
      echo "--- ${name} failed (exit ${status}); the end of ${BG_LOG}:"
      tail -n 80 "$BG_LOG"
    fi
  done <"$BG_STATUS"
}

bg_finish() {
  if [ -n "$BG_PID" ]; then
    wait "$BG_PID" || true
    bg_collect
  fi
}
