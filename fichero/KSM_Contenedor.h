// KSM_Contenedor: the container file format (TipoFormato f_vorn) over an
// open stream: its blocks, records and walks, used by the file class.
//
// A container is a plain sequence of blocks: user-data blocks ("DATOS_USUARIO"
// preamble of 22 bytes + the document's data) and image records ("KESMO_CABEZA"
// header of 66 bytes + N data bytes). A document is a user-data block and the
// records after it; an image is addressed by the file offset of its header.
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
//     expected size precedes the given data offset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "KSM_Imagen.h"

class KSM_Info;

class KSM_Contenedor {
public:
    // Open modes (TipoApertura) and compressions (TipoModoCompresion).
    static constexpr uint8_t kLeerAnadir = 0, kLeer = 1, kEscribir = 2, kAnadir = 3, kCerrado = 255;
    static constexpr int kNoComp = 0, kCcitt4 = 1, kJpeg = 2;
    // Compression codes of the record header (type byte bits 0-4).
    static constexpr uint8_t kCodigoCrudo = 0, kCodigoG4 = 1, kCodigoJpeg = 7;
    static constexpr int kCabecera = 66;   // record header
    static constexpr int kPreambulo = 22;  // user-data block preamble

    KSM_Contenedor() = default;
    KSM_Contenedor(const KSM_Contenedor&) = delete;
    KSM_Contenedor& operator=(const KSM_Contenedor&) = delete;

    // Works on f from now on (not owned) opened with mode `modo`; clears the
    // image cache, the last written offset and the new-document flag.
    void Asociar(std::FILE* f, uint8_t modo);
    void EmpezarDocumento() { nuevo_documento = true; }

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
    void ComprobarDatosUsuario(int32_t datos_usuario, const char* metodo);

    std::FILE* fichero_ = nullptr;
    uint8_t modo_ = kCerrado;
};
