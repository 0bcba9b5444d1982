// KSM_Contenedor: the container file format (TipoFormato f_vorn) over an
// open stream: its blocks, records and walks, used by the file class.
//
// A container is a plain sequence of blocks: user-data blocks ("DATOS_USUARIO"
// preamble of 22 bytes + the document's data) and image records ("KESMO_CABEZA"
// header of 66 bytes + N data bytes). A document is a user-data block and the
// records after it; an image is addressed by the file offset of its header.
// Integers are little-endian, 16-bit fields signed; bytes not named are 0.
//
// User-data block (namespace ksm_contenedor: kMarcaDatos, kPreambulo, ...):
//
//   offset  size   content
//   0       13     "DATOS_USUARIO"            kMarcaDatos
//   13      1      0 (the marker's terminator)
//   18      2      L = data bytes + 2         kCampoLargoDatos
//   22      L - 2  data: Caremesa then Caremere records (KSM_DATO.h)
//
//   The block takes 20 + L bytes (kPreambulo - kExtraLargoDatos + L). Every
//   block of a file holds TamanoDatosUsuario() data bytes, so a document's
//   data end exactly at its first record.
//
// Image record (kCabecera = 66 header bytes, then N data bytes):
//
//   offset  size   content
//   0       12     "KESMO_CABEZA", no terminator   kMarcaRegistro
//   12      1      0 (a file starting with a record starts "KESMO_CABEZA\0")
//   32      4      N, data bytes after the header  kCampoLongitud
//   38      4      position field; this class writes 0 in 38-39 and in
//                  40-41 the low 16 bits of the file position where the
//                  writing began (before its user-data block); no reader
//                  uses it                         kCampoPosicion, kCampoPosicionBaja
//   44      2      width in pixels (Group 4: bytes per row x 8)   kCampoAncho
//   46      2      height in pixels                kCampoAlto
//   52      2      ancho_corto                     kCampoAnchoCorto
//   54      2      alto_corto                      kCampoAltoCorto
//   56      2      dots per inch                   kCampoDpi
//   58      1      type: bits 0-4 compression code, bits 5-6 rotation
//                  (0, 90, 180, 270 degrees), bit 7 mirror   kCampoTipo
//   59      1      invert flag: nonzero inverts the image read   kCampoInvertir
//   60      1      bits per sample: 8 for JPEG, else 0   kCampoBits
//   65      1      fill order: 1 = most significant bit first   kCampoOrdenBits
//
//   Compression codes: 0 uncompressed rows (as the pixel buffer holds them,
//   1 or 8 bits deep by how the file is read), 1 CCITT Group 4, 7 JPEG (a
//   complete JFIF stream); other codes are refused when read. The next block
//   starts at offset + 66 + N.
//
// Format detection takes a file starting with the 14 bytes "DATOS_USUARIO\0"
// or the 13 bytes "KESMO_CABEZA\0" for a container (kDetectaDatos,
// kDetectaRegistro), and one starting with a document still being written
// (below).
//
// Whole or absent: a writer opened through the file class (Asociar with a
// name) writes a new document's user-data marker with its first byte 0
// ("\0ATOS_USUARIO", EsPendiente) and writes the "D" last, once the
// document's records and user data are on disk (TerminarDocumento, the next
// EmpezarDocumento, or closing). Until then every other reader's walk ends
// before the document, and a crash leaves a tail that RecorrerCola reports.
// Such a writer holds the exclusive lock (flock on the container) from its
// document's first record to that commit, and checks the tail under it
// before its first record: a tail that is not whole documents is refused
// ("Documento incompleto al final del contenedor en el offset N: kesmo
// reparar lo corta"). Its user-data rewrites of committed documents go
// through the journal of KSM_Diario. A write that fails cuts the file back
// to where the document began and abandons it: further records of that
// document are refused until another document begins.
//
// KSM_Fichero holds one KSM_Contenedor for its open container and calls:
//   Asociar(f, modo)        when a container is opened (clears the cache and
//                           the last written offset) — Asociar(nullptr, 255) on close
//   EmpezarDocumento()      sets nuevo_documento
//   GuardarImagenImg        appends one record (user-data block first when
//                           nuevo_documento is set); returns its header offset
//   LeerFicheroIMG          new image from the record at an offset
//   DameOffset, OffsetSiguienteImagen, DamePosItem, DameOffsetItem,
//   CalculaOffsetsIMG       the walks (DameOffset, DamePosItem and
//                           DameOffsetItem fill the offset cache)
//   EscribirDatosIMG, CargarDatosIMG   a document's user data through KSM_DATO
//   ActualizarDatosIMG      read-modify-write of a document's user data
//   ComprobarDatosUsuario   the data of a user-data block of the current
//                           size start at an offset (so the offset plus that
//                           size is a document's first image)
//   LeerDatosIMG            the raw data bytes of a record
//   TamanoDatosUsuario()    data size of every user-data block (the offset of
//                           a document's data is its first image offset minus this)
// and reads the public state (offsets, inicia_documento, ultimo_offset,
// nuevo_documento). ObtenerCompresion's value comes out of LeerFicheroIMG.
// Records are appended by seeking to the end and user data are rewritten in
// place, so the stream must not be in append mode: a_anadir opens "r+b"
// ("w+b" when the file is missing), a_escribir "w+b" or "wb", a_leer "rb",
// a_leer_anadir "r+b".
//
// Every failure raises KSM_Excepcion with object "KSM_Fichero" and the
// method text and message the format defines; the stream's position is then
// undefined. Beyond the format's messages:
//   - records are written whole or not at all in memory terms: sizes that do
//     not fit the header's 16-bit fields, or a record that would end past
//     2^31 - 1 (offsets are 32-bit), are refused before anything is written;
//   - a record whose data length does not match its image, a header with
//     negative sizes, damaged Group 4 data or a record cut short raise
//     instead of reading past any buffer;
//   - the walks stop (-1) at a record that is cut short or not marked as a
//     record, so a file cut anywhere inside its last record still walks to
//     all the records before the cut; several user-data blocks in a row (a
//     document without images) are skipped as one;
//   - user data is read and written only where a user-data block of the
//     expected size precedes the given data offset;
//   - user data is read under a shared and written under an exclusive
//     advisory lock on the whole file (flock), so other processes and other
//     open streams see a document's user data either before or after a
//     write, and ActualizarDatosIMG holds the exclusive lock from its read
//     to its write: concurrent read-modify-write cycles never lose each
//     other's changes. A lock that cannot be taken raises ("No se puede
//     bloquear el fichero"); nothing is read or written then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "KSM_Imagen.h"

