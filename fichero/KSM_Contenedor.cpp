// KSM_Contenedor: container records, walks and user data (see KSM_Contenedor.h).
#include "KSM_Contenedor.h"

#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "KSM_CodecG4.h"
#include "KSM_DATO.h"
#include "KSM_Diario.h"
#include "KSM_FormatoComun.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"
#include "KSM_Jpeg.h"

namespace {

using namespace ksm_contenedor;

// Object name carried by every KSM_Excepcion raised in this file; the method name changes per
// call.
constexpr const char* kObjeto = "KSM_Fichero";
// Offsets are stored and returned as int32_t, so no block may start or end past this. Writes that
// would pass it are refused, and walks treat positions beyond it as the end.
constexpr int64_t kMaximoOffset = std::numeric_limits<int32_t>::max();
// Width, height and user-data length go into 16-bit header fields, so each must stay at or below
// 32767.
constexpr int kMaximo16 = std::numeric_limits<int16_t>::max();

// Never returns. Every error path here ends in this throw, tagged with the calling method and a
// detail text.
[[noreturn]] void Fallo(const char* metodo, const std::string& detalle) {
    throw KSM_Excepcion(kObjeto, metodo, detalle);
}

// Both compare only the mark bytes at p, so the caller must have read at least that many bytes.
inline bool EsDatos(const uint8_t* p) { return std::memcmp(p, kMarcaDatos, kLargoMarcaDatos) == 0; }
inline bool EsImagen(const uint8_t* p) { return std::memcmp(p, kMarcaRegistro, kLargoMarcaRegistro) == 0; }

// True when the n bytes at p could be the start of a block cut short.
bool EmpiezaComoBloque(const uint8_t* p, std::size_t n) {
    // Only min(n, mark length) bytes are compared, so any prefix of either mark matches; with n =
    // 0 both compares cover zero bytes and the result is true. Siguiente uses this to tell a block
    // cut short by the end of file from foreign bytes.
    return std::memcmp(p, kMarcaDatos, std::min(n, kLargoMarcaDatos)) == 0 ||
           std::memcmp(p, kMarcaRegistro, std::min(n, kLargoMarcaRegistro)) == 0;
}

// Fields of a record header.
struct Cabecera {
    uint32_t n_datos;
    int ancho, alto, ancho_corto, alto_corto, dpi;
    uint8_t codigo, rotacion, invertir, bits;
    bool espejo;

    // Decodes a raw header buffer. The type byte packs three values: the codec code under
    // kMascaraCodigo, the rotation shifted down by kDesplazaRotacion, and the mirror flag
    // kBitEspejo.
    explicit Cabecera(const uint8_t* c)
        : n_datos(Leer32(c + kCampoLongitud)),
          ancho(Leer16(c + kCampoAncho)),
          alto(Leer16(c + kCampoAlto)),
          ancho_corto(Leer16(c + kCampoAnchoCorto)),
          alto_corto(Leer16(c + kCampoAltoCorto)),
          dpi(Leer16(c + kCampoDpi)),
          codigo(c[kCampoTipo] & kMascaraCodigo),
          rotacion((c[kCampoTipo] >> kDesplazaRotacion) & kMascaraRotacion),
          invertir(c[kCampoInvertir]),
          bits(c[kCampoBits]),
          espejo((c[kCampoTipo] & kBitEspejo) != 0) {}
};

}  // namespace

// ------------------------------------------------------------------ basics

void KSM_Contenedor::Asociar(std::FILE* f, uint8_t modo) {
    // Resets the cached walk results, document flags and lock count, so nothing learned from a
    // previous file carries over to f.
    fichero_ = f;
    modo_ = modo;
    offsets.clear();
    inicia_documento.clear();
    ultimo_offset = 0;
    nuevo_documento = false;
    bloqueos_ = 0;
    protegido_ = false;
    nombre_.clear();
    creado_ = documento_ = fallido_ = false;
    // -1 means no uncommitted document preamble is pending. A verificado_ of 0 means no part of
    // the file has been checked yet.
    pendiente_ = -1;
    verificado_ = 0;
}

// Protected mode, with document locking and commit, is on only for a non-null file. nombre_ and
// creado_ let TerminarDocumento sync the folder of a newly created file.
void KSM_Contenedor::Asociar(std::FILE* f, uint8_t modo, const std::string& nombre, bool creado) {
    Asociar(f, modo);
    protegido_ = f != nullptr;
    nombre_ = nombre;
    creado_ = creado;
}

