# Sourced by the benchmark scripts: the timing of a command, the best of
# several rounds, and the figure lines, each ending in "ok" or "MISSED"
# against its goal. When BENCH_SUMMARY names a file, every figure is also
# appended to it as one row of tab-separated fields (figure, ours, ours'
# processor time, baseline, the baseline's processor time, ratio, goal,
# verdict), from which bench/run.sh makes its summary.
#
# Processor time is user + system time of the process and of the children it
# waited for, in seconds.

#   timed COMMAND...
# Runs the command with its standard output discarded and sets `wall` and
# `cpu`. A failing command ends the script (a shell function given stops at
# its first failing command, as the script would).
shopt -s inherit_errexit
timed() {
  local timing
  timing=$({ time "$@" > /dev/null 2>&3; } 3>&2 2>&1)
  read -r wall cpu < <(awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$timing")
}
TIMEFORMAT='%3R %3U %3S'

#   keep_best NAME
# Keeps the least `wall` and the least `cpu` seen so far for NAME, each on its
# own (they may come from different rounds), in best_wall and best_cpu.
declare -A best_wall best_cpu
keep_best() {
  best_wall[$1]=$(least "${best_wall[$1]:-}" "$wall")
  best_cpu[$1]=$(least "${best_cpu[$1]:-}" "$cpu")
}
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

# Prints a figure line and appends its summary row; the awk program given
# sets `line`, `row` (tab-separated, without the verdict) and `met`.
figure_awk() {  # awk-program awk-arguments...
  local program=$1
  shift
  awk "$@" -v summary="${BENCH_SUMMARY:-}" "BEGIN { $program
    verdict = met ? \"ok\" : \"MISSED\"
    print line \" \" verdict
    if (summary != \"\") print row \"\t\" verdict >> summary
  }"
}

#   figure_time LABEL OURS OURS_CPU BASELINE_LABEL BASELINE BASELINE_CPU GOAL
# Ours against the baseline's time; met when ours / baseline <= GOAL.
figure_time() {
  figure_awk '
    ratio = t / bt; met = ratio <= goal
    line = sprintf("%-40s %7.3f s (cpu %7.3f s)   %-24s %7.3f s (cpu %7.3f s)   ratio %.3f (goal <= %s)",
                   label, t, c, blabel, bt, bc, ratio, goal)
    row = sprintf("%s vs %s\t%.3f s\t%.3f s\t%.3f s\t%.3f s\t%.3f\t<= %s", label, blabel, t, c, bt, bc, ratio, goal)' \
    -v label="$1" -v t="$2" -v c="$3" -v blabel="$4" -v bt="$5" -v bc="$6" -v goal="$7"
}

#   figure_growth LABEL OURS_SMALL OURS_SMALL_CPU OURS_LARGE OURS_LARGE_CPU
#                 BASELINE_LABEL BASE_SMALL BASE_SMALL_CPU BASE_LARGE BASE_LARGE_CPU
# How much longer ours takes on the larger input (LABEL says which growth),
# against how much longer the baseline takes; met when ours grows at most
# 1.05 times as much, which allows for noise.
figure_growth() {
  figure_awk '
    g = tl / ts; bg = btl / bts; ratio = g / bg; met = ratio <= 1.05
    # Processor times of short runs may round to nothing.
    gc = cs > 0 ? cl / cs : 0; bgc = bcs > 0 ? bcl / bcs : 0
    line = sprintf("growth of %s: ours %.1fx (cpu %.1fx), %s %.1fx (cpu %.1fx); ratio %.3f (goal <= 1.05: ours grows no more than the baseline, 5 %% allowed for noise)",
                   label, g, gc, blabel, bg, bgc, ratio)
    row = sprintf("growth of %s vs %s\t%.1fx\t%.1fx\t%.1fx\t%.1fx\t%.3f\t<= 1.05 (noise)", label, blabel, g, gc, bg, bgc, ratio)' \
    -v label="$1" -v ts="$2" -v cs="$3" -v tl="$4" -v cl="$5" \
    -v blabel="$6" -v bts="$7" -v bcs="$8" -v btl="$9" -v bcl="${10}"
}

#   figure_memory LABEL PEAK_KIB
# A peak resident memory; met below 64 MiB.
figure_memory() {
  figure_awk '
    mib = kib / 1024; met = mib < 64
    line = sprintf("%-40s %7.1f MiB (goal < 64 MiB)", label, mib)
    row = sprintf("%s\t%.1f MiB\t\t\t\t\t< 64 MiB", label, mib)' \
    -v label="$1" -v kib="$2"
}
