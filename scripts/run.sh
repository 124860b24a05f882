#!/usr/bin/env bash
# The main job (bash scripts/run.sh from the repository root): installs missing packages, builds the app and the
# local platform into build/, starts the local platform (kivo-devcloud, HTTPS on 127.0.0.1) and opens kivoSSO
# on it. Sign in with a seed user: alice / alice-pass (also bob / bob-pass, carol / carol-pass).
#
#   bash scripts/run.sh              the window on the current display; closing it stops the local platform
#   bash scripts/run.sh --headless   on a virtual display: signs in as alice through the sign-in page with real
#                                    key strokes and writes a screenshot of the signed-in window
#                                    (.run/signed-in.png, or the file given with --screenshot FILE)
#   --app FILE                       runs that kivoSSO executable (an installed or unpacked one) instead of
#                                    the one in the build folder
#
# Everything the run writes stays in .run/: the app's data folder (XDG_DATA_HOME=.run/data, so the user's own
# token files and preferences are never touched), its deployment file (XDG_CONFIG_HOME=.run/config) and the
# platform's state and private CA (.run/devcloud).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
RUN_DIR=${RUN_DIR:-$ROOT/.run}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-2}
HEADLESS=0
INSIDE=0
SCREENSHOT=$RUN_DIR/signed-in.png
APP=

usage() {
  sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

while [ $# -gt 0 ]; do
  case $1 in
    --headless) HEADLESS=1 ;;
    --screenshot) SCREENSHOT=$(realpath -m "$2"); shift ;;
    --app) APP=$(realpath -m "$2"); shift ;;
    --inside-display) INSIDE=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

log() { echo "run: $*"; }

# --- Inside the virtual display (headless mode): drive the real window with X input. ---------------------------
if [ "$INSIDE" -eq 1 ]; then
  : "${KIVO_RUN_DOMAIN:?}" "${KIVO_RUN_CONTROL:?}" "${KIVO_RUN_CONTROL_HEADER:?}"
  APP_LOG=$RUN_DIR/app.log
  "${KIVO_RUN_APP:?}" >"$APP_LOG" 2>&1 &
  app_pid=$!
  trap 'kill "$app_pid" 2>/dev/null || true' EXIT

  # wait_for <seconds> <command...>: polls until the command succeeds.
  wait_for() {
    local limit=$(( $1 * 10 )); shift
    for _ in $(seq 1 "$limit"); do
      if "$@" >/dev/null 2>&1; then return 0; fi
      kill -0 "$app_pid" 2>/dev/null || { echo "run: the app ended early (see $APP_LOG)" >&2; return 1; }
      sleep 0.1
    done
    return 1
  }
  # find_window <seconds> <title>: the first visible window with that title. Polls, because a search that
  # meets a window being destroyed fails (BadWindow) instead of going on.
  find_window() {
    local limit=$(( $1 * 10 )) found
    for _ in $(seq 1 "$limit"); do
      found=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -1 || true)
      if [ -n "$found" ]; then echo "$found"; return 0; fi
      kill -0 "$app_pid" 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  page_requested() {
    curl -fsS -H @"$KIVO_RUN_CONTROL_HEADER" "https://$KIVO_RUN_CONTROL/log" | grep -q "/api/v1/token/login"
  }
  token_written() {
    grep -q '"token": "[^"]' "$XDG_DATA_HOME/Kivo/SSO/$KIVO_RUN_DOMAIN.SSOToken.json.txt"
  }

  win=$(find_window 60 "Ri R2 Evozedovuz") || { echo "run: the window did not appear (see $APP_LOG)" >&2; exit 1; }
  # The web engine is loaded at the first page, not before.
  engine_mapped() { grep -q libwebkit2gtk "/proc/$app_pid/maps"; }
  if engine_mapped; then echo "run: the web engine is loaded before the first page" >&2; exit 1; fi
  log "window is up; pressing Sign In ..."
  curl -fsS -H @"$KIVO_RUN_CONTROL_HEADER" -X DELETE "https://$KIVO_RUN_CONTROL/log" >/dev/null
  xdotool windowactivate --sync "$win"
  # The domain selector has the focus; the sign-in button is next in the tab chain.
  xdotool key Tab space
  dialog=$(find_window 30 "The Single Sign On Dialog") || { echo "run: the sign-in dialog did not appear" >&2; exit 1; }
  wait_for 30 page_requested || { echo "run: the sign-in page was not requested" >&2; exit 1; }
  sleep 1.5
  log "typing the seed user's name and password into the page"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  # A click on the page's heading gives the page the keyboard; Tab then reaches the user name field.
  xdotool mousemove $((X + 200)) $((Y + 30)) click 1
  sleep 0.5
  xdotool key Tab
  xdotool type --delay 30 alice
  xdotool key Tab
  xdotool type --delay 30 alice-pass
  xdotool key Return
  wait_for 30 token_written || { echo "run: no token arrived" >&2; exit 1; }
  engine_mapped || { echo "run: the sign-in page did not load the web engine" >&2; exit 1; }
  log "token stored; waiting for the identity details"
  # The file watcher's refresh and the worker's identity text follow within a few seconds.
  sleep 4
  mkdir -p "$(dirname "$SCREENSHOT")"
  import -frame -window "$win" "$SCREENSHOT"
  log "screenshot of the signed-in window: $SCREENSHOT"
  # Closing the window the way a user does lets the app save its preferences.
  xdotool windowactivate --sync "$win" key alt+F4
  status=0
  wait "$app_pid" || status=$?
  trap - EXIT
  exit "$status"
