#!/usr/bin/env bash
# Configures and builds into build/ (or $PELLWYN_BUILD_DIR): everything, or only the
# targets $PELLWYN_TARGETS names (separated by spaces) and what they need.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLWYN_BUILD_DIR:-$here/build}"
targets=()
for target in ${PELLWYN_TARGETS:-}; do targets+=(--target "$target"); done
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
