#!/usr/bin/env bash
# Fails when a tracked C++ source is not as the committed .clang-format lays it
# out, and names each such file. `clang-format -i FILE` lays a file out.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
# One file per run, so each name is written whole even when runs overlap.
bad=$(git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc' |
  xargs -0 -r -P "$(nproc)" -I{} sh -c 'clang-format --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} |
  sort)
if [ -n "$bad" ]; then
  echo "check-format: $(wc -l <<<"$bad") file(s) differ from .clang-format (lay them out with clang-format -i):" >&2
  sed 's/^/  /' <<<"$bad" >&2
  exit 1
fi