fi

# --- Build. ------------------------------------------------------------------------------------------------------
if [ "$HEADLESS" -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "run: there is no display (DISPLAY is not set), so the window cannot open here." >&2
  echo "run: headless mode signs in as a seed user on a virtual display and saves a screenshot:" >&2
  echo "       bash scripts/run.sh --headless" >&2
  exit 2
fi

bash scripts/setup.sh
# Same flags as scripts/test.sh, so each reuses the other's compiled objects.
source "$ROOT/scripts/trees.sh"
configure_main "$BUILD_DIR" >/dev/null
log "building kivoSSO and kivo-devcloud"
cmake --build "$BUILD_DIR" -j"$JOBS" --target kivoSSO kivo-devcloud

# --- Local platform. ---------------------------------------------------------------------------------------------
mkdir -p "$RUN_DIR/devcloud" "$RUN_DIR/data"
chmod 700 "$RUN_DIR" "$RUN_DIR/devcloud" "$RUN_DIR/data"
DEVCLOUD_OUT=$RUN_DIR/devcloud.out
port_args=()
# The same port as last time keeps the domain (and so the stored token and preferences) of earlier runs.
if [ -s "$RUN_DIR/devcloud.port" ]; then
  port_args=(--port "$(cat "$RUN_DIR/devcloud.port")")
fi

start_devcloud() {
  # Private: its control line holds the control secret.
  (umask 077 && : >"$DEVCLOUD_OUT")
  "$BUILD_DIR/tools/devcloud/kivo-devcloud" --data "$RUN_DIR/devcloud" "$@" >"$DEVCLOUD_OUT" 2>"$RUN_DIR/devcloud.log" &
  devcloud_pid=$!
  for _ in $(seq 1 300); do
    grep -qx ready "$DEVCLOUD_OUT" && return 0
    kill -0 "$devcloud_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop_devcloud() {
  if [ -n "${devcloud_pid:-}" ] && kill -0 "$devcloud_pid" 2>/dev/null; then
    kill "$devcloud_pid" 2>/dev/null || true
    wait "$devcloud_pid" 2>/dev/null || true
    log "local platform stopped"
  fi
}
trap stop_devcloud EXIT

if ! start_devcloud "${port_args[@]}"; then
  stop_devcloud
  [ ${#port_args[@]} -gt 0 ] || { cat "$RUN_DIR/devcloud.log" >&2; exit 1; }
  log "port ${port_args[1]} is taken; using a new one"
  start_devcloud || { cat "$RUN_DIR/devcloud.log" >&2; exit 1; }
fi
DOMAIN=$(sed -n 's/^domain //p' "$DEVCLOUD_OUT" | head -1)
CA=$(sed -n 's/^ca //p' "$DEVCLOUD_OUT")
CONTROL_LINE=$(sed -n 's/^control //p' "$DEVCLOUD_OUT")
CONTROL=${CONTROL_LINE%% *}
# The control secret goes to curl from a private file: a command line is visible to every local user.
CONTROL_HEADER=$RUN_DIR/control-header
(umask 077 && echo "Authorization: Bearer ${CONTROL_LINE#* }" >"$CONTROL_HEADER")
echo "${DOMAIN##*:}" >"$RUN_DIR/devcloud.port"
log "local platform on https://*.$DOMAIN (CA: $CA)"

# --- The app's own data folder, with the local platform selected. ---------------------------------------------
export XDG_DATA_HOME=$RUN_DIR/data
PREFS_DIR=$XDG_DATA_HOME/Kivo/kivoSSO.app
PREFS=$PREFS_DIR/kivoSSO_Prefs.json.txt
mkdir -p "$PREFS_DIR"
if ! grep -q "\"domain\": \"$DOMAIN\"" "$PREFS" 2>/dev/null; then
  # First run, or the platform moved to another port: start the preferences afresh on its domain.
  printf '{\n    "domain": "%s",\n    "domainList": [\n        "%s"\n    ]\n}' "$DOMAIN" "$DOMAIN" >"$PREFS"
  chmod 600 "$PREFS"
fi

# The app's deployment file (the user's layer): the local platform is its one domain, and the update feed,
# built-in pages, probes and domain families point at it as well.
host() { echo "https://$1.$DOMAIN$2"; }
export XDG_CONFIG_HOME=$RUN_DIR/config
mkdir -p "$XDG_CONFIG_HOME/kivoSSO"
cat >"$XDG_CONFIG_HOME/kivoSSO/deployment.json" <<JSON
{
    "domains": ["$DOMAIN"],
    "updateFeedURL": "$(host updates /kivoSSO/linux/)",
    "startPage": "$(host www /)",
    "vedeSampleSite": "$(host vede /index.html)",
    "webFontTestPage": "$(host www /font-test.html)",
    "cookieTestPage": "$(host www /cookie-test.html)",
    "developmentDelayURL": "$(host www /delay/10)",
    "developmentInvalidTokenURL": "$(host proxy /session/current/info)",
    "families": {"production": ["$DOMAIN"], "development": ["$DOMAIN"], "preProduction": ["$DOMAIN"]}
}
JSON
unset KIVO_DEPLOYMENT_OVERRIDE
export CURL_CA_BUNDLE=$CA
export QT_QPA_PLATFORM=xcb GDK_BACKEND=x11
if [ "$(id -u)" -eq 0 ]; then
  # The web engine's sandbox refuses to run as root; only this script sets this, never the app.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

export KIVO_RUN_APP=${APP:-$BUILD_DIR/bin/kivoSSO}
if [ "$HEADLESS" -eq 1 ]; then
  export KIVO_RUN_DOMAIN=$DOMAIN KIVO_RUN_CONTROL=$CONTROL KIVO_RUN_CONTROL_HEADER=$CONTROL_HEADER
  status=0
  BUILD_DIR=$BUILD_DIR bash scripts/with-display.sh bash "$ROOT/scripts/run.sh" --inside-display \
    --screenshot "$SCREENSHOT" || status=$?
  exit "$status"
fi

log "starting kivoSSO; sign in as alice / alice-pass; close the window to stop"
status=0
"$KIVO_RUN_APP" || status=$?
exit "$status"
