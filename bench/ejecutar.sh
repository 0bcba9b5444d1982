#!/usr/bin/env bash
# Runs every benchmark program of a build tree (default build-bench).
set -euo pipefail
arbol=${1:-build-bench}
cd "$(dirname "$0")/.."
for b in "$arbol"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.5
done
