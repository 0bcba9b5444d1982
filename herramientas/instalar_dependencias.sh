#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need; only those missing.
set -euo pipefail

paquetes=(
  g++ cmake make pkg-config
  libtiff-dev libjpeg62-turbo-dev libssl-dev libinih-dev
  openjdk-17-jdk-headless junit5
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev llvm-14
  libtiff-tools libjpeg-turbo-progs imagemagick openssl
  libleptonica-dev libopencv-dev
  libcli11-dev nlohmann-json3-dev libpng-dev man-db
  libsane-dev libsane1
  checkit-tiff
  tesseract-ocr tesseract-ocr-eng
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed libsqlite3-dev
  strace
  libqpdf-dev qpdf poppler-utils
)

faltan=()
for p in "${paquetes[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    faltan+=("$p")
  fi
done

if [ ${#faltan[@]} -eq 0 ]; then
  exit 0
fi

echo "Instalando: ${faltan[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${faltan[@]}"
