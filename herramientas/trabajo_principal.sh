#!/usr/bin/env bash
# The main job: the life of a batch of cheques through the `kesmo` command.
# Registers the component libraries of a build tree in a registry file of
# that tree, makes sure there is a signing key, then captures cheques from
# the virtual scanner, cleans and stores them with their code lines, seals
# and verifies every document, exports one, draws a contact sheet (when the
# `ver` subcommand is built) and sums up. Last, kesmo_trabajo shows the same
# components driven by a host program through their ProgIDs.
set -euo pipefail
arbol=${1:-build}
cd "$(dirname "$0")/.."
export KESMO_REGISTRO="$PWD/$arbol/registro"
rm -f "$KESMO_REGISTRO"
for lib in "$arbol"/componentes/libKESMO_Imagen.so "$arbol"/fichero/libKESMO_Fichero.so \
           "$arbol"/filtros/libKESMO_Filtros.so; do
  [ -f "$lib" ] && "$arbol"/herramientas/kesmo_registrar "$PWD/$lib" >/dev/null
done
cd "$arbol"
kesmo=./herramientas/kesmo
# The signing key: the one KESMOFIRMA_CLAVE names, else one of the build
# tree, made on the first run.
if [ -z "${KESMOFIRMA_CLAVE:-}" ]; then
  export KESMOFIRMA_CLAVE="$PWD/firma.pem"
  [ -e "$KESMOFIRMA_CLAVE" ] || $kesmo clave "$KESMOFIRMA_CLAVE" >/dev/null
fi

lote=salida/lote
rm -rf "$lote"
mkdir -p "$lote"
contenedor=$lote/cheques.img
# The virtual scanner's feeder: 20 cheques, one jam on the way, three fronts
# with image defects the quality checks must catch (streaks, too dark, too
# short); its fixed pauses (2 s a cheque on a real device) cut to a hundredth.
printf 'documentos 20\natasco 7 -215\ndefecto 3 rayas\ndefecto 10 oscuro\ndefecto 15 estrecho\n' > "$lote/alimentador.txt"
export VORNSCAN_GUION="$PWD/$lote/alimentador.txt" VORNSCAN_ESCALA_PAUSAS=0.01
inicio=$(date +%s.%N)
fallos=0
# A step's title, then its explanation lines.
paso() {
  printf '\n== %s\n' "$1"
  shift
  for linea in "$@"; do printf '   %s\n' "$linea"; done
}
# Indented; of the lines told per cheque, the first three of each kind.
resumir() {
  awk '{ k = /captured, code line/ ? "captured" : /stored at offset/ ? "stored" : "" }
       k != "" && ++n[k] > 3 { mas[k]++; next }
       k == "" && ultimo != "" && mas[ultimo] > 0 { printf "     ... %d more %s\n", mas[ultimo], ultimo; mas[ultimo] = 0 }
       { print "   " $0; if (k != "") ultimo = k }
       END { if (ultimo != "" && mas[ultimo] > 0) printf "     ... %d more %s\n", mas[ultimo], ultimo }'
}

paso "1. Capture (kesmo capturar)" \
     "Cheques fed through the scanner library (libVornScan.so) by the virtual scanner into a capture" \
     "batch file; then each front cleaned (threshold, deskew, crop, ruled lines, black masses) and" \
     "stored in Group 4 in a container, its rear in JPEG, its code line as user data; each document" \
     "checked as captured by the sixteen image-quality tests (default profile), failures named."
$kesmo capturar "$lote" -n 20 -c "$contenedor" --limpiar --calidad defecto | tee "$lote/captura.txt" | resumir ||
  fallos=$((fallos + 1))
# The three defective cheques, and only they, are to be rescanned.
grep -q 'image quality (kesmo): 3 documents to be rescanned' "$lote/captura.txt" || {
  echo "   the image-quality checks did not single out the three defective cheques"
  fallos=$((fallos + 1))
}

paso "2. What the container holds (kesmo info; the first two documents)" \
     "Each document: its offset in the file, its images, its user data."
$kesmo info "$contenedor" | sed -n '1,11p' | sed 's/^/   /' || fallos=$((fallos + 1))
documentos=$($kesmo info "$contenedor" | sed -n '1s/.*container, \([0-9]*\) document.*/\1/p')

paso "3. Seal and verify (kesmo firmar, kesmo verificar)" \
     "The signing library (libKESMOFirma.so) seals the front and rear of every document with the" \
     "key $KESMOFIRMA_CLAVE; the seal goes into the document's user data, and is checked."
