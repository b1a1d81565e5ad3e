#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds the debug
# preset (AddressSanitizer and UndefinedBehaviorSanitizer) and runs every
# test. GUI tests open real windows under Xvfb inside a private D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Layout first: a badly laid out source fails the run before the build.
bash scripts/check-format.sh
jobs=$(nproc)
cmake --preset debug
cmake --build --preset debug -j "$jobs"
export GSK_RENDERER=cairo GDK_BACKEND=x11 NO_AT_BRIDGE=1
# Every case on its own, then every test executable whole, one process each, so
# that no test passes only because it has a process to itself.
xvfb-run -a -s "-screen 0 1600x1200x24" \
  dbus-run-session -- ctest --preset debug -j "$jobs"
exec xvfb-run -a -s "-screen 0 1600x1200x24" \
  dbus-run-session -- ctest --preset debug-whole -j "$jobs"
