#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SEGUNDOS seconds
# (default 60): fuzz/ejecutar.sh [SEGUNDOS] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
segundos=${1:-60}; shift || true
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMO_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
objetivos=("$@")
if [ ${#objetivos[@]} -eq 0 ]; then
  for b in build-fuzz/fuzz/fuzz_*; do [ -x "$b" ] && objetivos+=("$(basename "$b")"); done
fi
for o in "${objetivos[@]}"; do
  corpus=fuzz/corpus-$o; mkdir -p "$corpus"
  semillas=fuzz/semillas/$o
  echo "== $o (${segundos}s)"
  dirs=("$corpus"); [ -d "$semillas" ] && dirs+=("$semillas")
  "build-fuzz/fuzz/$o" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="fuzz/crash-$o-" "${dirs[@]}"
done
