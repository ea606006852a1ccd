#!/usr/bin/env bash
# The whole test suite: the native unit tests (CMake + CTest), the R tests
# against the built and installed package, and R CMD check of the tarball.
# Exits non-zero on the first failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install_deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
export MAKEFLAGS="-j$jobs"
work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

step() { printf '\n==> %s\n' "$*"; }

# Runs a command with its output in a log, shown only when it fails.
quietly() {
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 200 "$log"
    echo "FAILED: $*" >&2
    exit 1
  fi
}

step "Source list of src/Makevars"
bash scripts/makevars.sh --check && echo "up to date"

step "Native tests (CTest, build/native)"
quietly "$work/cmake-configure.log" cmake -S tests/native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly "$work/cmake-build.log" cmake --build build/native -j "$jobs"
if ! (cd build/native && ctest --output-on-failure -j "$jobs") >"$work/ctest.log" 2>&1; then
  cat "$work/ctest.log"
  echo "FAILED: native tests" >&2
  exit 1
fi
grep -E 'tests passed|Total Test time' "$work/ctest.log"

# The slow statistical tests ran above; under the sanitizers they would take
# minutes; the fuzzer below drives both kernels under the same sanitizers.
step "Native tests under AddressSanitizer and UndefinedBehaviorSanitizer (build/native-asan)"
quietly "$work/asan-configure.log" cmake -S tests/native -B build/native-asan \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_SANITIZE=ON
quietly "$work/asan-build.log" cmake --build build/native-asan -j "$jobs"
if ! (cd build/native-asan &&
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ctest --output-on-failure -j "$jobs" -E '^ExactKernel\.(LongRun|Reference)') \
    >"$work/ctest-asan.log" 2>&1; then
  cat "$work/ctest-asan.log"
  echo "FAILED: native tests under the sanitizers" >&2
  exit 1
fi
grep -E 'tests passed|Total Test time' "$work/ctest-asan.log"

step "Fuzzing the entry points (libFuzzer, ${VELQUOR_FUZZ_SECONDS:-60} s, build/fuzz)"
bash fuzz/run.sh "${VELQUOR_FUZZ_SECONDS:-60}" "$root/build/fuzz" | tee "$work/fuzz.log"

# The tarball carries the built vignette, and R CMD check builds it again.
step "R package: build (with the vignette) and install"
quietly "$work/build.log" bash -c "cd '$work' && R CMD build --no-manual '$root'"
tarball=$(ls "$work"/velquor_*.tar.gz)
mkdir -p "$work/lib"
quietly "$work/install.log" R CMD INSTALL --no-multiarch -l "$work/lib" "$tarball"
echo "installed $(basename "$tarball")"

step "R tests (testthat)"
R_LIBS="$work/lib" NOT_CRAN=true Rscript -e '
  testthat::test_dir("tests/testthat", package = "velquor", load_package = "installed",
                     reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                     stop_on_failure = TRUE, stop_on_warning = TRUE)
'

step "R CMD check --no-manual"
status=0
(cd "$work" && _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false \
  R_LIBS="$work/lib" R CMD check --no-manual "$tarball") >"$work/check.log" 2>&1 || status=$?
cat "$work/check.log"
check_log="$work/velquor.Rcheck/00check.log"
summary=$(grep -E '^Status:' "$check_log" || echo "Status: no status line")
if [ "$status" -ne 0 ] || ! grep -qE '^Status:' "$check_log" || echo "$summary" | grep -qE 'ERROR|WARNING'; then
  for f in "$work"/velquor.Rcheck/tests/*.Rout.fail; do [ -f "$f" ] && tail -n 60 "$f"; done
  echo "FAILED: R CMD check ($summary)" >&2
  exit 1
fi

step "All passed"
grep -E 'tests passed' "$work/ctest.log"
echo "under the sanitizers: $(grep -E 'tests passed' "$work/ctest-asan.log")"
tail -n 2 "$work/fuzz.log"
echo "R CMD check: $summary"
