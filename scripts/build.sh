#!/usr/bin/env bash
# Configures (first time only) and builds the given presets; ninja decides what is out of date.
# Usage: build.sh PRESET...
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiled through ccache where the machine has it (setup-machine.sh installs it), so that a fresh
# clone compiles only the sources that changed since this machine last compiled them.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$PWD/scripts/ccache-launch.sh"
            -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/ccache-launch.sh")
fi
for preset in "$@"; do
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" "${launcher[@]}" >/dev/null
  fi
  echo "== build $preset"
  # Progress lines are dropped; with pipefail a failing build fails the pipeline, and the script.
  cmake --build --preset "$preset" | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
done
