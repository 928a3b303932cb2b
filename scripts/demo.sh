#!/usr/bin/env bash
# Builds the program and makes the report of the bundled sample night: PDF, PNG pages, HTML and the XML
# results, unattended. The samples are copied to build/demo, so the outputs land there and the originals
# stay as they are. Installs only what building and running need (the tests need more: scripts/test.sh).
# With --doc it also renews doc/sample-report.png, the README's picture of page 1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYPNOVA_TESTS=OFF
cmake --build build/release --target HypnovaReport

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp -r samples/. "$demo"/
cd "$demo"
# The settings and the log of this run stay inside the demo folder.
export HOME="$demo/home" XDG_CONFIG_HOME="$demo/home/.config" XDG_DATA_HOME="$demo/home/.local/share"
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

run() {
    local status=0
    ../release/src/app/HypnovaReport PSG0042.edf "Hypnova default.fr3" "$@" /silent || status=$?
    if [ "$status" -ne 0 ]; then
        echo "HypnovaReport ended with exit code $status; the log is in $XDG_CONFIG_HOME/HypnovaReport/Log/" >&2
        exit "$status"
    fi
}
run /pdf /png /html /xml
echo "The report of the sample night:"
for output in PSG0042.pdf PSG0042_*.png PSG0042.html PSG0042.xml; do
    echo "  $demo/$output"
done

if [ "${1:-}" = --doc ]; then
    mkdir -p doc-page
    run /png:doc-page/page.png /dpi:60
    cp doc-page/page_1.png ../../doc/sample-report.png
    echo "  doc/sample-report.png renewed"
fi
