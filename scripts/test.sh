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

# Line tables only (-g1): sanitizer reports keep their file:line frames, and the build takes a
# third less time than with full debug information.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="" \
  -DKESTROVA_SANITIZE=ON -DKESTROVA_TESTS=ON -DKESTROVA_BENCH=ON -DKESTROVA_WERROR=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 600)

# The fuzz targets, each for a few seconds (FUZZ_SECONDS), as a second CTest run.
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF -DFUZZ_SECONDS="${FUZZ_SECONDS:-10}"
cmake --build build/fuzz -j "$jobs" --target fuzz_all
(cd build/fuzz && ctest --output-on-failure -j "$jobs")

# ThreadSanitizer over the test programs that start threads (the game thread and its requests,
# the audio callback, the report log written from several threads, the whole player run by the
# title tests), when KESTROVA_TSAN=1. FluidSynth's OpenMP workers synchronise in a way the
# sanitizer cannot see, so they are kept to one thread.
if [ "${KESTROVA_TSAN:-0}" = 1 ]; then
  tsan_tests=(test_app test_diag test_platform test_sound test_scenes)
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="" \
    -DKESTROVA_TSAN=ON -DKESTROVA_TESTS=ON
  cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
  # The scene tests start the whole player once per case; the title and story cases between them
  # cover every thread it starts (the stage cases run the same threads for longer), so only those
  # run here.
  for test in "${tsan_tests[@]}"; do
    filter="*"
    if [ "$test" = test_scenes ]; then filter="TitleProgram.*:StoryProgram.*"; fi
    OMP_NUM_THREADS=1 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      "build/tsan/tests/$test" --gtest_filter="$filter"
  done
fi
