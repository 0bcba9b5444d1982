#!/usr/bin/env bash
# The main job: registers the component libraries of a build tree in a
# registry file of that tree, makes sure there is a signing key, and runs
# kesmo_trabajo as a host would, then the capture step kesmo_captura.
set -euo pipefail
arbol=${1:-build}
cd "$(dirname "$0")/.."
export KESMO_REGISTRO="$PWD/$arbol/registro"
rm -f "$KESMO_REGISTRO"
for lib in "$arbol"/componentes/libKESMO_Imagen.so "$arbol"/fichero/libKESMO_Fichero.so \
           "$arbol"/filtros/libKESMO_Filtros.so; do
  [ -f "$lib" ] && "$arbol"/herramientas/kesmo_registrar "$PWD/$lib"
done
# The signing key: the one KESMOFIRMA_CLAVE names, else one of the build
# tree, made on the first run.
if [ -z "${KESMOFIRMA_CLAVE:-}" ]; then
  export KESMOFIRMA_CLAVE="$PWD/$arbol/firma.pem"
  [ -e "$KESMOFIRMA_CLAVE" ] || "$arbol"/herramientas/kesmo_clave "$KESMOFIRMA_CLAVE"
fi
cd "$arbol"
mkdir -p salida
./herramientas/kesmo_trabajo salida
# Capture step: cheques from the virtual scanner through libVornScan.so,
# then cleaned and stored by the components.
if [ -x ./herramientas/kesmo_captura ]; then
  ./herramientas/kesmo_captura salida
fi
