#!/usr/bin/env bash
# Builds everything, lays out an install folder and starts the agent on its
# embedded defaults, with the local simulators in place of the payment
# server and the devices.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j2
INSTALL_DIR=${INSTALL_DIR:-$PWD/install}
cmake --install "$BUILD_DIR" --prefix "$INSTALL_DIR" >/dev/null
if [ -x "$INSTALL_DIR/demo.sh" ]; then
  exec "$INSTALL_DIR/demo.sh"
fi
echo "The agent program is not built yet: everything else was built and installed to $INSTALL_DIR."
