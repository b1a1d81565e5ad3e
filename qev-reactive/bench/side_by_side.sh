#!/bin/sh
# Runs the shapes of qev_reactive_bench and the same shapes on the JavaScript
# signal library alien-signals, alternating round by round, and prints both.
# A benchmark, not a test: nothing runs it in CI.
#
#   side_by_side.sh [path to qev_reactive_bench]
#
# ROUNDS (5), SECONDS_PER_SHAPE (0.5) and CPUS (a taskset list, e.g. 13,14;
# unset: not pinned) tune it. Node's package goes into PEER_DIR (a temporary
# folder by default, removed at the end).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../../build/release/qev-reactive/qev_reactive_bench}
rounds=${ROUNDS:-5}
seconds=${SECONDS_PER_SHAPE:-0.5}
[ -x "$bench" ] || { echo "no benchmark at $bench (build the release preset first)" >&2; exit 2; }
command -v node >/dev/null || { echo "node is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
peer_dir=${PEER_DIR:-$work/peer}
if [ ! -d "$peer_dir/node_modules/alien-signals" ]; then
    mkdir -p "$peer_dir"
    (cd "$peer_dir" && printf '{"private":true,"type":"module"}\n' >package.json &&
        npm install --silent --no-audit --no-fund --no-save alien-signals@3.2.1 >/dev/null)
fi
cp "$here/side_by_side.mjs" "$peer_dir/"

pin=""
[ -n "${CPUS:-}" ] && pin="taskset -c $CPUS"
filter='^(broad_fan_out|deep_chain|diamond|batched_writes|owner_churn|dispose_readers|dispose_reader_owners)'

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); node $(node --version); cpus: ${CPUS:-not pinned}"
i=1
while [ "$i" -le "$rounds" ]; do
    $pin "$bench" --benchmark_filter="$filter" --benchmark_min_time="$seconds" \
        --benchmark_format=json >"$work/ours.json" 2>/dev/null
    $pin node "$peer_dir/side_by_side.mjs" peer "$seconds" >"$work/peer.json"
    { printf '{"ours":'; cat "$work/ours.json"; printf ',"peer":'; cat "$work/peer.json"; printf '}\n'; } \
        >"$work/round$i.json"
    echo "round $i of $rounds done (load $(cut -d' ' -f1 /proc/loadavg))" >&2
    i=$((i + 1))
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$peer_dir/side_by_side.mjs" report "$work"/round*.json
