#!/usr/bin/env bash
# The main-job command (bash scripts/run.sh from the repository root): installs missing packages and builds
# everything into build/. Starting the application is added once the application target exists.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"${JOBS:-2}"
echo "run: build finished; the application itself is not there yet."
