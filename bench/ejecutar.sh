#!/usr/bin/env bash
# Runs every benchmark program of a build tree (default build-bench) twice:
# warm (glibc's allocator keeps the memory it was given, outputs reused) and
# cold (blocks of 64 KiB or more mapped afresh and returned at free, fresh
# outputs at every call), each with interleaved repetitions whose medians
# give the ratios. KESMO_BENCH_OPCIONES replaces the Google Benchmark options.
set -euo pipefail
arbol=${1:-build-bench}
cd "$(dirname "$0")/.."
opciones=${KESMO_BENCH_OPCIONES:-"--benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true"}
caliente="glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=1073741824"
frio="glibc.malloc.mmap_threshold=65536:glibc.malloc.trim_threshold=0"
for b in "$arbol"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b"), warm"
  # shellcheck disable=SC2086
  GLIBC_TUNABLES=$caliente KESMO_BENCH_FRIO=0 "$b" $opciones
  echo "== $(basename "$b"), cold"
  # shellcheck disable=SC2086
  GLIBC_TUNABLES=$frio KESMO_BENCH_FRIO=1 "$b" $opciones
done
# The archive jobs of the Python package against the kesmo command.
if [ -d "$arbol/python/kesmo" ]; then
  echo "== archivo (python3 -m kesmo.archivo)"
  /usr/bin/python3 bench/archivo.py "$arbol"
fi
