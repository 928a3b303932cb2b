#!/usr/bin/env bash
# The Debian package on a machine that has nothing else: a minimal Debian 12 root (debootstrap) gets the
# package with one `apt-get install ./hypnova_*.deb`, which must bring every library it needs; the sample
# night's report is made there from the installed files only; both man pages render; removing the package
# leaves nothing of it but its conffile. Run as root, with network access for the root's packages.
# Usage: scripts/package-test.sh BUILD_DIR   (the package is made there by cpack first)
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build/release}")
deb=$(ls "$build"/hypnova_*_amd64.deb | head -n 1)
sysroot="$build/package-root"
bash "$root_dir/scripts/install-deps.sh" debootstrap man-db poppler-utils > /dev/null

if [ ! -x "$sysroot/bin/bash" ]; then
    mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2> /dev/null || true)
    debootstrap --variant=minbase bookworm "$sysroot" "${mirror:-http://deb.debian.org/debian}" > /dev/null
fi
mountpoint -q "$sysroot/proc" || mount -t proc proc "$sysroot/proc"
trap 'umount "$sysroot/proc" 2> /dev/null || true' EXIT
cp /etc/resolv.conf "$sysroot/etc/resolv.conf" 2> /dev/null || true
in_root() { chroot "$sysroot" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

# A root kept from an earlier run loses what that run installed.
in_root bash -c 'if dpkg -s hypnova > /dev/null 2>&1; then DEBIAN_FRONTEND=noninteractive apt-get purge -y hypnova > /dev/null; fi'

# Every path of ours in the root: none before the package, its conffile after it is removed.
ours() { in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var -o -path /root \) -prune -o -ipath '*hypnova*' -print | sort; }
if [ -n "$(ours)" ]; then
    echo "package-test: the root holds files of ours before the package:" >&2
    ours >&2
    exit 1
fi
cp "$deb" "$sysroot/tmp/"
in_root bash -c "apt-get -o DPkg::Lock::Timeout=600 update > /dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/$(basename "$deb") > /dev/null"

# The sample night from the installed files only, as README's quick start says: templates found by name
# among the installed ones. Its report is the one the build tree makes of the bundled samples.
in_root bash -c 'rm -rf /tmp/run && mkdir /tmp/run && cp -r /usr/share/hypnova/samples/. /tmp/run/ &&
    cd /tmp/run && HypnovaReport PSG0042.edf "Hypnova default.fr3" /pdf /silent'
text=$(pdftotext "$sysroot/tmp/run/PSG0042.pdf" -)
for expected in "Polysomnography report" "Sleep architecture" "Oximetry" "Page 1 of 6"; do
    grep -qF "$expected" <<< "$text" || { echo "package-test: the report lacks \"$expected\"" >&2; exit 1; }
done
here=$(mktemp -d)
cp -r "$root_dir/samples/." "$here/"
(cd "$here" && HOME="$here" XDG_CONFIG_HOME="$here/.config" XDG_DATA_HOME="$here/.local/share" \
    QT_QPA_PLATFORM=offscreen "$build/src/app/HypnovaReport" PSG0042.edf "Hypnova default.fr3" /pdf /silent)
mine=$(pdftotext "$here/PSG0042.pdf" -)
if [ "$mine" != "$text" ]; then
    echo "package-test: the installed quick start's report differs from the build tree's:" >&2
    diff <(printf '%s\n' "$mine") <(printf '%s\n' "$text") >&2 || true
    exit 1
fi
rm -rf "$here"
in_root HypnovaReport --version | grep -qF "0.1.0"
in_root hypnova-analyse --version | grep -qF "0.1.0"
in_root test -f "/etc/Hypnova/Application Settings/Applic.INI"
for page in HypnovaReport hypnova-analyse; do
    man -l "$sysroot/usr/share/man/man1/$page.1.gz" > /dev/null
done

# Removed, the package leaves its conffile and nothing else.
in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get remove -y hypnova > /dev/null'
left=$(ours)
if [ "$left" != $'/etc/hypnova\n/etc/hypnova/Applic.INI' ]; then
    echo "package-test: left behind after removal:" >&2
    echo "$left" >&2
    exit 1
fi
in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y hypnova > /dev/null'
[ -z "$(ours)" ] || { echo "package-test: purged, the package still left files" >&2; exit 1; }
echo "package-test: $(basename "$deb") installs on a bare Debian 12, makes the sample report, and leaves only its conffile"
