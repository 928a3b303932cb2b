#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and any named as arguments (the
# benchmark's yardstick, for one). Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev libxkbcommon-dev libxml2-dev libpcre2-dev libspdlog-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-liberation2 fonts-dejavu-core poppler-utils time
    xvfb xauth clang libclang-rt-14-dev clang-format locales
    python3-scipy  # the filter tests' independent reference (scipy.signal.lfilter)
    parallel       # the cohort recipe for one machine (scripts/cohort/parallel.sh) and its test
    lintian debootstrap  # the Debian package's check and its installation test on a bare root
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=600 update
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

# The tests of number formats run under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen > /dev/null
    $sudo locale-gen
fi
