#!/bin/bash
# Instructions per augmentation step (valgrind's callgrind, counting inside
# augmentation_step only) at 2,000 / 8,000 / 20,000 patients, IS and TD,
# both kernels, with the ratio to 2,000: the work a step does, free of the
# caches and of other load on the machine.  Two sweeps (n_aug = patients).
# The exact kernel's near lists, built once per run at the first group
# move, are start-up work and are left out.
#   bash bench/step_instructions.sh build/native/velquor_bench [more binaries]
set -u
out=$(mktemp -d)
for bin in "$@"; do
  for model in 1 2; do
    for kernel in 0 1; do
      for n in 2000 8000 20000; do
        tag="$(echo "$bin" | tr '/' '_')-$model-$kernel-$n"
        VELQUOR_BENCH_RUN="$model $kernel $n 2 $n" valgrind --tool=callgrind \
          --callgrind-out-file="$out/$tag.cg" --toggle-collect='velquor::augmentation_step*' \
          "$bin" --benchmark_filter=OneRun > "$out/$tag.log" 2>&1 &
      done
    done
  done
done
wait
for bin in "$@"; do
  echo "$bin"
  printf '%-5s %-9s %8s %14s %8s\n' model kernel patients instr_per_step x2000
  for model in 1 2; do
    for kernel in 0 1; do
      base=""
      for n in 2000 8000 20000; do
        tag="$(echo "$bin" | tr '/' '_')-$model-$kernel-$n"
        total=$(grep -o 'Collected : [0-9]*' "$out/$tag.log" | grep -o '[0-9]*$')
        # The near lists are built once per run, inside the first group
        # move: start-up work, not a step's, so left out of the steps.
        near=$(callgrind_annotate --inclusive=yes "$out/$tag.cg" 2>/dev/null |
          grep -m1 'NearPatients::NearPatients' | awk '{ gsub(",", "", $1); print $1 }')
        total=$((total - ${near:-0}))
        per=$(awk -v t="$total" -v n="$n" 'BEGIN { printf "%.0f", t / (2 * n) }')
        [ -z "$base" ] && base=$per
        printf '%-5s %-9s %8d %14d %8.2f\n' "$([ $model = 1 ] && echo IS || echo TD)" \
          "$([ $kernel = 1 ] && echo exact || echo reference)" "$n" "$per" \
          "$(awk -v a="$per" -v b="$base" 'BEGIN { print a / b }')"
      done
    done
  done
done
rm -rf "$out"
