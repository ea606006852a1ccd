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

# A target fuzzed alone from its seeds for a while: fuzz_alone NAME TARGET
# SECONDS DIR (DIR/seeds filled).  Fails on any finding.
fuzz_alone() {
  local name=$1 target=$2 secs=$3 dir=$4 st=0
  mkdir -p "$dir/corpus" "$dir/findings"
  (cd "$dir/findings" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/$target" -max_total_time="$secs" -max_len=4096 -timeout=10 -seed=1 \
    -print_final_stats=1 "$dir/corpus" "$dir/seeds") >"$dir/fuzz.log" 2>&1 || st=$?
  local n
  n=$(grep -hE '^stat::number_of_executed_units' "$dir/fuzz.log" | awk '{print $2}')
  if [ "$st" -ne 0 ] || ls "$dir/findings" | grep -qE '^(crash|leak|timeout|oom)-'; then
    tail -n 80 "$dir/fuzz.log"
    echo "fuzz ($name): FINDING after ${n:-?} executions; reproducer(s) in $dir/findings" >&2
    exit 1
  fi
  echo "fuzz ($name): ${n:-?} executions in ${secs} s, no finding"
}

# The trace reader against its plain second reading, for a quarter of the
# time (at least 10 s), from two lines of a trace of two patients.
trace_seconds=$(( seconds / 4 > 10 ? seconds / 4 : 10 ))
trace_dir="$build/trace"
rm -rf "$trace_dir"
mkdir -p "$trace_dir/seeds"
line=$'0.13879278\t0.72445963\t0.00332874\t0.10829283\t0.04835906\t0.78526398\t288\t13\t288\t-329982.998803'
printf '\002\000\000%s\t1\t0\t0\t7\n%s\t0\t0\t1\t2' "$line" "$line" >"$trace_dir/seeds/two-lines"
# and two lines of a days file of two patients (the flag 8 of the first byte).
printf '\012\000\000%s\n%s' $'0\t17' $'3\t0' >"$trace_dir/seeds/days-lines"
fuzz_alone "trace reader" fuzz_trace "$trace_seconds" "$trace_dir"

# The host's conversions of R's values, for a twelfth of the time (at least
# 5 s), from a request R makes (a file, 2 patients, burn-in 0, thin 1, no
# labels; the sampler's default settings) and the same two lines.
convert_seconds=$(( seconds / 12 > 5 ? seconds / 12 : 5 ))
convert_dir="$build/convert"
rm -rf "$convert_dir"
mkdir -p "$convert_dir/seeds"
# The bytes (fuzz_convert.cpp, Bytes): settings 1, 2, 0, 1, 1; a file name;
# num_patients 2, burnin 0, thin 1 as doubles; labels NULL.
printf '\001\200\002\000\001\001\042\000\003\200\002\003\000\003\001\000\000%s\t1\t0\t0\t7\n%s\t0\t0\t1\t2\n' \
  "$line" "$line" >"$convert_dir/seeds/request"
fuzz_alone "conversions" fuzz_convert "$convert_seconds" "$convert_dir"
