#!/usr/bin/env bash
# Makes the Debian package from the sources: installs what building and packaging need (CPack reads the
# libraries' dependencies with dpkg-shlibdeps, which needs `file`), builds a Release tree without tests in
# build/package and packs it there. With --install it also installs the package, as root or through sudo.
# Usage: scripts/package.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh file dpkg-dev
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYPNOVA_TESTS=OFF > /dev/null
cmake --build build/package
(cd build/package && cpack -G DEB > /dev/null)
deb=$(ls build/package/hypnova_*_amd64.deb | head -n 1)
echo "package: $deb"
if [ "${1:-}" = --install ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "./$deb"
fi