// Reads through the descriptor with pread, so the stdio stream's position and buffer are left
// alone. fin advances only past complete records: a user-data block moves pos but not fin, so a
// document preamble with no record after it leaves fin in front of it. If fstat fails, an empty
// Cola is returned.
ksm_contenedor::Cola ksm_contenedor::RecorrerCola(int fd, int64_t desde) {
    Cola c;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return c;
    c.tamano = int64_t(st.st_size);
    // A start past the end is clamped: desde 5000 with a 4000-byte file gives fin 4000, and the
    // loop never runs.
    c.fin = std::min(desde, c.tamano);
    // Loops over partial reads and retries on EINTR. It returns false on an error or on end of
    // file before n bytes.
    auto leer = [&](int64_t pos, uint8_t* d, std::size_t n) {
        std::size_t hecho = 0;
        while (hecho < n) {
            const ssize_t k = ::pread(fd, d + hecho, n - hecho, off_t(pos) + off_t(hecho));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            hecho += std::size_t(k);
        }
        return hecho == n;
    };
    int64_t pos = c.fin;
    while (pos < c.tamano) {
        uint8_t p[kCabecera];
        if (!leer(pos, p, kPreambulo)) break;
        if (EsDatos(p)) {
            // The length field counts kExtraLargoDatos plus the payload. For example,
            // GuardarImagenImg stores s + kExtraLargoDatos, so the jump is kPreambulo + s, the
            // same span it reserves.
            const int largo = Leer16(p + kCampoLargoDatos);
            // A smaller length would make the jump shorter than the preamble, so the scan stops
            // there.
            if (largo < kExtraLargoDatos) break;
            pos += kPreambulo - kExtraLargoDatos + largo;
            continue;  // a document is whole once a record follows
        }
        if (EsPendiente(p)) {
            c.pendiente = true;
            break;
        }
        if (!EsImagen(p) || !leer(pos, p, kCabecera)) break;
        // A record whose declared data run past the end of file is not counted, so fin stays at
        // its start.
        const int64_t fin = pos + kCabecera + int64_t(Leer32(p + kCampoLongitud));
        if (fin > c.tamano) break;
        pos = c.fin = fin;
    }
    return c;
}

// A preamble also counts as user data when it is the one this object wrote as pending at exactly
// pos (first mark byte zeroed). That lets this process reach its own uncommitted document.
bool KSM_Contenedor::EsDatosEn(const uint8_t* p, int64_t pos) const {
    return EsDatos(p) || (pendiente_ >= 0 && pos == pendiente_ && EsPendiente(p));
}