$kesmo firmar "$contenedor" > "$lote/firmar.txt" || fallos=$((fallos + 1))
printf '   %s documents sealed\n' "$(grep -c 'sealed' "$lote/firmar.txt")"
$kesmo verificar "$contenedor" > "$lote/verificar.txt" || fallos=$((fallos + 1))
printf '   %s seals verify\n' "$(grep -c 'verifies' "$lote/verificar.txt")"
rm -f "$lote/publica.pem"
$kesmo clave --publica "$lote/publica.pem" > /dev/null || fallos=$((fallos + 1))
$kesmo verificar --publica "$lote/publica.pem" "$contenedor" > /dev/null || fallos=$((fallos + 1))
printf '   strong seals checked with the public key alone (%s)\n' "$lote/publica.pem"

paso "4. Tampering shows" "A copy of the container with one byte of the first front changed: its seal must fail."
cp "$contenedor" "$lote/alterado.img"
offset=$(sed -n '2s/.*offset \([0-9]*\),.*/\1/p' <($kesmo info "$contenedor"))
byte=$((offset + 66 + 100))
valor=$(od -An -tu1 -j "$byte" -N1 "$contenedor" | tr -d ' ')
printf "\\$(printf %o $((valor ^ 1)))" | dd of="$lote/alterado.img" bs=1 seek="$byte" conv=notrunc status=none
if $kesmo verificar "$lote/alterado.img" -d 1 2>&1 | sed 's/^/   /'; then
  echo "   THE CHANGE WAS NOT DETECTED"; fallos=$((fallos + 1))
fi

paso "5. Export (kesmo exportar)" "Document 1 to files through the conversion library (libVORNTIFF.so)."
$kesmo exportar "$contenedor" -d 1 -o "$lote/exportado" | sed 's/^/   /' || fallos=$((fallos + 1))

# The help read whole first: grep -q stops reading at its match, and under
# pipefail kesmo's next write would fail the test.
ayuda=$($kesmo --help)
if grep -q '^  ver ' <<<"$ayuda"; then
  paso "6. Contact sheet (kesmo ver)" "Thumbnails of every document with its offset and code line, as a PNG."
  $kesmo ver "$contenedor" -o "$lote/hoja.png" | sed 's/^/   /' || fallos=$((fallos + 1))
fi
if grep -q '^  remesa ' <<<"$ayuda"; then
  paso "7. Image cash letter (kesmo remesa)" \
       "The batch as an X9.100-187 cash letter in EBCDIC through libKESMO_Remesa.so: one item per cheque" \
       "whose code line carries its amount, front and rear as X9.100-181 TIFFs; the cheques without an" \
       "amount field are refused and named (their amount would be keyed as IMPORTE). Then the file is" \
       "checked as a receiving bank would, and read back into a container."
  printf '[remesa]\ndestino = 011000015\norigen = 021000021\nece = 021000021\nnombre_destino = BANCO DESTINO\nnombre_origen = KESMO\nmodo = T\npor_lote = 5\n' \
    > "$lote/remesa.ini"
  $kesmo remesa crear "$contenedor" -o "$lote/remesa.x937" --perfil "$lote/remesa.ini" 2> "$lote/remesa_rechazos.txt" \
    | sed 's/^/   /' || true
  printf '   %s documents refused for want of an amount\n' "$(grep -c 'no amount' "$lote/remesa_rechazos.txt" || true)"
  # Anything else on its error output than those refusals and their count
  # is a failure.
  if grep -v -e 'no amount' -e 'document(s) refused$' "$lote/remesa_rechazos.txt" | sed 's/^/   /' | grep .; then
    fallos=$((fallos + 1))
  fi
  $kesmo remesa comprobar "$lote/remesa.x937" | sed 's/^/   /' || fallos=$((fallos + 1))
  $kesmo remesa importar "$lote/remesa.x937" -o "$lote/remesa_importada.img" | sed 's/^/   /' || fallos=$((fallos + 1))
fi
fin=$(date +%s.%N)

paso "Summary"
awk -v n="$documentos" -v s="$(awk -v a="$inicio" -v b="$fin" 'BEGIN { print b - a }')" \
  'BEGIN { printf "   %d documents in %.1f s: %.1f documents per second, scanner pauses included\n", n, s, n / s }'
echo "   files written:"
find "$lote" -type f ! -name '.*' | sort | while read -r f; do
  printf '     %-48s %9d bytes\n' "$f" "$(stat -c %s "$f")"
done

paso "For hosts (kesmo_trabajo)" \
     "A host program that creates the components by ProgID through the registry, cleans synthetic" \
     "cheques with them, stores, seals and exports, as an application linking the libraries would."
if ./herramientas/kesmo_trabajo salida > salida/componentes.txt 2>&1; then
  echo "   done; its report is in $arbol/salida/componentes.txt"
else
  echo "   FAILED; see $arbol/salida/componentes.txt"; fallos=$((fallos + 1))
fi
[ "$fallos" -eq 0 ] && echo && echo "== Main job done" || { echo; echo "== Main job done with $fallos failures"; exit 1; }
