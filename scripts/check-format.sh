#!/usr/bin/env bash
# Checks that every C++ file is formatted with the project's .clang-format; prints the files
# that are not and exits 1. `bash scripts/check-format.sh --fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests tools bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if clang-format --dry-run --Werror "${files[@]}" 2>/tmp/kestrova-format.$$; then
  rm -f /tmp/kestrova-format.$$
  echo "format: every file follows .clang-format"
  exit 0
fi
grep -o '^[^:]*\.\(cpp\|h\):' /tmp/kestrova-format.$$ | sort -u | sed 's/:$/: not formatted (bash scripts\/check-format.sh --fix)/'
rm -f /tmp/kestrova-format.$$
exit 1
