#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need (what scripts/demo.sh uses);
# with --tests also what the tests, the benchmarks and the checks need; and any packages named as further
# arguments (the benchmark's yardstick, for one). Safe to run again.
# Usage: scripts/install-deps.sh [--tests] [PACKAGE...]
set -euo pipefail

# Building and running: the compiler and build tools, the libraries, the fonts the program embeds.
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libxkbcommon-dev libxml2-dev libpcre2-dev libspdlog-dev zlib1g-dev
    fonts-liberation2 fonts-dejavu-core
)
# The tests, the benchmarks and the checks around them.
test_packages=(
    git clang-format libgtest-dev libgmock-dev libbenchmark-dev
    poppler-utils time xvfb xauth x11-utils locales
    clang libclang-rt-14-dev  # the sanitizer builds and the fuzz harnesses
    python3-scipy             # an independent reference of the recursive filters
    parallel                  # the cohort recipe for one machine (scripts/cohort/parallel.sh) and its test
    lintian debootstrap file  # the Debian package (CPack's dpkg-shlibdeps needs file), its check and its
                              # installation test on a bare root
)
if [ "${1:-}" = --tests ]; then
    shift
    packages+=("${test_packages[@]}")
    tests=1
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=600 update
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

# The tests of number formats run under a decimal-comma locale, and every test under C.UTF-8 (built into
# glibc, nothing to generate).
if [ -n "${tests:-}" ] && ! locale -a 2> /dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen > /dev/null
    $sudo locale-gen
fi
