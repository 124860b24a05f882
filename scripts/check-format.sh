#!/usr/bin/env bash
# Checks every C++ file of the repository against .clang-format; --fix rewrites the files instead.
# Usage: bash scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode=(--dry-run --Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
# Batches of files over two processes; clang-format prints each offending line with its file name.
if git ls-files -z '*.h' '*.hpp' '*.cpp' '*.cc' | xargs -0 -r -n 20 -P 2 clang-format --style=file "${mode[@]}"; then
  [ "${1:-}" = "--fix" ] || echo "check-format: every file matches .clang-format"
else
  echo "check-format: files differ from .clang-format; run: bash scripts/check-format.sh --fix" >&2
  exit 1
fi
