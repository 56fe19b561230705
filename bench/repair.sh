#!/usr/bin/env bash
# The repair check of an up-to-date game (1 GiB) in 4096 files (every file
# sized and CRC-checked, only the version file and the list fetched), next to
# a plain read of the same files, in one run; then the list comparison with
# 12,500 to 100,000 entries in both lists. Each command runs several times, in
# turns, and its best wall time and best processor time count (the times the
# program measures around the work itself). Ratio = check wall time / read
# wall time.
#
#   bench/repair.sh [BUILD_DIR]     (default: build; REPAIR_BENCH_MIB sets the game's size)
# Goals: ratio <= 1.1; the comparison's time per n log2 n does not grow with n.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/figures.sh"

build=$(realpath "${1:-build}")
bench="$build/bench/repair_bench"
[[ -x $bench ]] || { echo "missing $bench: build the target repair_bench first" >&2; exit 1; }
runs=${REPAIR_BENCH_RUNS:-5}
files=4096
size_mib=${REPAIR_BENCH_MIB:-1024}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" make "$work" "$files" "$size_mib" > /dev/null
"$bench" read "$work" > /dev/null  # warm the page cache

# The value of `key=` in the program's last output line.
field() { tail -n 1 | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# The program measures its own wall and processor time (all its threads)
# around the work: sets `wall` and `cpu` from the fields named in its output.
program_times() {  # output wall-key cpu-key
  wall=$(field "$2" <<< "$1")
  cpu=$(field "$3" <<< "$1")
}

for ((round = 0; round < runs; round++)); do
  out=$("$bench" read "$work")
  program_times "$out" seconds cpu
  keep_best read
  out=$("$bench" check "$work")
  [[ $(field result <<< "$out") == 14 && $(field downloads <<< "$out") == 2 ]] || {
    echo "the check did not find the game up to date: $out" >&2
    exit 1
  }
  program_times "$out" seconds cpu
  keep_best check
done
echo "game: $files files, $size_mib MiB in the page cache, best of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
figure_time "repair check of $size_mib MiB (procedure)" "${best_wall[check]}" "${best_cpu[check]}" \
  "plain read" "${best_wall[read]}" "${best_cpu[read]}" 1.1
echo "(the check spreads its files over two threads, which overlap only when a second processor is free)"

echo
echo "list comparison, both lists n entries, n/2 obsolete; best of 3 runs; seconds, processor seconds in ()"
printf "%8s %19s %19s %19s %10s %14s\n" n "whole run" "reading the lists" "comparison" "run/nlogn" "compare/nlogn"
first_run=""
first_compare=""
for n in 12500 25000 50000 100000; do
  for ((round = 0; round < 3; round++)); do
    out=$("$bench" compare "$n")
    program_times "$out" run run_cpu
    keep_best "run$n"
    program_times "$out" read read_cpu
    keep_best "read$n"
  done
  read -r per_run per_compare < <(awk -v n="$n" -v run="${best_wall[run$n]}" -v read="${best_wall[read$n]}" 'BEGIN {
    nlogn = n * log(n) / log(2); compare = run - read; if (compare < 0) compare = 0
    printf "%.6e %.6e\n", run / nlogn, compare / nlogn
  }')
  [[ -n $first_run ]] || { first_run=$per_run; first_compare=$per_compare; }
  awk -v n="$n" -v run="${best_wall[run$n]}" -v runc="${best_cpu[run$n]}" -v read="${best_wall[read$n]}" \
      -v readc="${best_cpu[read$n]}" -v pr="$per_run" -v pc="$per_compare" -v fr="$first_run" -v fc="$first_compare" 'BEGIN {
    compare = run - read; if (compare < 0) compare = 0
    comparec = runc - readc; if (comparec < 0) comparec = 0
    printf "%8d %8.4f (%8.4f) %8.4f (%8.4f) %8.4f (%8.4f) %10.2f %14.2f\n",
           n, run, runc, read, readc, compare, comparec, pr / fr, pc / fc
  }'
done
echo "(run/nlogn and compare/nlogn are the wall times per n log2 n relative to the"
echo " smallest n: values that stay near 1 or fall mean growth no faster than n log n)"
