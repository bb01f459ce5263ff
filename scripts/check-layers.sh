#!/usr/bin/env bash
# Checks which source folder includes which, so the libraries keep pointing one way:
#   diag <- platform <- records <- input <- stage <- script <- scenes <- app
# gfx and sound sit beside records and input (they use records, platform and diag) and are
# used by scenes and app; ui (the in-window dialogs) is used by scenes and app. Only
# src/platform/sdl includes SDL, and only src/app/main (the executable) includes src/platform/sdl.
# Prints every include that breaks the rules and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

allowed() {
  case "$1" in
    diag) echo "diag" ;;
    platform) echo "platform diag" ;;
    platform/sdl) echo "platform/sdl platform diag" ;;
    records) echo "records platform diag" ;;
    input) echo "input records platform diag" ;;
    gfx) echo "gfx records platform diag" ;;
    sound) echo "sound records platform diag" ;;
    ui) echo "ui gfx platform diag" ;;
    stage) echo "stage input records platform diag" ;;
    script) echo "script stage input records platform diag" ;;
    scenes) echo "scenes script stage input gfx sound ui records platform diag" ;;
    app) echo "app scenes script stage input gfx sound ui records platform diag" ;;
    app/main) echo "app/main platform/sdl app scenes script stage input gfx sound ui records platform diag" ;;
    *) echo "" ;;
  esac
}

# The layer of a path below src/: its first folder, with the SDL platform and the executable's
# main apart.
layer_of() {
  case "$1" in
    platform/sdl/*) echo "platform/sdl" ;;
    app/main/*) echo "app/main" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  file=${file#./}
  from=$(layer_of "$file")
  rules=$(allowed "$from")
  if [ -z "$rules" ]; then
    echo "src/$file: the folder $from has no layering rule (add it to scripts/check-layers.sh)"
    status=1
    continue
  fi
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\<\"](SDL[^\>\"]*)[\>\"] ]]; then
      if [ "$from" != "platform/sdl" ]; then
        echo "src/$file:$number: only src/platform/sdl includes SDL (${BASH_REMATCH[1]})"
        status=1
      fi
      continue
    fi
    [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    [[ $included == */* ]] || continue  # a header beside the file
    [ -e "$included" ] || continue       # not a project header
    to=$(layer_of "$included")
    ok=0
    for layer in $rules; do
      if [ "$layer" = "$to" ]; then ok=1; fi
    done
    if [ $ok = 0 ]; then
      echo "src/$file:$number: $from may not include $to ($included)"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find . -name '*.cpp' -o -name '*.h' | sort)

if [ $status = 0 ]; then echo "layers: every include points the right way"; fi
exit $status
