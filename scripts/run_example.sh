#!/usr/bin/env bash
# Runs the bundled example ward through the sampler.  Installs R and the
# package's dependencies first when they are missing (Debian, as root), then
# the package itself into build/rlib.  The trace goes to build/example/ or
# to the folder given as the first argument.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install_deps.sh example

export MAKEFLAGS="-j$(nproc 2>/dev/null || echo 2)"
work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-example.XXXXXX")
trap 'rm -rf "$work"' EXIT
lib="$root/build/rlib"
out=${1:-$root/build/example}
mkdir -p "$lib" "$out"

echo "Building and installing velquor into $lib ..."
if ! (cd "$work" && R CMD build --no-manual --no-build-vignettes "$root" &&
      R CMD INSTALL --no-multiarch -l "$lib" velquor_*.tar.gz) >"$work/install.log" 2>&1; then
  tail -n 100 "$work/install.log"
  echo "FAILED: building or installing velquor" >&2
  exit 1
fi

R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript scripts/run_example.R "$out"
