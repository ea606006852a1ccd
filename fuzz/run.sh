#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan), writes the seed
# corpus from the bundled example and fuzzes for a bounded time.  Fails on
# any finding (crash, sanitizer report, leak, timeout); prints the number of
# executions.  Usage: fuzz/run.sh [seconds] [build dir] [workers]
# With more than one worker, that many fuzzing processes run side by side on
# a shared corpus, each for the given time (libFuzzer -jobs/-workers).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build/fuzz}
workers=${3:-1}
jobs=$(nproc 2>/dev/null || echo 2)

mkdir -p "$build"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -n 100 "$build/build.log"; exit 1; }

seeds="$build/seeds"
corpus="$build/corpus"
findings="$build/findings"
rm -rf "$seeds" "$corpus" "$findings"
mkdir -p "$seeds" "$corpus" "$findings"
"$build/make_corpus" "$root/inst/extdata" "$seeds" >/dev/null

log="$build/fuzz.log"
# One worker repeats its run exactly (-seed=1); side by side, each job
# draws its own seed, or all would make the same mutations.
parallel=(-seed=1)
[ "$workers" -gt 1 ] && parallel=(-seed=0 -jobs="$workers" -workers="$workers")
status=0
# New inputs go to a scratch corpus so that every run starts from the same
# seeds.  Parallel jobs write their logs (fuzz-<job>.log) into the findings
# folder.
(cd "$findings" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/fuzz_entry" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "${parallel[@]}" "$corpus" "$seeds") >"$log" 2>&1 || status=$?
stats=("$log")
if [ "$workers" -gt 1 ]; then
  stats=("$findings"/fuzz-*.log)
  [ "$(grep -hcE '^stat::number_of_executed_units' "${stats[@]}" | awk '{n += $1} END {print n}')" -eq "$workers" ] || status=1
  grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "${stats[@]}" && status=1
fi

execs=$(grep -hE '^stat::number_of_executed_units' "${stats[@]}" | awk '{n += $2} END {print n}')
if [ "$status" -ne 0 ] || ls "$findings" | grep -qE '^(crash|leak|timeout|oom)-'; then
  tail -n 80 "${stats[@]}"
  echo "fuzz: FINDING after ${execs:-?} executions; reproducer(s) in $findings" >&2
  exit 1
fi
echo "fuzz: ${execs:-?} executions in ${seconds} s on ${workers} worker(s), $(ls "$corpus" | wc -l) inputs in the corpus, no finding"

# The trace reader against its plain second reading, for a quarter of the
# time (at least 10 s), from two lines of a trace of two patients.
trace_seconds=$(( seconds / 4 > 10 ? seconds / 4 : 10 ))
trace_dir="$build/trace"
rm -rf "$trace_dir"
mkdir -p "$trace_dir/seeds" "$trace_dir/corpus" "$trace_dir/findings"
line=$'0.13879278\t0.72445963\t0.00332874\t0.10829283\t0.04835906\t0.78526398\t288\t13\t288\t-329982.998803'
printf '\002\000\000%s\t1\t0\t0\t7\n%s\t0\t0\t1\t2' "$line" "$line" >"$trace_dir/seeds/two-lines"
# and two lines of a days file of two patients (the flag 8 of the first byte).
printf '\012\000\000%s\n%s' $'0\t17' $'3\t0' >"$trace_dir/seeds/days-lines"
trace_status=0
(cd "$trace_dir/findings" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/fuzz_trace" -max_total_time="$trace_seconds" -max_len=4096 -timeout=10 -seed=1 \
  -print_final_stats=1 "$trace_dir/corpus" "$trace_dir/seeds") >"$trace_dir/fuzz.log" 2>&1 || trace_status=$?
trace_execs=$(grep -hE '^stat::number_of_executed_units' "$trace_dir/fuzz.log" | awk '{print $2}')
if [ "$trace_status" -ne 0 ] || ls "$trace_dir/findings" | grep -qE '^(crash|leak|timeout|oom)-'; then
  tail -n 80 "$trace_dir/fuzz.log"
  echo "fuzz (trace reader): FINDING after ${trace_execs:-?} executions; reproducer(s) in $trace_dir/findings" >&2
  exit 1
fi
echo "fuzz (trace reader): ${trace_execs:-?} executions in ${trace_seconds} s, no finding"
