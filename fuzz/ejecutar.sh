#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SEGUNDOS seconds
# (default 60): fuzz/ejecutar.sh [SEGUNDOS] [target ...]
#
# Memory limits make a huge allocation a finding: no single allocation above
# 256 MiB, no more than 512 MiB resident. The readers allocate only what their
# input's data can describe (a bounded number of pixels per coded byte), so
# the TIFF and JPEG targets cap the input length to keep every legitimate
# image under those limits.
set -euo pipefail
cd "$(dirname "$0")/.."
segundos=${1:-60}; shift || true
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMO_FUZZ=ON >/dev/null
objetivos=("$@")
if [ ${#objetivos[@]} -eq 0 ]; then
  cmake --build build-fuzz -j "$(nproc)"
  for b in build-fuzz/fuzz/fuzz_*; do [ -x "$b" ] && objetivos+=("$(basename "$b")"); done
else
  cmake --build build-fuzz -j "$(nproc)" --target "${objetivos[@]}"
fi
for o in "${objetivos[@]}"; do
  corpus=fuzz/corpus-$o; mkdir -p "$corpus"
  semillas=fuzz/semillas/$o
  extra=()
  case $o in
    fuzz_tiff) extra=(-max_len=8192) ;;   # fax data: up to 65536 pixels per byte
    fuzz_jpeg) extra=(-max_len=65536) ;;  # JPEG data: up to 512 pixels per byte
    fuzz_remesa) extra=(-max_len=65536) ;;  # a real one-item cash letter is 17 KB
  esac
  echo "== $o (${segundos}s)"
  dirs=("$corpus"); [ -d "$semillas" ] && dirs+=("$semillas")
  "build-fuzz/fuzz/$o" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=512 -malloc_limit_mb=256 \
    "${extra[@]}" -artifact_prefix="fuzz/crash-$o-" "${dirs[@]}"
done
