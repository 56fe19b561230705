#!/usr/bin/env bash
# Time of MakeFileHex (MD5 and CRC-32) on a file (1 GiB) held in the page
# cache, next to md5sum and a plain read (cat). Each command runs several
# times, taking turns with the others, and its best wall time and best
# processor time count, so that a busy machine disturbs the figures less.
# Ratio = our wall time / the baseline's.
#
#   bench/hash.sh [BUILD_DIR]     (default: build; HASH_BENCH_MIB sets the size)
# Goals: MD5 within 1.05 x md5sum, CRC within 1.2 x a plain read.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/figures.sh"

build=${1:-build}
bench="$build/bench/hash_bench"
[[ -x $bench ]] || { echo "missing $bench: build the target hash_bench first" >&2; exit 1; }
runs=${HASH_BENCH_RUNS:-5}
size_mib=${HASH_BENCH_MIB:-1024}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null  # warm the page cache

plain_read() { cat "$file"; }

# The digests must agree before the times mean anything.
ours_md5=$("$bench" md5 "$file" | cut -d' ' -f1)
their_md5=$(md5sum "$file" | cut -d' ' -f1)
if [[ ${ours_md5,,} != "${their_md5,,}" ]]; then
  echo "MD5 differs: ours $ours_md5, md5sum $their_md5" >&2
  exit 1
fi

# The commands take turns in every round, so that a change in the machine's
# load hits all of them alike; each keeps its best round.
names=(read md5sum md5 crc)
for ((round = 0; round < runs; round++)); do
  for name in "${names[@]}"; do
    case $name in
      read) timed plain_read ;;
      md5sum) timed md5sum "$file" ;;
      md5) timed "$bench" md5 "$file" ;;
      crc) timed "$bench" crc "$file" ;;
    esac
    keep_best "$name"
  done
done

echo "file: $size_mib MiB in the page cache, best of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
figure_time "MD5 of $size_mib MiB (MakeFileHex)" "${best_wall[md5]}" "${best_cpu[md5]}" \
  md5sum "${best_wall[md5sum]}" "${best_cpu[md5sum]}" 1.05
figure_time "CRC-32 of $size_mib MiB (MakeFileHex)" "${best_wall[crc]}" "${best_cpu[crc]}" \
  "plain read (cat)" "${best_wall[read]}" "${best_cpu[read]}" 1.2
