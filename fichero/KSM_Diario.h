// KSM_Diario: what keeps a container's bytes on disk and its in-place
// rewrites whole, for the file class and the conversion library.
//
// Offers:
//   KSM_Durable()             false when KESMO_DURABLE=0 is in the
//                             environment (benchmarks): nothing is synced
//   KSM_Sincronizar(fd)       fdatasync of a file (true when durability is off)
//   KSM_SincronizarCarpeta(r) fsync of the folder holding the file r
//   KSM_Grupo()               the group sync KESMO_GRUPO asks for ("N" or
//                             "N,T": every N documents or T milliseconds);
//                             {0, 0} when unset or not of that form
//   KSM_SincronizarCommit(fd) the sync after a document's commit byte: left
//                             to the caller (true, nothing done) under
//                             KESMO_GRUPO, whose group sync makes the commit
//                             bytes durable before it reports them; the sync
//                             before the commit byte is never skipped, so a
//                             commit byte never reaches the disk before its
//                             document
//   KSM_NombreDiario(r)       the journal beside container r: r + ".diario"
//   KSM_EscribirConDiario(r, fd, offset, bytes, n)
//                             rewrites n bytes of container r (open as fd,
//                             under its exclusive lock) at offset so that an
//                             interruption at any write leaves the old bytes
//                             or the new ones: the journal (the offset, the
//                             bytes, a checksum) is written and synced, then
//                             the bytes in place and synced, then the journal
//                             removed; false (errno set) when a write failed
//   KSM_RecuperarDiario(r)    at the opening of container r: a journal left
//                             by an interrupted rewrite is completed (when
//                             whole) or dropped (when cut short, the rewrite
//                             never began), under the exclusive lock
//   KSM_RegularOAusente(r)    r names a regular file or nothing (no FIFO, no
//                             device, no folder)
//
// Journal bytes: "KESMO_DIARIO" (12), offset (8, little-endian), length n
// (4), the n bytes, then a 32-bit FNV-1a checksum of all that precedes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool KSM_Durable();
bool KSM_Sincronizar(int fd);
bool KSM_SincronizarCarpeta(const std::string& ruta);
struct KSM_GrupoSync {
    int documentos = 0;
    int milisegundos = 0;
};
KSM_GrupoSync KSM_Grupo();
bool KSM_SincronizarCommit(int fd);
std::string KSM_NombreDiario(const std::string& contenedor);
bool KSM_EscribirConDiario(const std::string& contenedor, int fd, int64_t offset, const uint8_t* bytes,
                           std::size_t n);
void KSM_RecuperarDiario(const std::string& contenedor);
bool KSM_RegularOAusente(const std::string& ruta);
