#!/usr/bin/env bash
# Installs what is missing, builds the program with the release preset and
# starts it on the sample catalog that the build ships beside it, so that it
# shows stations without a network. A LIRRA_CATALOG_URL set by the caller
# (an https publisher base, "asset:<folder>" or "file://<folder>") wins.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target lirra
export LIRRA_CATALOG_URL="${LIRRA_CATALOG_URL:-asset:sample-catalog}"
exec build/release/lirra "$@"
