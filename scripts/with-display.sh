#!/usr/bin/env bash
# Runs a command on a private virtual X display (Xvfb, 1280x1024x24) with the openbox window manager and a
# D-Bus session bus, with the environment the GUI tests and the web engine need:
#   QT_QPA_PLATFORM=xcb GDK_BACKEND=x11 NO_AT_BRIDGE=1, a private XDG_RUNTIME_DIR, and
#   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 only when running as root (the web engine's sandbox refuses root).
# Usage: bash scripts/with-display.sh <command> [args...]; exits with the command's status.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

if [ "${1:-}" != "--inside-display" ]; then
  runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/kivo-runtime.XXXXXX")
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR=$runtime_dir
  export QT_QPA_PLATFORM=xcb GDK_BACKEND=x11 NO_AT_BRIDGE=1
  if [ "$(id -u)" -eq 0 ]; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  fi
  status=0
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside-display "$@" || status=$?
  rm -rf "$runtime_dir"
  exit "$status"
fi
shift

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
stop_wm() {
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
}
trap stop_wm EXIT

# The window manager is up once it has announced itself on the root window.
for _ in $(seq 1 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    break
  fi
  if ! kill -0 "$wm_pid" 2>/dev/null; then
    echo "with-display: openbox did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  echo "with-display: openbox did not come up within 10 s" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
