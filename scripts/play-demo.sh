#!/usr/bin/env bash
# Installs what is needed, builds the player and the demo project, and plays the demo.
# Extra arguments go to the player (for example --headless --frames 600).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF
cmake --build build/release -j "$(nproc)"
rm -rf build/demo-project
build/release/tools/kestrova-demo/kestrova-demo build/demo-project
exec build/release/src/app/kestrova -C build/demo-project "$@"