class KSM_Info;

// The container's bytes (see the tables above), for every reader and writer.
namespace ksm_contenedor {

// User-data block preamble.
inline constexpr char kMarcaDatos[] = "DATOS_USUARIO";
inline constexpr std::size_t kLargoMarcaDatos = 13;
inline constexpr int kPreambulo = 22;
inline constexpr int kCampoLargoDatos = 18;  // L = data bytes + kExtraLargoDatos
inline constexpr int kExtraLargoDatos = 2;

// Image record header.
inline constexpr char kMarcaRegistro[] = "KESMO_CABEZA";
inline constexpr std::size_t kLargoMarcaRegistro = 12;
inline constexpr int kCabecera = 66;

// The width of a side before its rows were padded: a Group 4 record stores
// whole 32-bit words a row and the real width in ancho_corto, taken when it
// is consistent with the stored width (above 0, at most it and less than one
// word short of it); otherwise the stored width.
inline constexpr int AnchoReal(int ancho, int ancho_corto) {
    return ancho_corto > 0 && ancho_corto <= ancho && ancho_corto > ancho - 32 ? ancho_corto : ancho;
}
inline constexpr int kCampoLongitud = 32;      // 32 bits
inline constexpr int kCampoPosicion = 38;      // 32 bits
inline constexpr int kCampoPosicionBaja = 40;  // 16 bits, as this class writes it
inline constexpr int kCampoAncho = 44;
inline constexpr int kCampoAlto = 46;
inline constexpr int kCampoAnchoCorto = 52;
inline constexpr int kCampoAltoCorto = 54;
inline constexpr int kCampoDpi = 56;
inline constexpr int kCampoTipo = 58;
inline constexpr int kCampoInvertir = 59;
inline constexpr int kCampoBits = 60;
inline constexpr int kCampoOrdenBits = 65;

// Type byte.
inline constexpr uint8_t kMascaraCodigo = 0x1F;
inline constexpr int kDesplazaRotacion = 5;
inline constexpr uint8_t kMascaraRotacion = 3;  // after the shift
inline constexpr uint8_t kBitEspejo = 0x80;
// Compression codes this class writes and reads.
inline constexpr uint8_t kCodigoCrudo = 0, kCodigoG4 = 1, kCodigoJpeg = 7;
inline constexpr uint8_t kBitsJpeg = 8;         // bits per sample of JPEG records
inline constexpr uint8_t kMsbPrimero = 1;       // fill order

// Leading bytes format detection compares (markers with their terminator).
inline constexpr std::size_t kDetectaDatos = kLargoMarcaDatos + 1;
inline constexpr std::size_t kDetectaRegistro = kLargoMarcaRegistro + 1;

// The user-data marker of a document not yet committed: "\0ATOS_USUARIO\0".
inline bool EsPendiente(const uint8_t* p) {
    return p[0] == 0 && std::memcmp(p + 1, kMarcaDatos + 1, kLargoMarcaDatos - 1) == 0 && p[kLargoMarcaDatos] == 0;
}

// What follows `desde` (the end of a whole document, or 0) in the file open
// as fd: `fin` is the end of the last whole record after which the file
// holds only whole records and documents (fin == tamano: the tail is
// whole); `pendiente` when the walk stopped at an uncommitted document.
struct Cola {
    int64_t fin = 0;
    int64_t tamano = 0;
    bool pendiente = false;
    bool Entera() const { return fin == tamano; }
};
Cola RecorrerCola(int fd, int64_t desde = 0);

// Little-endian fields.
inline int16_t Leer16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
inline uint32_t Leer32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Poner16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Poner32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace ksm_contenedor

class KSM_Contenedor {
public:
    // Open modes (TipoApertura) and compressions (TipoModoCompresion).
    static constexpr uint8_t kLeerAnadir = 0, kLeer = 1, kEscribir = 2, kAnadir = 3, kCerrado = 255;
    static constexpr int kNoComp = 0, kCcitt4 = 1, kJpeg = 2;
    // Compression codes of the record header (type byte bits 0-4).
    static constexpr uint8_t kCodigoCrudo = ksm_contenedor::kCodigoCrudo;
    static constexpr uint8_t kCodigoG4 = ksm_contenedor::kCodigoG4;
    static constexpr uint8_t kCodigoJpeg = ksm_contenedor::kCodigoJpeg;
    static constexpr int kCabecera = ksm_contenedor::kCabecera;    // record header
    static constexpr int kPreambulo = ksm_contenedor::kPreambulo;  // user-data block preamble

