#!/usr/bin/env bash
# ejecutar_jvm.sh CARPETA ORDEN...: runs ORDEN (a JVM started with
# -Xcheck:jni) in a fresh CARPETA, prints what it wrote, and fails when it
# fails or when any line of its output carries a WARNING (JNI checking).
set -u
carpeta=$1
shift
rm -rf "$carpeta"
mkdir -p "$carpeta"
cd "$carpeta" || exit 1
"$@" >salida.txt 2>&1
rc=$?
cat salida.txt
if grep -n "WARNING" salida.txt; then
  echo "ejecutar_jvm.sh: the JVM printed warnings" >&2
  exit 1
fi
exit $rc
