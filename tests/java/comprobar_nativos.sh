#!/usr/bin/env bash
# comprobar_nativos.sh JAVAP JAR BIBLIOTECA CLASE...: every native method of each
# class of JAR is exported by BIBLIOTECA under its JNI name.
set -u
javap=$1 jar=$2 biblioteca=$3
shift 3
exportados=$(nm -D --defined-only "$biblioteca" | awk '{print $3}')
faltan=0
for clase in "$@"; do
  prefijo="Java_$(echo "$clase" | tr . _)_"
  n=0
  for metodo in $("$javap" -cp "$jar" "$clase" | grep ' native ' | sed -E 's/.* ([A-Za-z0-9]+)\(.*/\1/'); do
    n=$((n + 1))
    if ! grep -qx "${prefijo}${metodo}" <<<"$exportados"; then
      echo "missing: ${prefijo}${metodo}"
      faltan=1
    fi
  done
  echo "$clase: $n native methods"
  [ "$n" -gt 0 ] || faltan=1
done
exit $faltan
