#!/usr/bin/env bash
# Fails when a source file includes from a layer above its own, when widget-free code includes a GUI header, or
# when a web engine, GTK or Xlib header is included outside the engine module (DurUDOr/Engine).
# Layers, lowest first: helpers <- http <- cloudapi <- sso, DurUDOr <- app. Tools, the command line, tests and
# benchmarks sit on top. Usage: bash scripts/check-layers.sh (from anywhere in the repository).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Folder -> the folders its files may include from (its own included).
declare -A ALLOWED=(
  [helpers]="helpers"
  [http]="helpers http"
  [cloudapi]="helpers http cloudapi"
  [sso]="helpers http cloudapi sso DurUDOr"
  [DurUDOr]="helpers DurUDOr"
  [app]="helpers http cloudapi sso DurUDOr app"
  [tools]="helpers http tools"
  [cli]="helpers http cloudapi sso app cli"
)

# "folder/stem" of every source of the named libraries, read from the folders' CMakeLists.txt.
library_stems() {
  local pair folder target
  for pair in "$@"; do
    folder=${pair%%:*}
    target=${pair#*:}
    [ -f "$folder/CMakeLists.txt" ] || continue
    awk -v t="add_library($target" -v f="$folder" '
      { line = $0; sub(/^[ \t]+/, "", line) }
      index(line, t) == 1 && substr(line, length(t) + 1, 1) ~ /^([ \t]|$)/ { on = 1; next }
      on && /\)/ { on = 0 }
      on { for (i = 1; i <= NF; i++) if ($i ~ /\.cpp$/) { sub(/\.cpp$/, "", $i); print f "/" $i } }
    ' "$folder/CMakeLists.txt"
  done
}
declare -A PLAIN_STEMS=() GUI_STEMS=()
while read -r stem; do PLAIN_STEMS[$stem]=1; done < <(library_stems DurUDOr:kivo_durudor_bridge sso:kivo_sso_core app:kivo_app_core)
while read -r stem; do GUI_STEMS[$stem]=1; done < <(library_stems DurUDOr:kivo_durudor sso:kivo_sso_gui app:kivo_app)

# Widget-free code: whole folders, and in the GUI folders the sources (and headers) of the widget-free libraries.
is_headless() {
  case $1 in
    helpers/* | http/* | cloudapi/* | tools/* | cli/*) return 0 ;;
    *) [ -n "${PLAIN_STEMS[${1%.*}]:-}" ] ;;
  esac
}

# Project headers that need a display: those of the GUI libraries.
is_gui_header() {
  [ -n "${GUI_STEMS[${1%.*}]:-}" ]
}

QT_WIDGETS_DIR=$(find /usr/include -maxdepth 3 -type d -name QtWidgets -path '*qt6*' 2>/dev/null | head -1)

is_gui_system_header() {
  case $1 in
    gtk/* | gdk/* | webkit2/* | webkit/* | jsc/* | JavaScriptCore/* | X11/* | QtWidgets/* | QtWidgets) return 0 ;;
    Q*) [ -n "$QT_WIDGETS_DIR" ] && [ -e "$QT_WIDGETS_DIR/$1" ] ;;
    *) return 1 ;;
  esac
}

# The web engine, its toolkit and Xlib: the program loads them with the engine module only.
is_engine_header() {
  case $1 in
    gtk/* | gdk/* | webkit2/* | webkit/* | jsc/* | JavaScriptCore/* | X11/*) return 0 ;;
    *) return 1 ;;
  esac
}

failures=0
report() {
  echo "$1:$2: $3"
  failures=$((failures + 1))
}

while IFS= read -r file; do
  layer=${file%%/*}
  allowed=${ALLOWED[$layer]:-}
  [ -n "$allowed" ] || continue
  headless=0
  is_headless "$file" && headless=1
  while IFS=: read -r line kind target; do
    if [ "$kind" = q ]; then
      top=${target%%/*}
      [ "$top" != "$target" ] || continue
      if [ -n "${ALLOWED[$top]:-}" ] && [[ " $allowed " != *" $top "* ]]; then
        report "$file" "$line" "includes \"$target\" from a higher layer ($layer may use: $allowed)"
      elif [ "$headless" -eq 1 ] && is_gui_header "$target"; then
        report "$file" "$line" "widget-free code includes the GUI header \"$target\""
      fi
    elif [ "$headless" -eq 1 ] && is_gui_system_header "$target"; then
      report "$file" "$line" "widget-free code includes <$target>"
    elif is_engine_header "$target" && [[ $file != DurUDOr/Engine/* ]]; then
      report "$file" "$line" "<$target> outside the web engine module (DurUDOr/Engine), which alone links the engine"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" |
    sed -nE 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:q:\2/p; s/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1:s:\2/p')
done < <(git ls-files '*.h' '*.hpp' '*.cpp' '*.cc')

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) against the layering"
  exit 1
fi
echo "check-layers: every include follows the layering"
