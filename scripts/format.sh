#!/bin/sh
# Formats every C++ file of the tree with the root .clang-format (clang-format 14, Debian 12's),
# or, with --check, lists the files that differ from it and fails without changing anything.
set -eu
cd "$(dirname "$0")/.."
check=no
[ "${1:-}" = "--check" ] && check=yes
command -v clang-format >/dev/null 2>&1 || sh scripts/deps.sh
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
else
    files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print)
fi
if [ "$check" = no ]; then
    printf '%s\n' "$files" | xargs -P 8 -n 40 clang-format -i
    exit 0
fi
# clang-format --dry-run names each place that differs as "FILE:LINE:COLUMN: error: ..."
differ=$(printf '%s\n' "$files" | xargs -P 8 -n 40 clang-format --dry-run --Werror 2>&1 \
    | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ -n "$differ" ]; then
    echo "These C++ files differ from .clang-format:" >&2
    printf '%s\n' "$differ" | sed 's/^/  /' >&2
    echo "Mend them with: sh scripts/format.sh" >&2
    exit 1
fi
