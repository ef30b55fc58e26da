#!/usr/bin/env bash
# Builds the Debian package: a Release build of torivane and torivane-cli in BUILD_DIR
# (default build-deb/), then `cpack -G DEB`. Prints the package's path on the last line.
#   bash packaging/build_deb.sh [--no-setup] [BUILD_DIR]
# Without --no-setup it first installs the build's Debian packages (tools/setup.sh).
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"

setup=1
if [ "${1:-}" = "--no-setup" ]; then setup=0; shift; fi
build="${1:-$src/build-deb}"

if ((setup)); then bash "$src/tools/setup.sh"; fi
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
# Only the installed programs are built; installing must not wait for the tests and tools.
cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTORIVANE_GUI=ON \
  -DTORIVANE_TESTS=OFF -DTORIVANE_BENCH=OFF -DTORIVANE_SANITIZE=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$build" -j2 --target torivane torivane-cli make-sample-market
rm -f "$build"/torivane_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/torivane_*.deb
