#!/usr/bin/env bash
# The long fuzz run: the entry points under libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer, by default ten minutes on four workers
# (the test suite runs one worker for a minute). Fails on any finding and
# prints the executions in all.
# Usage, from the package root: bash bench/fuzz_long.sh [seconds] [workers]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/fuzz/run.sh" "${1:-600}" "$root/build/fuzz-long" "${2:-4}"