    KSM_Contenedor() = default;
    KSM_Contenedor(const KSM_Contenedor&) = delete;
    KSM_Contenedor& operator=(const KSM_Contenedor&) = delete;

    // Works on f from now on (not owned) opened with mode `modo`; clears the
    // image cache, the last written offset and the new-document flag.
    void Asociar(std::FILE* f, uint8_t modo);
    // The same for the container `nombre`, with its documents written whole
    // or absent under the exclusive lock (see above); `creado` when the file
    // was just created (its folder is synced at the first commit).
    void Asociar(std::FILE* f, uint8_t modo, const std::string& nombre, bool creado);
    // Commits the document being written (synced, then its marker's first
    // byte, synced) and lets the lock go; nothing when none is. Raises
    // ("TerminarDocumento", "No se pudo grabar en el fichero") when the
    // commit cannot be written: the document then stays uncommitted.
    void TerminarDocumento();
    void EmpezarDocumento() {
        if (protegido_) TerminarDocumento();
        nuevo_documento = true;
    }

    // Appends img as one record: compresion mc_ccitt4 -> Group 4 (1-bit images
    // only), mc_jpeg -> JPEG with `calidad` (8 and 24-bit images), any other
    // value -> uncompressed rows. Returns the header offset (ultimo_offset).
    int32_t GuardarImagenImg(const KSM_Imagen& img, int compresion, int calidad);

    // New image from the record at `offset`: 1-bit KSM_Imagen (or
    // KSM_ImagenGris when `gris`, the file kind 5) for uncompressed and Group 4
    // data, KSM_ImagenGris or KSM_ImagenColor for JPEG. Stores the record's
    // compression code in compresion_leida as soon as the header is read.
    // Group 4 records turned by 90 or 270 degrees come out with width and
    // height exchanged.
    std::unique_ptr<KSM_Imagen> LeerFicheroIMG(int32_t offset, bool gris, uint8_t& compresion_leida);

