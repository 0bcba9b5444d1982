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
//   Recorrido            the walk of a whole container, the one every
//                        subcommand makes: its documents, where its last
//                        whole record ends and its size; Dano() is empty for
//                        a whole container, else names the document and the
//                        offset where the file stops being whole records
//   Recorrer(f, ruta)    walks the container open in f (ruta: its file)
//                        under its shared lock: writers of other processes
//                        wait, so their documents are whole or not seen
//   DocumentosElegidos(contenedor, seleccion, dano, fuera)
//                        opens the container, walks it and gives the
//                        documents the selection text (comun.h's Seleccion)
//                        names; Fallo naming the file when it is not a
//                        container, or when it is damaged or cut short
//                        (unless `dano` is given: the reason is left there),
//                        or when a number is beyond its documents (unless
//                        `fuera` is given: the reason naming them is left
//                        there, "no document 4-5 (it holds 3)", and the
//                        others given)
//   FinDelUltimo(f, d)   where the last whole record ends: bytes after it are
//                        a cut or damaged record
//   LeerDatos(f, d)      the document's user data
//   GuardarDocumento(f, anverso, c1, reverso, c2, datos, calidad)
//                        appends one document to the container open for
//                        writing in f: the front with compression c1, the
//                        rear (when not null) with c2 (TipoModoCompresion),
//                        then the user data; returns its offset
//   EsSelloFuerte(valor), LadosFuerte(valor)   the same for a strong seal
//                        value (KSM_SelloFuerte.h)
//   ExportarDocumento(contenedor, d, base, formato)
//                        the document's files through the conversion library
//                        (initialised by the caller), named base_anverso.tif,
//                        ... as `kesmo exportar` names them (formato
//                        "separado", "tiff" or "jpeg"); returns the names
//                        written; Fallo with the library's reason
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

struct Recorrido {
    std::vector<Documento> documentos;
    int64_t fin = 0;     // end of the last whole record
    int64_t tamano = 0;  // of the file
    std::string Dano() const;
};
Recorrido Recorrer(KSM_Fichero& f, const std::string& ruta);

std::vector<Documento> DocumentosElegidos(const std::string& contenedor, const std::string& seleccion,
                                          std::string* dano = nullptr, std::string* fuera = nullptr);
int64_t FinDelUltimo(KSM_Fichero& f, const std::vector<Documento>& d);
KSM_Info LeerDatos(KSM_Fichero& f, const Documento& d);
long GuardarDocumento(KSM_Fichero& f, const KSM_Imagen& anverso, int compresion_anverso, const KSM_Imagen* reverso,
                      int compresion_reverso, const KSM_Info& datos, int calidad = 80);

std::vector<std::string> ExportarDocumento(const std::string& contenedor, const Documento& d, const std::string& base,
                                           const std::string& formato);
void ExigirColaEntera(const std::string& contenedor);

bool EsSello(const std::string& valor);
std::string Lados(const std::string& sello);
bool EsSelloFuerte(const std::string& valor);
std::string LadosFuerte(const std::string& sello);

}  // namespace kesmo