// Takes the exclusive lock for a document and checks, under it, that the
// file holds whole documents only.
void KSM_Contenedor::TomarDocumento(const char* metodo) {
    // Re-entrant while a document is open. documento_ marks that this object holds one document
    // lock.
    if (documento_) return;
    if (fichero_ == nullptr) Fallo(metodo, "Error en fseek");
    const int fd = fileno(fichero_);
    // Only the outermost holder calls flock. An enclosing Bloqueo already holds the lock, so the
    // count just grows.
    if (bloqueos_ == 0) {
        int r;
        do {
            r = ::flock(fd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        if (r != 0) Fallo(metodo, "No se puede bloquear el fichero");
    }
    ++bloqueos_;
    documento_ = true;
    fallido_ = false;
    // The flush makes fstat see everything this stream had buffered.
    if (std::fflush(fichero_) != 0) {
        SoltarDocumento();
        Fallo(metodo, "No se pudo grabar en el fichero");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SoltarDocumento();
        Fallo(metodo, "Error en fseek");
    }
    // If the size has not changed since the last check, nothing was appended, so the scan is
    // skipped.
    if (int64_t(st.st_size) == verificado_) return;
    // Only bytes added since the last checked size are scanned. If the file shrank below that
    // size, the scan starts from 0.
    Cola cola = RecorrerCola(fd, verificado_ <= int64_t(st.st_size) ? verificado_ : 0);
    if (!cola.Entera() && verificado_ != 0) cola = RecorrerCola(fd, 0);  // cut and grown again
    if (!cola.Entera()) {
        SoltarDocumento();
        Fallo(metodo, "Documento incompleto al final del contenedor en el offset " + std::to_string(cola.fin) +
                          ": kesmo reparar lo corta");
    }
    // The next document scans only what is appended after this size.
    verificado_ = cola.tamano;
}

void KSM_Contenedor::SoltarDocumento() {
    // Releases the lock only when the count drops to zero, so an enclosing Bloqueo keeps the file
    // locked.
    if (!documento_) return;
    documento_ = false;
    if (--bloqueos_ == 0 && fichero_ != nullptr) ::flock(fileno(fichero_), LOCK_UN);
}

// A write of the current document failed: the file is cut back to `corte`
// (where the document, or this record, began) and the document abandoned.
void KSM_Contenedor::Abandonar(int64_t corte) {
    fallido_ = true;
    // __fpurge drops the unwritten buffered bytes without writing them.
    __fpurge(fichero_);  // what could not be written must never reach the file later
    std::clearerr(fichero_);
    // With an uncommitted document pending, the whole document is dropped from its preamble on,
    // not just this record.
    if (pendiente_ >= 0) corte = pendiente_;
    // The file is never cut below the size last checked as whole. pendiente_ is cleared only after
    // the cut succeeds.
    if (corte >= verificado_ && ::ftruncate(fileno(fichero_), off_t(corte)) == 0) {
        pendiente_ = -1;
        KSM_Sincronizar(fileno(fichero_));
    }
}

void KSM_Contenedor::TerminarDocumento() {
    static const char* const kMetodo = "TerminarDocumento";
    if (!documento_) return;
    // Commit order: data flushed and synced first, then the zeroed first mark byte at pendiente_
    // is rewritten and synced again. Other readers therefore see the document only once its
    // records are on disk.
    if (pendiente_ >= 0 && !fallido_) {
        const int fd = fileno(fichero_);
        const uint8_t d = uint8_t(kMarcaDatos[0]);
        bool bien = std::fflush(fichero_) == 0 && KSM_Sincronizar(fd);
        if (bien) {
            ssize_t k;
            do k = ::pwrite(fd, &d, 1, off_t(pendiente_));
            while (k < 0 && errno == EINTR);
            bien = k == 1 && KSM_SincronizarCommit(fd) && std::fflush(fichero_) == 0;
        }
        // For a newly created file the folder is synced too, so the file's name is as durable as
        // its content.
        if (bien && creado_) bien = KSM_SincronizarCarpeta(nombre_);
        if (!bien) {
            fallido_ = true;
            SoltarDocumento();
            Fallo(kMetodo, "No se pudo grabar en el fichero");
        }
        creado_ = false;
        pendiente_ = -1;
        struct stat st {};
        // Advances the checked size so the next TomarDocumento skips the scan.
        if (::fstat(fd, &st) == 0) verificado_ = int64_t(st.st_size);
    } else if (!fallido_ && (std::fflush(fichero_) != 0 || !KSM_Sincronizar(fileno(fichero_)))) {
        SoltarDocumento();
        Fallo(kMetodo, "No se pudo grabar en el fichero");
    }
    // Every path that throws releases the document first, so the lock count stays balanced.
    SoltarDocumento();
}

// Taking the lock drops what the stream had buffered: another process may
// have changed those bytes while the lock was free.
KSM_Contenedor::Bloqueo::Bloqueo(KSM_Contenedor& c, bool exclusivo, const char* metodo) : c_(c) {
    // Shared or exclusive lock taken only by the outermost holder. Inside TomarDocumento's
    // exclusive lock it just counts.
    if (c_.bloqueos_ == 0) {
        if (c_.fichero_ == nullptr) Fallo(metodo, "Error en fseek");
        const int fd = fileno(c_.fichero_);
        int r;
        do {
            r = ::flock(fd, exclusivo ? LOCK_EX : LOCK_SH);
        } while (r != 0 && errno == EINTR);
        // If flock failed there is nothing to release; if only the flush failed, the lock just
        // taken is dropped before throwing.
        if (r != 0 || std::fflush(c_.fichero_) != 0) {
            if (r == 0) ::flock(fd, LOCK_UN);
            Fallo(metodo, "No se puede bloquear el fichero");
        }
    }
    ++c_.bloqueos_;
}

// Unlocks when the last holder goes, whether that is this guard or SoltarDocumento.
KSM_Contenedor::Bloqueo::~Bloqueo() {
    if (--c_.bloqueos_ == 0 && c_.fichero_ != nullptr) ::flock(fileno(c_.fichero_), LOCK_UN);
}

// Byte size of the user-data payload, with a negative size of either part counted as 0.
int32_t KSM_Contenedor::TamanoDatosUsuario() {
    const int sa = SizeOfCaremesa(), sr = SizeOfCaremere();
    return int32_t((sa > 0 ? sa : 0) + (sr > 0 ? sr : 0));
}

// A failed seek throws f.seek. A short read returns false and leaves the byte count in *leidos, so
// callers can tell a cut block from a missing one.
bool KSM_Contenedor::LeerEn(int64_t pos, void* destino, std::size_t n, const Fallos& f, std::size_t* leidos) {
    if (leidos) *leidos = 0;
    if (fichero_ == nullptr || pos < 0 || fseeko(fichero_, off_t(pos), SEEK_SET) != 0) Fallo(f.metodo, f.seek);
    const std::size_t k = std::fread(destino, 1, n, fichero_);
    if (leidos) *leidos = k;
    return k == n;
}

// Leaves the stream positioned at the end of file.
int64_t KSM_Contenedor::Tamano(const Fallos& f) {
    if (fichero_ == nullptr || fseeko(fichero_, 0, SEEK_END) != 0) Fallo(f.metodo, f.seek);
    const int64_t t = int64_t(ftello(fichero_));
    if (t < 0) Fallo(f.metodo, f.seek);
    return t;
}

// A header marked as a record at pos whose data lie wholly inside the file.
bool KSM_Contenedor::RegistroCompleto(int64_t pos, int64_t tamano, uint32_t* n_datos, const Fallos& f) {
    uint8_t c[kCabecera];
    if (!LeerEn(pos, c, kCabecera, f) || !EsImagen(c)) return false;
    const uint32_t n = Leer32(c + kCampoLongitud);
    if (n_datos) *n_datos = n;
    return pos + kCabecera + int64_t(n) <= tamano;
}

// Looks at the block at pos: a complete record (pos is left on it), the end
// of the file (nothing more, or a last block cut short), a user-data block
// when they are not skipped, or anything else. Skipped user-data blocks set
// *con_datos.
KSM_Contenedor::Tras KSM_Contenedor::Siguiente(int64_t& pos, int64_t tamano, bool saltar_datos, bool* con_datos,
                                                const Fallos& f) {
    if (con_datos) *con_datos = false;
    for (;;) {
        // Positions beyond int32 range cannot be returned as offsets, so they count as the end.
        if (pos > kMaximoOffset) return Tras::kFin;
        uint8_t p[kPreambulo];
        std::size_t k = 0;
        LeerEn(pos, p, kPreambulo, f, &k);
        // Example: if 3 bytes remain and they match the first 3 bytes of a mark, this is a cut
        // last block and gives kFin; other bytes give kOtro.
        if (k < std::size_t(kPreambulo)) return k == 0 || EmpiezaComoBloque(p, k) ? Tras::kFin : Tras::kOtro;
        if (EsDatosEn(p, pos)) {
            if (!saltar_datos) return Tras::kDatos;
            const int largo = Leer16(p + kCampoLargoDatos);
            if (largo < kExtraLargoDatos) return Tras::kDatosMalos;
            // Same jump as RecorrerCola: kPreambulo + payload bytes.
            pos += kPreambulo - kExtraLargoDatos + largo;
            if (con_datos) *con_datos = true;
            continue;
        }
        if (!EsImagen(p)) return Tras::kOtro;
        // A record whose data run past the end is a cut last block, so it gives kFin rather than
        // kOtro.
        return RegistroCompleto(pos, tamano, nullptr, f) ? Tras::kRegistro : Tras::kFin;
    }
}

// ----------------------------------------------------------------- writing

int32_t KSM_Contenedor::GuardarImagenImg(const KSM_Imagen& img, int compresion, int calidad) {
    static const char* const kMetodo = "GuardarImagenImg()";
    if (fichero_ == nullptr || (modo_ != kEscribir && modo_ != kAnadir))
        Fallo(kMetodo, "El fichero no es TIFF o no esta abierto para escribir o añadir");
    if (!img.TieneBitmap()) Fallo(kMetodo, "La imagen no tiene pixeles que guardar");

    // Any compression other than kCcitt4 or kJpeg is stored raw.
    const uint8_t codigo = compresion == kCcitt4 ? kCodigoG4 : compresion == kJpeg ? kCodigoJpeg : kCodigoCrudo;
    if (codigo == kCodigoG4 && img.BitsPorPixel() != 1)
        Fallo(kMetodo, "Una imagen en grises o en color no se puede grabar como CCITT4");
    const int alto = img.Alto();
    const std::size_t bpf = std::size_t(img.bytes_por_fila);
    // Group 4 codes whole row bytes, padding bits included. Rows of 126 bytes give a header width
    // of 1008, whatever Ancho() is.
    const int64_t ancho_cabecera = codigo == kCodigoG4 ? int64_t(bpf) * 8 : img.Ancho();
    if (ancho_cabecera > kMaximo16 || alto > kMaximo16 || ancho_cabecera < 0 || alto < 0)
        Fallo(kMetodo, "La imagen es demasiado grande para el fichero");

    std::vector<uint8_t> codificado;
    const uint8_t* datos = img.datos;
    uint64_t n_datos = uint64_t(alto) * bpf;
    if (codigo == kCodigoG4) {
        codificado = KSM_CodecG4::Codificar(img.datos, int(ancho_cabecera), alto, bpf);
    } else if (codigo == kCodigoJpeg) {
        codificado = KSM_JpegComprimir(img, calidad);
    }
    if (codigo != kCodigoCrudo) {
        datos = codificado.data();
        n_datos = codificado.size();
    }

    const int32_t s = TamanoDatosUsuario();
    // The payload plus kExtraLargoDatos must fit the 16-bit length field.
    if (nuevo_documento && s + kExtraLargoDatos > kMaximo16) Fallo(kMetodo, "Los datos de usuario no caben en su bloque");
    if (protegido_) {
        // After a failed write in a document, only a new document may start; further records of
        // the broken one are refused.
        if (fallido_ && !nuevo_documento) Fallo(kMetodo, "No se pudo grabar en el fichero");
        TomarDocumento(kMetodo);
    }
    if (fseeko(fichero_, 0, SEEK_END) != 0) Fallo(kMetodo, "Error en fseek");
    const int64_t inicio = int64_t(ftello(fichero_));
    if (inicio < 0) Fallo(kMetodo, "Error en fseek");
    // A new document puts its preamble and s bytes of user data in front of the record. bloque is
    // zero-filled, so those bytes stay 0 until EscribirDatosIMG fills them.
    const int64_t cabecera = inicio + (nuevo_documento ? kPreambulo + s : 0);
    // The record must end inside int32 offset range.
    if (cabecera + kCabecera + int64_t(n_datos) > kMaximoOffset)
        Fallo(kMetodo, "El fichero pasaria de 2 GB, lo mas que pueden direccionar sus offsets");

    std::vector<uint8_t> bloque(std::size_t(cabecera - inicio) + kCabecera, 0);
    uint8_t* c = bloque.data();
    if (nuevo_documento) {
        std::memcpy(c, kMarcaDatos, kLargoMarcaDatos);
        // With the first mark byte zero, other readers do not treat the preamble as user data
        // until TerminarDocumento rewrites it.
        if (protegido_) c[0] = 0;  // committed by TerminarDocumento
        Poner16(c + kCampoLargoDatos, s + kExtraLargoDatos);
        c += kPreambulo + s;
    }
    std::memcpy(c, kMarcaRegistro, kLargoMarcaRegistro);
    Poner32(c + kCampoLongitud, uint32_t(n_datos));
    // Only the low 16 bits of the block's start offset fit this field.
    Poner16(c + kCampoPosicionBaja, int(inicio & 0xFFFF));
    Poner16(c + kCampoAncho, int(ancho_cabecera));
    Poner16(c + kCampoAlto, alto);
    Poner16(c + kCampoAnchoCorto, img.ancho_corto);
    Poner16(c + kCampoAltoCorto, img.alto_corto);
    Poner16(c + kCampoDpi, img.DPI());
    c[kCampoTipo] = codigo;
    c[kCampoBits] = codigo == kCodigoJpeg ? kBitsJpeg : 0;
    c[kCampoOrdenBits] = kMsbPrimero;

    // Recorded before writing, so a failure in any write below makes Abandonar cut the whole
    // document.
    if (protegido_ && nuevo_documento) {
        pendiente_ = inicio;
        fallido_ = false;
    }
    if (std::fwrite(bloque.data(), 1, bloque.size(), fichero_) != bloque.size() ||
        (n_datos > 0 && std::fwrite(datos, 1, std::size_t(n_datos), fichero_) != n_datos) ||
        std::fflush(fichero_) != 0) {
        if (protegido_) {
            nuevo_documento = false;
            // Cuts back to this block, or to the pending preamble if one exists.
            Abandonar(inicio);
        }
        Fallo(kMetodo, "No se pudo grabar en el fichero");
    }
    nuevo_documento = false;
    // The returned offset is the record header, not the preamble. CalculaOffsetsIMG steps back
    // TamanoDatosUsuario() bytes from it to reach the user data.
    ultimo_offset = int32_t(cabecera);
    return ultimo_offset;
}

// ----------------------------------------------------------------- reading

std::unique_ptr<KSM_Imagen> KSM_Contenedor::LeerFicheroIMG(int32_t offset, bool gris, uint8_t& compresion_leida) {
    static const char* const kMetodo = "LeerFicheroIMG";
    static const char* const kMetodoVorn = "LeerFicheroVorn";
    if (fichero_ == nullptr || offset < 0 || fseeko(fichero_, offset, SEEK_SET) != 0)
        Fallo(kMetodo, "No se puede hacer fseek");
    uint8_t c[kCabecera];
    if (std::fread(c, 1, kCabecera, fichero_) != std::size_t(kCabecera) || !EsImagen(c))
        Fallo(kMetodo, "Error en offset de la imagen");
    const Cabecera h(c);
    compresion_leida = h.codigo;

    if (h.codigo != kCodigoCrudo && h.codigo != kCodigoG4 && h.codigo != kCodigoJpeg)
        Fallo(kMetodoVorn, "Modo de compactacion desconocido");
    // A JPEG record is refused for a 1-bit read unless its bits field is 8.
    if (h.codigo == kCodigoJpeg && !gris && h.bits != 8) Fallo(kMetodoVorn, "Jpeg debe estar en grises");
    if (h.codigo != kCodigoJpeg && (h.ancho < 0 || h.alto < 0)) Fallo(kMetodo, "Cabecera de imagen corrupta");
    const int bits = gris ? 8 : 1;
    // Raw data must be exactly alto rows at the row size for the requested depth. It is copied
    // as-is, with no codec to check it.
    if (h.codigo == kCodigoCrudo &&
        uint64_t(h.n_datos) != uint64_t(h.alto) * uint64_t(KSM_Bitmap::CalcularBytesPorFila(h.ancho, bits)))
        Fallo(kMetodo, "La longitud de los datos no corresponde a la imagen");
    // Every coded line takes at least one bit.
    if (h.codigo == kCodigoG4 && uint64_t(h.alto) > uint64_t(h.n_datos) * 8) Fallo(kMetodo, "Datos CCITT4 incompletos");
    std::vector<uint8_t> datos;
    // The data are checked against the file size before the buffer is allocated.
    LeerDatos(offset, h.n_datos, datos, {kMetodo, "No se puede hacer fseek"});

    std::unique_ptr<KSM_Imagen> img;
    if (h.codigo == kCodigoJpeg) {
        img = KSM_JpegDescomprimir(datos.data(), datos.size());
        img->PonerDPI(h.dpi);
        img->PonerDPIX(h.dpi);
        img->PonerDPIY(h.dpi);
    } else {
        int ancho = h.ancho, alto = h.alto;
        // Only Group 4 records apply rotation. Rotations 1 and 3 swap the output width and height;
        // raw records keep the header size.
        if (h.codigo == kCodigoG4) KSM_CodecG4::TamanoSalida(h.ancho, h.alto, h.rotacion, ancho, alto);
        ksm_formato::ComprobarPixeles(ancho, alto, "LeerFicheroIMG");
        ksm_formato::ComprobarTamano(ancho, alto, gris ? 8 : 1, "LeerFicheroIMG");
        if (gris)
            img = std::make_unique<KSM_ImagenGris>(ancho, alto, h.dpi, 0);
        else
            img = std::make_unique<KSM_Imagen>(ancho, alto, 0, h.dpi, 0);
        const std::size_t bpf = std::size_t(img->bytes_por_fila);
        if (h.codigo == kCodigoCrudo) {
            if (!datos.empty()) std::memcpy(img->datos, datos.data(), datos.size());
        } else {
            try {
                if (gris)
                    KSM_CodecG4::DecodificarGris(datos.data(), datos.size(), h.ancho, h.alto, img->datos, bpf,
                                                 h.rotacion, h.espejo);
                else
                    KSM_CodecG4::Decodificar(datos.data(), datos.size(), h.ancho, h.alto, img->datos, bpf,
                                             h.rotacion, h.espejo);
            } catch (const KSM_Excepcion& e) {
                // Codec errors are rethrown under this object and method, keeping the codec's
                // detail text.
                Fallo(kMetodo, e.detalles);
            }
        }
    }
    img->ancho_corto = int16_t(h.ancho_corto);
    img->alto_corto = int16_t(h.alto_corto);
    img->longitud_datos = h.n_datos;
    // Inversion is applied after decoding, to the finished raster.
    if (h.invertir) img->Invertir();
    return img;
}

// The n data bytes of the record at offset, checked to lie inside the file
// before anything is allocated.
void KSM_Contenedor::LeerDatos(int64_t offset, uint32_t n, std::vector<uint8_t>& datos, const Fallos& f) {
    // A damaged header claiming a huge length fails here, against the real file size, instead of
    // in resize.
    if (offset + kCabecera + int64_t(n) > Tamano(f)) Fallo(f.metodo, "La imagen esta incompleta en el fichero");
    try {
        datos.resize(n);
    } catch (const std::bad_alloc&) {
        Fallo(f.metodo, "No se puede reservar memoria");
    }
    if (!LeerEn(offset + kCabecera, datos.data(), datos.size(), f))
        Fallo(f.metodo, "La imagen esta incompleta en el fichero");
}

void KSM_Contenedor::LeerDatosIMG(int32_t offset, std::vector<uint8_t>& datos) {
    static const char* const kMetodo = "LeerDatosIMG";
    const Fallos fallos{kMetodo, "No se puede hacer fseek"};
    uint8_t c[kCabecera];
    if (!LeerEn(offset, c, kCabecera, fallos) || !EsImagen(c)) Fallo(kMetodo, "Error en offset de la imagen");
    // Same checks as LeerFicheroIMG, but returns the stored bytes without decoding.
    LeerDatos(offset, Leer32(c + kCampoLongitud), datos, fallos);
}

// ------------------------------------------------------------------- walks

int32_t KSM_Contenedor::DameOffset(int32_t n) {
    static const char* const kMetodo = "DameOffset()";
    if (fichero_ == nullptr) Fallo(kMetodo, "Tipo de imagen desconocido o fichero no abierto");
    // Offsets found so far are cached in order, so repeated or smaller n cost no file reads.
    if (n < 0) return -1;
    if (std::size_t(n) < offsets.size()) return offsets[std::size_t(n)];

    const int64_t tamano = Tamano({kMetodo, "No se puede colocar en una posicion del fichero"});
    const Fallos fallos{kMetodo, "Error imagen corrupta (seek)"};
    int64_t pos = 0;
    // The walk resumes after the last cached record. If that record is no longer complete (the
    // file was cut), -1 is returned.
    if (!offsets.empty()) {
        uint32_t n_datos = 0;
        if (!RegistroCompleto(offsets.back(), tamano, &n_datos, fallos)) return -1;
        pos = int64_t(offsets.back()) + kCabecera + n_datos;
    }
    for (std::size_t i = offsets.size();; ++i) {
        bool con_datos = false;
        // With user data skipped, only kRegistro continues. A bad length throws; end of file or
        // foreign bytes give -1.
        switch (Siguiente(pos, tamano, true, &con_datos, fallos)) {
            case Tras::kRegistro: break;
            case Tras::kDatosMalos: Fallo(kMetodo, "Error imagen corrupta (loncab mal)");
            default: return -1;
        }
        offsets.push_back(int32_t(pos));
        // 1 when a user-data block came before this record, that is, when the record starts a
        // document. DamePosItem and DameOffsetItem count documents by summing these.
        inicia_documento.push_back(con_datos ? 1 : 0);
        if (i == std::size_t(n)) return int32_t(pos);
        uint32_t n_datos = 0;
        // Siguiente has already confirmed this record is complete, so only its length is needed
        // here.
        RegistroCompleto(pos, tamano, &n_datos, fallos);
        pos += kCabecera + int64_t(n_datos);
    }
}

int32_t KSM_Contenedor::OffsetSiguienteImagen(int32_t offset) {
    static const char* const kMetodo = "OffsetSiguienteImagen()";
    if (fichero_ == nullptr) Fallo(kMetodo, "Tipo de fichero no es tiff ni img.");
    uint8_t c[kCabecera];
    if (!LeerEn(offset, c, kCabecera, {kMetodo, "No se puede hacer fseek a los datos de usuario."}) || !EsImagen(c))
        Fallo(kMetodo, "Error en offset de la imagen. No encuentro KESMO_CABEZA");
    const Fallos fallos{kMetodo, "Error En fseek al pasar a siguiente documento."};
    int64_t pos = int64_t(offset) + kCabecera + Leer32(c + kCampoLongitud);
    // Unlike DameOffset, foreign bytes after the record throw here instead of giving -1.
    switch (Siguiente(pos, Tamano(fallos), true, nullptr, fallos)) {
        case Tras::kRegistro: return int32_t(pos);
        case Tras::kDatosMalos: Fallo(kMetodo, "Error En fseek al pasar a siguiente documento.");
        case Tras::kOtro: Fallo(kMetodo, "Imagen corrupta. Tras la imagen no encuentro otra.");
        default: return -1;
    }
}

int32_t KSM_Contenedor::DamePosItem(int32_t offset) {
    static const char* const kMetodo = "DamePosItem()";
    // Counts document starts up to and including the record at offset. Example: records 0 and 2
    // start documents; the offset of record 1 gives 1, and the offset of record 2 gives 2.
    int32_t documentos = 0;
    for (int32_t i = 0;; ++i) {
        const int32_t o = DameOffset(i);
        if (o < 0) Fallo(kMetodo, "el offset proporcionado no se corresponde a ninguna imagen");
        documentos += inicia_documento[std::size_t(i)];
        if (o == offset) return documentos;
        // Offsets come in increasing order, so passing offset means it names no record.
        if (o > offset) Fallo(kMetodo, "el offset proporcionado no se corresponde a ninguna imagen");
    }
}

int32_t KSM_Contenedor::DameOffsetItem(int32_t d, int32_t v) {
    static const char* const kMetodo = "DameOffsetItem";
    static const char* const kNoExiste = "no existe la imagen para el item indicado";
    // d = -1 names the images written before any document began.
    if (d < -1 || v < 0) Fallo(kMetodo, kNoExiste);
    int64_t documentos = 0;
    int32_t i = 0;
    // Stops at the record where document d + 1 (counted from 1) begins. For d = -1 it stops at
    // record 0 only if that record starts no document. A non-negative DameOffset(i) guarantees
    // inicia_documento has entry i.
    for (;; ++i) {
        if (DameOffset(i) < 0) Fallo(kMetodo, kNoExiste);
        documentos += inicia_documento[std::size_t(i)];
        if (documentos == int64_t(d) + 1) break;
    }
    // The v records after the document's first one must exist and must not start a new document.
    for (int32_t k = 1; k <= v; ++k) {
        if (DameOffset(i + k) < 0 || inicia_documento[std::size_t(i + k)]) Fallo(kMetodo, kNoExiste);
    }
    return offsets[std::size_t(i + v)];
}

void KSM_Contenedor::CalculaOffsetsIMG(int32_t offset, int32_t& anverso, int32_t& reverso, int32_t& datos_usuario) {
    // User data sit directly before the record header, TamanoDatosUsuario() bytes long.
    const int64_t u = int64_t(offset) - TamanoDatosUsuario();
    if (u < 0) Fallo("CalculaOffsetsIMG", "Error offset negativo. No encuntro Datos Usuario.");
    const Fallos fallos{"CalculaOffsetsIMG", "No se puede hacer fseek a los datos de usuario."};
    uint8_t c[kCabecera];
    if (!LeerEn(offset, c, kCabecera, fallos) || !EsImagen(c))
        Fallo("LeerFicheroIMG", "Error en offset de la imagen. No encuentro KESMO_CABEZA del anverso");
    int64_t pos = int64_t(offset) + kCabecera + Leer32(c + kCampoLongitud);
    int32_t atras = -1;
    // User data are not skipped: a user-data block next means the next document, so there is no
    // reverse side and reverso stays -1.
    switch (Siguiente(pos, Tamano(fallos), false, nullptr, fallos)) {
        case Tras::kRegistro: atras = int32_t(pos); break;
        case Tras::kOtro:
            Fallo("LeerFicheroIMG", "Imagen corrupta. Tras anverso no encuentro anverso ni reverso.");
        default: break;  // end of file, or the next document
    }
    anverso = offset;
    reverso = atras;
    datos_usuario = int32_t(u);
}

// --------------------------------------------------------------- user data

// The data offset must follow a user-data preamble whose length is the
// current data size: anything else would read or overwrite image data.
void KSM_Contenedor::ComprobarDatosUsuario(int32_t datos_usuario, const char* metodo) {
    uint8_t p[kPreambulo];
    // The preamble must fit before the data offset. It may be this object's own pending preamble,
    // through EsDatosEn.
    if (fichero_ == nullptr || datos_usuario < kPreambulo) Fallo(metodo, "Error en fseek");
    if (!LeerEn(int64_t(datos_usuario) - kPreambulo, p, kPreambulo, {metodo, "Error en fseek"}) ||
        !EsDatosEn(p, int64_t(datos_usuario) - kPreambulo) ||
        Leer16(p + kCampoLargoDatos) != TamanoDatosUsuario() + kExtraLargoDatos)
        Fallo(metodo, "No hay datos de usuario en el offset indicado");
}

void KSM_Contenedor::EscribirDatosIMG(const KSM_Info& info, int32_t datos_usuario) {
    static const char* const kMetodo = "EscribirDatosIMG";
    // An exclusive lock covers both the check and the write, so the block cannot change in
    // between.
    const Bloqueo bloqueo(*this, true, kMetodo);
    ComprobarDatosUsuario(datos_usuario, kMetodo);
    std::vector<uint8_t> caremesa, caremere;
    try {
        KSM_InfoARegistros(info, caremesa, caremere);
    } catch (const std::bad_alloc&) {
        Fallo(kMetodo, "Error en la revserva de memoria");
    }
    // For a committed document, both parts are joined in the order CargarDatosIMG reads them and
    // written as one unit through KSM_EscribirConDiario.
    if (protegido_ && int64_t(datos_usuario) - kPreambulo != pendiente_) {
        // A committed document: old block or new one, whatever happens.
        caremesa.insert(caremesa.end(), caremere.begin(), caremere.end());
        if (std::fflush(fichero_) != 0 ||
            !KSM_EscribirConDiario(nombre_, fileno(fichero_), datos_usuario, caremesa.data(), caremesa.size()))
            Fallo(kMetodo, "Error en fwrite");
        std::fflush(fichero_);  // what the stream had read of the block is stale
        return;
    }
    // A document still pending is invisible to others, so a plain in-place write is enough. On
    // failure the document is abandoned.
    if (fseeko(fichero_, datos_usuario, SEEK_SET) != 0) Fallo(kMetodo, "Error en fseek");
    if ((!caremesa.empty() && std::fwrite(caremesa.data(), 1, caremesa.size(), fichero_) != caremesa.size()) ||
        (!caremere.empty() && std::fwrite(caremere.data(), 1, caremere.size(), fichero_) != caremere.size()) ||
        std::fflush(fichero_) != 0) {
        // With -1, Abandonar cuts only at a pending preamble.
        if (protegido_) Abandonar(-1);
        Fallo(kMetodo, "Error en fwrite");
    }
}

void KSM_Contenedor::CargarDatosIMG(KSM_Info& info, int32_t datos_usuario) {
    static const char* const kMetodo = "CargarDatosIMG";
    // Buffers are sized and allocated before the lock is taken.
    const int sa = SizeOfCaremesa(), sr = SizeOfCaremere();
    std::vector<uint8_t> caremesa, caremere;
    try {
        caremesa.resize(sa > 0 ? std::size_t(sa) : 0);
        caremere.resize(sr > 0 ? std::size_t(sr) : 0);
    } catch (const std::bad_alloc&) {
        Fallo(kMetodo, "Error en la revserva de memoria");
    }
    const Bloqueo bloqueo(*this, false, kMetodo);
    ComprobarDatosUsuario(datos_usuario, kMetodo);
    if (fseeko(fichero_, datos_usuario, SEEK_SET) != 0) Fallo(kMetodo, "Error en fseek");
    // Both parts are read back to back from the data offset. An empty part is passed on as
    // nullptr.
    if ((!caremesa.empty() && std::fread(caremesa.data(), 1, caremesa.size(), fichero_) != caremesa.size()) ||
        (!caremere.empty() && std::fread(caremere.data(), 1, caremere.size(), fichero_) != caremere.size()))
        Fallo(kMetodo, "Error en fread");
    KSM_InfoDeRegistros(info, caremesa.empty() ? nullptr : caremesa.data(),
                        caremere.empty() ? nullptr : caremere.data());
}

void KSM_Contenedor::LeerEstable(const std::function<void()>& leer) {
    // Runs leer under one shared lock. Locks taken inside leer only raise the count, so the reads
    // see one stable file.
    const Bloqueo bloqueo(*this, false, "LeerEstable");
    leer();
}

void KSM_Contenedor::ActualizarDatosIMG(int32_t datos_usuario, const std::function<void(KSM_Info&)>& cambiar) {
    // The exclusive lock spans the whole read, change and write. The inner guards of
    // CargarDatosIMG and EscribirDatosIMG only count, so no other process can write in between.
    const Bloqueo bloqueo(*this, true, "ActualizarDatosIMG");
    KSM_Info info;
    CargarDatosIMG(info, datos_usuario);
    cambiar(info);
    EscribirDatosIMG(info, datos_usuario);
}
