#!/usr/bin/env bash
# Checks the Debian package end to end (called by scripts/test.sh; also by hand: bash scripts/package-check.sh):
#  1. builds kivosso_<version>_<arch>.deb with CPack from BUILD_DIR (default build/);
#  2. lintian shows no errors (its warnings are listed);
#  3. the unpacked desktop entry, AppStream metainfo and man page validate;
#  4. apt-get install -s resolves the package on this system;
#  5. dpkg-deb -x unpacks it into a temporary root, and the unpacked kivoSSO signs in headless against the local
#     platform (scripts/run.sh --headless --app), so the installed layout finds its page scripts and notices;
#  6. a call to Status on a private session bus whose service folder holds the unpacked D-Bus service file starts
#     the unpacked kivoSSO (bus activation), which answers it from the signed-in data of step 5.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
OUT=$BUILD_DIR/package
log() { echo "package: $*"; }

rm -rf "$OUT"
mkdir -p "$OUT"
log "building the package"
# What the package installs, and the local platform for the sign-in (a no-op after a full build).
targets=(kivoSSO kivo-devcloud kivo_install_files)
[ ! -f "$ROOT/cli/CMakeLists.txt" ] || targets+=(kivo kivo_completions)
cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target "${targets[@]}"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT" >"$OUT/cpack.log" 2>&1 || { cat "$OUT/cpack.log"; exit 1; }
shopt -s nullglob
debs=("$OUT"/kivosso_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package: expected one kivosso_*.deb in $OUT" >&2; ls -l "$OUT" >&2; exit 1; }
DEB=${debs[0]}
log "$(basename "$DEB"): $(dpkg-deb -f "$DEB" Depends)"

log "lintian"
lintian --fail-on error --tag-display-limit 0 "$DEB" | tee "$OUT/lintian.txt"
if grep -q '^W: ' "$OUT/lintian.txt"; then
  log "lintian warnings: $(grep -c '^W: ' "$OUT/lintian.txt")"
fi

STAGE=$(mktemp -d "${TMPDIR:-/tmp}/kivosso-root.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT
dpkg-deb -x "$DEB" "$STAGE/root"
USR=$STAGE/root/usr

log "desktop entry, metainfo, man page"
desktop-file-validate "$USR"/share/applications/*.desktop
appstreamcli validate --no-net "$USR"/share/metainfo/*.metainfo.xml
for page in "$USR"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { echo "package: $page: $warnings" >&2; exit 1; }
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" | grep -q "kivo" || { echo "package: $page renders empty" >&2; exit 1; }
done

log "apt-get install -s"
(cd "$OUT" && apt-get install -s "./$(basename "$DEB")") >"$OUT/apt.log" 2>&1 || { cat "$OUT/apt.log" >&2; exit 1; }
grep -E '^(Inst|Conf) kivosso' "$OUT/apt.log"

log "headless sign-in with the unpacked program"
[ -x "$USR/bin/kivoSSO" ] && [ -f "$USR/share/kivoSSO/durudor_vede_common.js" ] && [ -f "$USR/share/kivoSSO/TextInSoftware.txt" ]
# The web engine comes with its module at the first page; the program itself links none of it.
engine=("$USR"/lib/*/kivoSSO/libkivoengine.so)
[ -f "${engine[0]}" ] || { echo "package: no engine module under usr/lib/<multiarch>/kivoSSO" >&2; exit 1; }
if ldd "$USR/bin/kivoSSO" | grep -E 'libwebkit2gtk|libjavascriptcoregtk|libgtk-3|libgdk-3'; then
  echo "package: kivoSSO links the web engine or GTK" >&2
  exit 1
fi
"$USR/bin/kivoSSO" --version
RUN_DIR=$STAGE/run BUILD_DIR=$BUILD_DIR bash "$ROOT/scripts/run.sh" --headless --app "$USR/bin/kivoSSO" \
  --screenshot "$OUT/signed-in.png"

log "D-Bus activation from the unpacked service file"
SERVICE=$USR/share/dbus-1/services/example.kivocloud.kivoSSO.service
[ -f "$USR/share/dbus-1/interfaces/example.kivocloud.kivoSSO.xml" ] || { echo "package: no interface XML" >&2; exit 1; }
grep -qx 'Exec=/usr/bin/kivoSSO' "$SERVICE" || { echo "package: $SERVICE does not start /usr/bin/kivoSSO" >&2; exit 1; }
# The package's file names /usr/bin/kivoSSO; the unpacked root holds it one folder down, so the bus reads a copy
# whose Exec is moved under that root and which is otherwise the same file.
mkdir -p "$STAGE/services"
sed "s|^Exec=/usr/|Exec=$USR/|" "$SERVICE" >"$STAGE/services/$(basename "$SERVICE")"
cat >"$STAGE/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$STAGE</listen>
  <servicedir>$STAGE/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
PREFS=$STAGE/run/data/Kivo/kivoSSO.app/kivoSSO_Prefs.json.txt
DOMAIN=$(sed -n 's/^ *"domain": "\([^"]*\)".*/\1/p' "$PREFS" | head -1)
[ -n "$DOMAIN" ] || { echo "package: no domain in $PREFS" >&2; exit 1; }
# Inside the display: the first call starts the program; it must be the unpacked one, and say it holds a token.
cat >"$STAGE/activation.sh" <<'SH'
reply=$(gdbus call --session --timeout 90 -d example.kivocloud.kivoSSO -o /example/kivocloud/kivoSSO \
  -m example.kivocloud.kivoSSO.Status "$1") || exit 1
echo "package: Status answered: $reply"
pid=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
  -m org.freedesktop.DBus.GetConnectionUnixProcessID example.kivocloud.kivoSSO | sed 's/.*uint32 \([0-9]*\).*/\1/')
exe=$(readlink "/proc/$pid/exe")
kill "$pid"
[ "$exe" = "$2" ] || { echo "package: the bus started $exe, not $2" >&2; exit 1; }
echo "$reply" | grep -q "'HasToken': <true>" || { echo "package: Status does not see the token" >&2; exit 1; }
SH
XDG_DATA_HOME=$STAGE/run/data XDG_CONFIG_HOME=$STAGE/run/config bash "$ROOT/scripts/with-display.sh" \
  dbus-run-session --config-file="$STAGE/session.conf" -- bash "$STAGE/activation.sh" "$DOMAIN" "$USR/bin/kivoSSO"
log "ok: $(basename "$DEB")"
