#!/usr/bin/env bash
# Installs what is needed, builds the player and the demo project, and plays the demo.
# Extra arguments go to the player (for example --headless --frames 600).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF
cmake --build build/release -j "$(nproc)"
rm -rf build/demo-project
if [ -x build/release/tools/kestrova-demo/kestrova-demo ]; then
  build/release/tools/kestrova-demo/kestrova-demo build/demo-project
else
  # Until the demo game is built by its tool: the smallest project the player starts in.
  mkdir -p build/demo-project/data
  printf 'Direct3D=1\r\nWindowMode=1\r\nExit\r\n' > build/demo-project/System.ini
fi
exec build/release/src/app/kestrova -C build/demo-project "$@"
