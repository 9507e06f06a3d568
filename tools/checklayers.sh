#!/usr/bin/env bash
# Checks the layers of the source tree (README, "What is where"): which folders may use widgets
# and which folders a folder may include from; that widget-free targets link no widget library
# (Qt's or ours); that a test includes only from its own folder and tests/support. Prints every
# offence and fails.
#   tools/checklayers.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

qt_include=${XPL_QT_INCLUDE:-/usr/include/x86_64-linux-gnu/qt6}

# folder: the src/ folders its files may include from ("" = none of ours). A folder not named
# here may include from anywhere but is still checked for widgets if it is listed as widget-free.
declare -A may_include=(
  [src/platform]="platform"
  [src/host/base]="platform host/base"
  [src/host/ui]="platform host/base host/ui"
  [src/host/app]="platform host/base host/ui host/app"
  [src/engine]="platform host/base engine"
  [src/screen]="platform host/base host/ui engine screen"
  [src/appserver]="platform appserver"
  [src/cli]="platform host/base engine cli"
  [tools/makedb]="platform makedb"
  [tools/maketemplate]="platform"
)
# Folders whose targets link no QtWidgets and no QtGui.
widget_free=(src/platform src/host/base src/engine src/appserver src/cli tools/makedb tools/maketemplate)
# Our libraries that bring widgets along: a widget-free target links none of them.
widget_libraries="xplhostui|Pkg_xpl04810|xplscreentestsupport"

failures=0
fail() {
  echo "checklayers: $1"
  failures=$((failures + 1))
}

is_widget_free() {
  local d
  for d in "${widget_free[@]}"; do [ "$1" = "$d" ] && return 0; done
  return 1
}

# A Qt header is a widget header when it belongs to QtWidgets or QtGui (<QLabel>, <QtGui/QColor>,
# and the lower-case spellings Qt ships too, <qlabel.h>).
is_widget_header() {
  local h=$1
  case $h in
    QtWidgets/* | QtGui/* | QtWidgets | QtGui) return 0 ;;
  esac
  [ -e "$qt_include/QtWidgets/$h" ] || [ -e "$qt_include/QtGui/$h" ]
}

if [ ! -d "$qt_include/QtWidgets" ]; then
  echo "checklayers: Qt headers not found in $qt_include (set XPL_QT_INCLUDE)" >&2
  exit 2
fi

for folder in "${!may_include[@]}"; do
  [ -d "$folder" ] || { fail "$folder is named in the rules but does not exist"; continue; }
  allowed=" ${may_include[$folder]} "
  while IFS= read -r file; do
    while IFS= read -r line; do
      number=${line%%:*}
      text=${line#*:}
      if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        inc=${BASH_REMATCH[1]}
        case $inc in *.moc | ui_*) continue ;; esac
        top=${inc%%/*}
        [ "$top" = host ] && { rest=${inc#host/}; top=host/${rest%%/*}; }
        if [ "$inc" = "${inc#*/}" ]; then
          fail "$file:$number includes \"$inc\" without its folder (one include root: src/)"
        elif [[ $allowed != *" $top "* ]]; then
          fail "$file:$number includes \"$inc\": $folder may include only from: ${may_include[$folder]}"
        fi
      elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]] && is_widget_free "$folder"; then
        inc=${BASH_REMATCH[1]}
        [[ $inc == Q* || $inc == q*.h ]] && is_widget_header "$inc" &&
          fail "$file:$number includes <$inc>: $folder is widget-free"
      fi
    done < <(grep -n '#[[:space:]]*include' "$file" || true)
  done < <(find "$folder" -name '*.h' -o -name '*.cpp' | sort)
done

# The widget-free targets must not link the widget libraries either, Qt's or ours.
for folder in "${widget_free[@]}"; do
  if grep -rqE 'Qt6::(Widgets|Gui)\b' --include=CMakeLists.txt "$folder"; then
    fail "$folder/CMakeLists.txt links Qt6::Widgets or Qt6::Gui: $folder is widget-free"
  fi
  while IFS= read -r line; do
    fail "${line%%:*}:$(cut -d: -f2 <<<"$line") links a widget library of ours ($(grep -oE "\b($widget_libraries)\b" <<<"${line#*:*:}" | head -1)): $folder is widget-free"
  done < <(grep -rnE "\b($widget_libraries)\b" --include=CMakeLists.txt "$folder" | grep -vE '^[^:]*:[0-9]+:[[:space:]]*#' || true)
done

# A test includes from its own folder and from tests/support only ("support/..."): an include
# resolves as the compiler finds it, first beside the file, then under tests/ (the test include
# root); what resolves into src/ is checked by nothing here.
while IFS= read -r file; do
  dir=$(dirname "$file")
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    if [ -e "$dir/$inc" ]; then
      target=$(realpath -m --relative-to="$root" "$dir/$inc")
    elif [ -e "tests/$inc" ]; then
      target=$(realpath -m --relative-to="$root" "tests/$inc")
    else
      continue
    fi
    case $target in
      tests/support/*) continue ;;
    esac
    [ "$(dirname "$target")" = "$dir" ] && continue
    fail "$file:$number includes \"$inc\" from $(dirname "$target"): a test includes only from its own folder and \"support/...\""
  done < <(grep -n '#[[:space:]]*include' "$file" || true)
done < <(find tests -name '*.h' -o -name '*.cpp' | sort)

if [ $failures -gt 0 ]; then
  echo "checklayers: $failures violation(s)"
  exit 1
fi
echo "checklayers: layers ok"
