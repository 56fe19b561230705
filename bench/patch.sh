#!/usr/bin/env bash
# Applying a patch that touches about 300 MiB (deltas, LZMA-chunked whole
# files, plain whole files, deletions) with UpdatePatchFile, against a shell
# pipeline of the same tools doing the same work and checks: md5sum of the
# packages, unzip, LZMA decoding (xz on each record), xdelta3 -d, md5sum of
# every result and cp into the game. Both start from a fresh copy of the game
# in the page cache; both results must equal the new version. The two take
# turns for several rounds and each keeps its best wall time and its best
# processor time (user + system, child processes included), which a machine
# shared with other work disturbs less. Ratio = our wall time / the
# pipeline's.
#
#   bench/patch.sh [BUILD_DIR] [MIB] [GOAL]     (defaults: build, 300, 0.7)
# Goals: ratio <= GOAL (bench/run.sh gives 1.0 for its smaller patch); peak
# resident memory of the applier below 64 MiB.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/figures.sh"

build=${1:-build}
mib=${2:-300}
goal=${3:-0.7}
bench="$build/bench/patch_bench"
[[ -x $bench ]] || { echo "missing $bench: build the target patch_bench first" >&2; exit 1; }
bench=$(realpath "$bench")
runs=${PATCH_BENCH_RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "making the material ($mib MiB) ..."
"$bench" make "$work" "$mib"
manifest="$work/manifest.txt"

# A fresh game copy with the downloaded patch in its launcher folder.
fresh_game() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cp -a "$work/old" "$work/run/game"
  mkdir -p "$work/run/game/launcher"
  cp -a "$work/patch" "$work/run/game/launcher/patch"
  sync
}

same_as_new() {
  # Folders emptied by deletions may stay behind in either way of applying.
  find "$work/run/game" -mindepth 1 -type d -empty -delete
  diff -r -x launcher "$work/run/game" "$work/new" > /dev/null || { echo "$1: result differs from the new version" >&2; exit 1; }
  [[ ! -e $work/run/game/launcher/patch ]] || { echo "$1: patch folder left" >&2; exit 1; }
}

md5_is() {  # file expected-upper-case-md5
  local sum
  sum=$(md5sum < "$1")
  [[ ${sum:0:32} == "${2,,}" ]]
}

# The 8 bytes of a little-endian 64-bit number.
le64() {
  local v=$1 i
  for ((i = 0; i < 8; i++)); do printf "\\$(printf %03o $(((v >> (8 * i)) & 255)))"; done
}

# Decodes an LZMA chunk container to standard output: each record becomes an
# .lzma stream (properties, decoded size, raw stream) for xz.
decode_container() {
  local file=$1 size pos=0 decoded record
  size=$(stat -c %s "$file")
  while ((pos < size)); do
    read -r decoded record < <(od -An -tu4 -j $((pos + 4)) -N 8 "$file")
    {
      dd if="$file" iflag=skip_bytes,count_bytes skip=$((pos + 12)) count=5 bs=5 status=none
      le64 "$decoded"
      dd if="$file" iflag=skip_bytes,count_bytes skip=$((pos + 17)) count=$((record - 17)) bs=1M status=none
    } | xz -dc --format=lzma
    pos=$((pos + record))
  done
}

# The shell's way of applying the patch, run in the launcher folder.
pipeline() {
  local stage=TempPipe kind type form name md5 source result
  grep -qx 'Version=1.0' ../GameInfo.ini
  while read -r kind name md5 _; do
    if [[ $kind == package ]]; then md5_is "patch/$name" "$md5"; fi
  done < "$manifest"
  mkdir -p "$stage/Unzip"
  while read -r kind name _; do
    if [[ $kind == package ]]; then unzip -q -o "patch/$name" -d "$stage/Unzip"; fi
  done < "$manifest"
  while read -r kind type form name md5 source; do
    [[ $kind == file ]] || continue
    result="$stage/Unzip/$name"
    case $form in
      none)
        if [[ $type == 3 ]]; then rm "../$name"; fi
        continue
        ;;
      lzma)
        decode_container "$result" > "$stage/decoded"
        mv "$stage/decoded" "$result"
        ;;
      delta)
        md5_is "../$name" "$source"
        tail -c +6 "$result" > "$stage/payload"
        rm -f "$stage/rebuilt"
        xdelta3 -d -s "../$name" "$stage/payload" "$stage/rebuilt"
        result="$stage/rebuilt"
        ;;
    esac
    md5_is "$result" "$md5"
    mkdir -p "$(dirname "../$name")"
    cp "$result" "../$name"
  done < "$manifest"
  rm -rf "$stage" patch
}

# The two ways of applying, in the launcher folder of the fresh game; the
# applier's report line goes to apply.txt.
apply_ours() (cd "$work/run/game/launcher" && "$bench" apply > "$work/apply.txt")
apply_pipeline() (cd "$work/run/game/launcher" && pipeline)

peak=0
children_peak=0
for ((round = 0; round < runs; round++)); do
  fresh_game
  timed apply_ours
  same_as_new "UpdatePatchFile"
  keep_best ours
  rss=$(sed -n 's/.* peak_rss_kib=\([0-9]*\).*/\1/p' "$work/apply.txt")
  crss=$(sed -n 's/.*children_peak_rss_kib=\([0-9]*\).*/\1/p' "$work/apply.txt")
  ((rss > peak)) && peak=$rss
  ((crss > children_peak)) && children_peak=$crss

  fresh_game
  timed apply_pipeline
  same_as_new "pipeline"
  keep_best pipeline
done

largest=$(awk '$1 == "largest-record" { print $2 }' "$manifest")
touched=$(du -sm "$work/new" | cut -f1)
echo "patch touching $touched MiB, best of $runs rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
figure_time "patch touching $touched MiB (UpdatePatchFile)" "${best_wall[ours]}" "${best_cpu[ours]}" \
  "shell pipeline" "${best_wall[pipeline]}" "${best_cpu[pipeline]}" "$goal"
figure_memory "peak RSS applying the $touched MiB patch" "$peak"
awk -v kib="$children_peak" -v largest="$largest" 'BEGIN {
  printf "(largest LZMA record %.1f MiB; peak RSS of the xdelta3 children, separate processes as in the pipeline:",
         largest / 1048576
  printf " %.1f MiB, at least the applier\047s own size when it started them)\n", kib / 1024 }'
