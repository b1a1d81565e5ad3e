#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
app=build/release/lirra
if [ ! -x "$app" ]; then
  echo "run-app: the application is not built yet; there is nothing to start."
  exit 0
fi
exec "$app" "$@"
