#!/usr/bin/env bash
# Installs what is needed, checks the layering and the formatting, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer and warnings as errors, runs every test
# headless, then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

bash scripts/check-layers.sh
bash scripts/check-format.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
  -DKESTROVA_SANITIZE=ON -DKESTROVA_TESTS=ON -DKESTROVA_BENCH=ON -DKESTROVA_WERROR=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 600)

# The fuzz targets, each for a few seconds (FUZZ_SECONDS), as a second CTest run.
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF -DFUZZ_SECONDS="${FUZZ_SECONDS:-10}"
cmake --build build/fuzz -j "$jobs" --target fuzz_all
(cd build/fuzz && ctest --output-on-failure -j "$jobs")