    // Offset of image n (0-based) in file order, or -1 when the file ends before it.
    int32_t DameOffset(int32_t n);
    // Offset of the image after the one at `offset` (across documents), or -1.
    int32_t OffsetSiguienteImagen(int32_t offset);
    // 1-based number of the document holding the image at `offset` (0 for
    // images before the first document).
    int32_t DamePosItem(int32_t offset);
    // Offset of view v (0-based) of document d (0-based).
    int32_t DameOffsetItem(int32_t d, int32_t v);
    // For the first image of a document: its back (second image) or -1, and
    // the offset of its user data.
    void CalculaOffsetsIMG(int32_t offset, int32_t& anverso, int32_t& reverso, int32_t& datos_usuario);

    // Writes / reads the data of the user-data block that starts at
    // `datos_usuario` (a document's first image offset - TamanoDatosUsuario()).
    void EscribirDatosIMG(const KSM_Info& info, int32_t datos_usuario);
    void CargarDatosIMG(KSM_Info& info, int32_t datos_usuario);
    // Loads the user data at `datos_usuario`, hands them to `cambiar` and
    // writes them back, under the exclusive lock from the read to the write.
    // Nothing is written when loading or `cambiar` raises.
    void ActualizarDatosIMG(int32_t datos_usuario, const std::function<void(KSM_Info&)>& cambiar);
    // Runs `leer` under the shared lock (riding on any lock this stream
    // already holds): writers of other streams wait until it returns, so a
    // walk made inside never meets a document being written.
    void LeerEstable(const std::function<void()>& leer);
    // Raises (metodo, "No hay datos de usuario en el offset indicado") unless
    // the data of a user-data block of size TamanoDatosUsuario() start at
    // `datos_usuario`.
    void ComprobarDatosUsuario(int32_t datos_usuario, const char* metodo);

    // The N data bytes that follow the header of the record at `offset`.
    // Raises ("LeerDatosIMG", "Error en offset de la imagen") when no record
    // is marked there and ("LeerDatosIMG", "La imagen esta incompleta en el
    // fichero") when its data run past the end of the file, before anything
    // is allocated.
    void LeerDatosIMG(int32_t offset, std::vector<uint8_t>& datos);

    // SizeOfCaremesa() + SizeOfCaremere() of KSM_DATO (a size below 1 counts as 0).
    static int32_t TamanoDatosUsuario();

    // Image cache: header offset of image i and whether a user-data block
    // directly precedes it. Grows forward only, through the walks.
    std::vector<int32_t> offsets;
    std::vector<uint8_t> inicia_documento;
    int32_t ultimo_offset = 0;
    bool nuevo_documento = false;

private:
    enum class Tras { kRegistro, kFin, kDatos, kDatosMalos, kOtro };

    // Method text and message raised when the stream cannot be positioned.
    struct Fallos {
        const char* metodo;
        const char* seek;
    };
    bool LeerEn(int64_t pos, void* destino, std::size_t n, const Fallos& f, std::size_t* leidos = nullptr);
    int64_t Tamano(const Fallos& f);
    bool RegistroCompleto(int64_t pos, int64_t tamano, uint32_t* n_datos, const Fallos& f);
    Tras Siguiente(int64_t& pos, int64_t tamano, bool saltar_datos, bool* con_datos, const Fallos& f);
    void LeerDatos(int64_t offset, uint32_t n, std::vector<uint8_t>& datos, const Fallos& f);

    // Holds the advisory lock while alive; nested holders ride on the
    // outermost one (which is exclusive whenever an inner one is).
    class Bloqueo {
    public:
        Bloqueo(KSM_Contenedor& c, bool exclusivo, const char* metodo);
        ~Bloqueo();
        Bloqueo(const Bloqueo&) = delete;
        Bloqueo& operator=(const Bloqueo&) = delete;

    private:
        KSM_Contenedor& c_;
    };

    void TomarDocumento(const char* metodo);
    void SoltarDocumento();
    void Abandonar(int64_t corte);
    bool EsDatosEn(const uint8_t* p, int64_t pos) const;

    std::FILE* fichero_ = nullptr;
    uint8_t modo_ = kCerrado;
    int bloqueos_ = 0;  // nesting depth of Bloqueo
    // Whole-or-absent writing (Asociar with a name).
    bool protegido_ = false;
    std::string nombre_;
    bool creado_ = false;
    bool documento_ = false;    // the lock is held for a document
    int64_t pendiente_ = -1;    // user-data block of the uncommitted document
    bool fallido_ = false;      // a write of the current document failed
    int64_t verificado_ = 0;    // the file up to here is whole documents
};
