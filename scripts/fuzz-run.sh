#!/usr/bin/env bash
# Runs every fuzz target of the tree, one at a time, for a bounded time each,
# with the project's replay and random-mutation driver, and prints one line
# per target: mutated runs, or the file of the input that failed.
#
#   scripts/fuzz-run.sh [-b BUILD_DIR] [-s SECONDS] [-o OUT_DIR] [-S SEED] [TARGET...]
#
# The targets must be built with -DQEV_BUILD_FUZZ=ON (see the README), for
# instance in the debug build for its sanitizers:
#
#   cmake --preset debug -DQEV_BUILD_FUZZ=ON
#   cmake --build --preset debug -j4 --target $(scripts/fuzz-run.sh -l)
#
# -l lists the target names and exits. Inputs that crash, trip a sanitizer
# or hang are written to OUT_DIR as crash-… or timeout-… files; a fixed one
# joins the target's fuzz/regressions/ folder. Not part of the test suite.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/debug
seconds=180
out=${TMPDIR:-/tmp}/qev-fuzz-$(date +%Y%m%d-%H%M%S)
seed=1
list_only=0
while getopts "b:s:o:S:l" opt; do
  case $opt in
    b) build=$(realpath "$OPTARG") ;;
    s) seconds=$OPTARG ;;
    o) out=$OPTARG ;;
    S) seed=$OPTARG ;;
    l) list_only=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# One line per target: name, source folder of the module. The names follow
# qev_module_fuzz_targets (cmake/QevModule.cmake); the application's own
# targets are named after its library.
targets() {
  local source dir module library stem
  for source in "$root"/*/fuzz/*.cpp "$root"/*/*/fuzz/*.cpp; do
    [[ -e $source ]] || continue
    dir=$(dirname "$(dirname "$source")")
    [[ $dir == "$root/cmake" ]] && continue
    module=$(basename "$dir")
    library=${module//-/_}
    [[ $dir == "$root/src" ]] && library=lirra_app
    stem=$(basename "$source" .cpp)
    echo "${library}_fuzz_${stem} $dir $stem"
  done
}

if ((list_only)); then
  targets | cut -d' ' -f1
  exit 0
fi

mkdir -p "$out"
failed=0
while read -r name dir stem; do
  if (($#)) && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  exe=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
  if [[ -z $exe ]]; then
    echo "$name: not built"
    failed=1
    continue
  fi
  corpus=$dir/fuzz/corpus/$stem
  [[ -d $corpus ]] || corpus=$dir/fuzz/corpus/${stem%%_*}
  inputs=("$corpus")
  regressions=$dir/fuzz/regressions/$(basename "$corpus")
  [[ -d $regressions ]] && inputs+=("$regressions")
  log=$out/$name.log
  status=0
  nice -n 10 "$exe" -seconds="$seconds" -seed="$seed" \
    -artifact_prefix="$out/$name-" "${inputs[@]}" >"$log" 2>&1 || status=$?
  if ((status == 0)); then
    echo "$name: $(grep -o '[0-9]* mutated runs, no finding' "$log" || echo 'no summary')"
  else
    failed=1
    echo "$name: exit $status, $(grep -o 'input written to .*' "$log" || echo "see $log")"
  fi
done < <(targets)
echo "logs in $out"
exit $failed
