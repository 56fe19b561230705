#!/usr/bin/env bash
# Every benchmark of the project in one run; each figure is printed with its
# wall and processor time, as a ratio against its baseline measured in the
# same run, and ends in "ok" or "MISSED" against its goal:
#   hash.sh     MakeFileHex (MD5, CRC) against md5sum and a plain read, 1 GiB
#   download.sh the curl downloader against curl -o, 1 GiB from nginx
#   patch.sh    UpdatePatchFile against the shell pipeline of the same tools,
#               with the applier's peak memory, at two patch sizes ten times
#               apart
#   repair.sh   the repair check of an up-to-date 1 GiB game against a plain
#               read, and the growth of the list comparison
#   program.sh  the launcher program: installation (against curl, md5sum and
#               unzip) and the repair check (against a plain read) at two game
#               sizes ten times apart, the up-to-date run against curl of the
#               same small files, and the launcher's peak memory
# A summary table of every figure follows the sections; it is appended to
# bench/results.md with the date, the commit, the load average at the start
# and at the end, the number of processors and the build type.
#
#   bench/run.sh [BUILD_DIR]     (default: build; configured and built here)
#
# Sizes (MiB): BENCH_GAME_MIB, the larger game of program.sh (default 1024);
# BENCH_PATCH_MIB, the larger patch of patch.sh (default 300). The smaller
# one is a tenth. BENCH_NO_RECORD=1 leaves bench/results.md as it is (for
# trial runs). The defaults take about 5 minutes on 2 shared cores.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
game_mib=${BENCH_GAME_MIB:-1024}
patch_mib=${BENCH_PATCH_MIB:-300}
results=bench/results.md

# The commit measured; "+changes" when the tree differs from it (the history
# of figures itself aside).
commit=$(git rev-parse --short HEAD)
[[ -z $(git status --porcelain -- . ":(exclude)$results") ]] || commit+="+changes"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

if [[ ! -e $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" --target hash_bench download_bench patch_bench repair_bench TovaLauncher tova-publish \
  -j "$(nproc)" > /dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export BENCH_SUMMARY="$out/figures.tsv"
: > "$BENCH_SUMMARY"
failed=()
start_all=$(date +%s)

section() {  # name script args...
  local name=$1 script=$2 start status=0
  shift 2
  echo
  echo "=== $name ($script $*)"
  start=$(date +%s)
  bash "bench/$script" "$@" 2>&1 || status=$?
  echo "($(($(date +%s) - start)) s)"
  if ((status != 0)); then failed+=("$name (exit $status)"); fi
}

section hash hash.sh "$build"
section download download.sh "$build"
section patch-small patch.sh "$build" "$((patch_mib / 10))" 1.0
section patch-large patch.sh "$build" "$patch_mib" 0.7
section repair repair.sh "$build"
section program program.sh "$build" "$game_mib"

# The figures as a Markdown table with aligned columns: text to the left,
# numbers to the right.
table() {
  awk -F '\t' '
    function cell(text, i) { return sprintf(left[i] ? "| %-" width[i] "s " : "| %" width[i] "s ", text) }
    function rule(i,   s) { s = left[i] ? ":" : ""; while (length(s) < width[i] + 1) s = s "-"; return "|" s (left[i] ? "-" : ":") }
    { for (i = 1; i <= 8; i++) { text[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
    END {
      split("figure|ours|ours CPU|baseline|baseline CPU|ratio|goal|result", head, "|")
      split("1 0 0 0 0 0 1 1", left, " ")
      for (i = 1; i <= 8; i++) if (length(head[i]) > width[i]) width[i] = length(head[i])
      line = ""; for (i = 1; i <= 8; i++) line = line cell(head[i], i); print line "|"
      line = ""; for (i = 1; i <= 8; i++) line = line rule(i); print line "|"
      for (r = 1; r <= NR; r++) { line = ""; for (i = 1; i <= 8; i++) line = line cell(text[r, i], i); print line "|" }
    }' "$BENCH_SUMMARY"
}

summary() {
  echo "## $(date -u '+%Y-%m-%d %H:%M') UTC, commit $commit"
  echo
  echo "$build_type build; $(nproc) processors ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1));" \
    "load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end;" \
    "game $game_mib MiB, patch $patch_mib MiB; $(($(date +%s) - start_all)) s in all."
  echo "Ratio = ours / baseline, wall times, best of several rounds (growth: how many times longer for the" \
    "10x larger input, ours against the baseline's); CPU = user + system time, children waited for included."
  echo
  table
  if ((${#failed[@]} > 0)); then
    echo
    echo "Failed, figures missing: ${failed[*]}."
  fi
}

echo
echo "=== summary"
summary | tee "$out/summary.md"
if [[ ${BENCH_NO_RECORD:-0} == 1 ]]; then
  echo "(BENCH_NO_RECORD=1: not appended to $results)"
else
  { echo; cat "$out/summary.md"; } >> "$results"
  echo "(appended to $results)"
fi
((${#failed[@]} == 0))
