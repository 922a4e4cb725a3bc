#!/usr/bin/env bash
# Builds everything, lays out an install folder and starts the agent on its
# embedded defaults, with the local simulators in place of the payment
# server and the devices.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
# Tests and benchmarks have their own build (scripts/test.sh, docs/BENCHMARKS.md).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIKLO_BUILD_TESTS=OFF -DTIKLO_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j2
INSTALL_DIR=${INSTALL_DIR:-$PWD/install}
cmake --install "$BUILD_DIR" --prefix "$INSTALL_DIR" >/dev/null
exec "$INSTALL_DIR/demo.sh" "$@"
