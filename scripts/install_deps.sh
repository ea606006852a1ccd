#!/usr/bin/env bash
# Makes sure what the example (`example`) or the test suite (`test`) needs is
# installed.  On Debian, as root, it installs what is missing from Debian's
# packages; anywhere else it says what to install and fails.
set -euo pipefail

mode=${1:-test}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

base_r="stats utils graphics grDevices methods tools parallel grid splines stats4 tcltk compiler"

# R packages named in DESCRIPTION's Imports (and, for the tests, Suggests).
r_deps() {
  local fields="Imports"
  [ "$mode" = test ] && fields="Imports|Suggests"
  awk -v f="^($fields):" '
    $0 ~ f { on = 1; sub(/^[A-Za-z]+:/, ""); print; next }
    /^[A-Za-z@\/]+:/ { on = 0 }
    on { print }' "$root/DESCRIPTION" |
    tr ',' '\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' |
    while read -r pkg; do
      case " $base_r " in *" $pkg "*) ;; *) echo "$pkg" ;; esac
    done
}

case "$mode" in
  example) debs="r-base-dev" ;;
  test) debs="r-base-dev r-cran-testthat r-cran-future r-cran-posterior r-cran-progressr
              r-cran-coda r-cran-withr r-cran-roxygen2 r-cran-future.batchtools r-cran-knitr
              r-cran-rmarkdown pandoc qpdf cmake g++ libgtest-dev libbenchmark-dev
              clang libclang-rt-dev chromium" ;;
  *) echo "usage: $0 example|test" >&2; exit 2 ;;
esac
for pkg in $(r_deps); do
  debs="$debs r-cran-$(echo "$pkg" | tr '[:upper:]' '[:lower:]')"
done
debs=$(echo $debs | tr ' ' '\n' | awk '!seen[$0]++' | tr '\n' ' ')

if command -v dpkg-query >/dev/null 2>&1 && [ -f /etc/debian_version ]; then
  missing=""
  for deb in $debs; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$deb" 2>/dev/null || true)
    [ "$status" = installed ] || missing="$missing $deb"
  done
  [ -z "$missing" ] && exit 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages:$missing" >&2
    echo "Install them as root: apt-get install -y --no-install-recommends$missing" >&2
    exit 1
  fi
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
  exit 0
fi

# Not Debian: check for the tools and R packages themselves.
missing=""
tools="R Rscript"
[ "$mode" = test ] && tools="$tools cmake g++ clang++ qpdf pandoc"
for tool in $tools; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if command -v Rscript >/dev/null 2>&1; then
  for pkg in $(r_deps) $([ "$mode" = test ] && echo "testthat roxygen2"); do
    Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1 ||
      missing="$missing R:$pkg"
  done
fi
if [ -n "$missing" ]; then
  echo "Missing:$missing" >&2
  echo "This machine is not Debian, so nothing was installed.  Install R (>= 4.1) with its" >&2
  echo "development files, the R packages marked R:, and for the tests CMake, a C++17" >&2
  echo "compiler, GoogleTest, Google Benchmark, clang with libFuzzer, qpdf and pandoc" >&2
  echo "(Debian names: $debs)." >&2
  exit 1
fi
