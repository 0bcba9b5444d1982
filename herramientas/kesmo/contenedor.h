// contenedor.h: a container's documents for the subcommands, over the file
// class (KSM_Fichero).
//
// Offers:
//   Documento            one document: its number (from 1), the offset of
//                        its first image record (the name the signing and
//                        conversion libraries use) and of every image
//   Documentos(f)        the documents of the container open in f, in file
//                        order (images stored before any document are left
//                        out); raises KSM_Excepcion on a damaged walk
//   DocumentosElegidos(contenedor, seleccion)
//                        opens the container and gives the documents the
//                        selection text (comun.h's Seleccion) names; Fallo
//                        naming the file when it is not a container
//   FinDelUltimo(f, d)   where the last whole record ends: bytes after it are
//                        a cut or damaged record
//   LeerDatos(f, d)      the document's user data
//   GuardarDocumento(f, anverso, c1, reverso, c2, datos, calidad)
//                        appends one document to the container open for
//                        writing in f: the front with compression c1, the
//                        rear (when not null) with c2 (TipoModoCompresion),
//                        then the user data; returns its offset
//   ExigirColaEntera(ruta)  Fallo naming the container, the offset and the
//                        cure (kesmo reparar) when an existing container
//                        does not end with whole documents
//   Sello                a seal value of the user data (0x1B, two side
//                        lengths, two 28-byte firmas): EsSello(valor),
//                        Lados(valor) "front/rear", "front" or "rear"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KSM_Fichero.h"
#include "KSM_Info.h"

namespace kesmo {

struct Documento {
    long numero = 0;
    long offset = 0;
    std::vector<long> imagenes;
};

std::vector<Documento> Documentos(KSM_Fichero& f);
std::vector<Documento> DocumentosElegidos(const std::string& contenedor, const std::string& seleccion);
int64_t FinDelUltimo(KSM_Fichero& f, const std::vector<Documento>& d);
KSM_Info LeerDatos(KSM_Fichero& f, const Documento& d);
long GuardarDocumento(KSM_Fichero& f, const KSM_Imagen& anverso, int compresion_anverso, const KSM_Imagen* reverso,
                      int compresion_reverso, const KSM_Info& datos, int calidad = 80);

void ExigirColaEntera(const std::string& contenedor);

bool EsSello(const std::string& valor);
std::string Lados(const std::string& sello);

}  // namespace kesmo
