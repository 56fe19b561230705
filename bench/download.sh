#!/usr/bin/env bash
# Time of the curl downloader fetching a file (1 GiB) from nginx on loopback,
# next to `curl -o` fetching the same file, in one run. The downloader is
# timed twice: reporting to a window on another thread as in the launcher
# (every progress report is a synchronous message), and with no window.
# Each command runs several times, in turns, and its best wall time and best
# processor time count. Ratio = our wall time / curl's.
#
#   bench/download.sh [BUILD_DIR]     (default: build; DOWNLOAD_BENCH_MIB sets the size)
# Goal: ratio <= 1.05.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/served_file.sh"
source "$(dirname "${BASH_SOURCE[0]}")/figures.sh"

find_download_bench "${1:-build}"
runs=${DOWNLOAD_BENCH_RUNS:-5}
size_mib=${DOWNLOAD_BENCH_MIB:-1024}

serve_random_file "$((size_mib * 1024 * 1024))"

# Times one download by the command into out.bin, removed before the run and
# compared with the served file after it. What the run before wrote is on the
# disk before the clock starts, so that no run pays for its predecessor's
# gigabyte (written back, or dropped with its file).
download() {  # command...
  rm -f out.bin
  sync
  timed "$@"
  cmp -s out.bin "$work/root/data.bin" || { echo "download by '$*' differs" >&2; exit 1; }
}

# The commands take turns, so that a change in the machine's load touches
# all of them alike.
names=(curl window plain)
for ((i = 0; i < runs; i++)); do
  for name in "${names[@]}"; do
    case $name in
      curl) download curl -s -o out.bin "$url" ;;
      window) download "$bench" "$url" out.bin --window ;;
      plain) download "$bench" "$url" out.bin ;;
    esac
    keep_best "$name"
  done
done
rm -f out.bin

echo "file: $size_mib MiB from nginx on 127.0.0.1, best of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
report() {  # label name
  figure_time "download of $size_mib MiB, $1" "${best_wall[$2]}" "${best_cpu[$2]}" \
    "curl -o" "${best_wall[curl]}" "${best_cpu[curl]}" 1.05
}
report "window thread" window
report "no window" plain
