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
  xvfb_pid=
  cleanup() {
    if [ -n "$xvfb_pid" ]; then
      kill "$xvfb_pid" 2>/dev/null || true
      wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime_dir"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  export XDG_RUNTIME_DIR=$runtime_dir
  export QT_QPA_PLATFORM=xcb GDK_BACKEND=x11 NO_AT_BRIDGE=1
  if [ "$(id -u)" -eq 0 ]; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  fi

  # Only clients that hold this cookie may use the display. The server takes every cookie of its own file whatever
  # display the entry names, and rereads the file when it changes; the clients' file gets their display's entry
  # once the number is known.
  export XAUTHORITY=$runtime_dir/Xauthority
  server_auth=$runtime_dir/Xauthority.server
  cookie=$(mcookie)
  touch "$XAUTHORITY" "$server_auth"
  xauth -q -f "$server_auth" add :0 . "$cookie"

  # Xvfb picks a free display number itself and writes it to the pipe once it accepts connections: choosing the
  # number first (xvfb-run -a) races with other displays starting at the same time. -noreset: by default the
  # server resets when its last client leaves, and a window manager connecting during the reset that follows the
  # first probe below fails to open the display.
  mkfifo "$runtime_dir/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$server_auth" \
    3>"$runtime_dir/displayfd" >"$runtime_dir/Xvfb.log" 2>&1 &
  xvfb_pid=$!
  number=
  read -r -t 30 number <"$runtime_dir/displayfd" || true
  if [ -z "$number" ]; then
    echo "with-display: Xvfb did not start" >&2
    cat "$runtime_dir/Xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=:$number
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

  status=0
  dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside-display "$@" || status=$?
  exit "$status"
fi
shift

openbox --sm-disable >"$XDG_RUNTIME_DIR/openbox.log" 2>&1 &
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
    cat "$XDG_RUNTIME_DIR/openbox.log" >&2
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
