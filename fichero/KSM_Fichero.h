// KSM_Fichero: one image file — TIFF, container, JPEG (JFIF) or BMP.
//
// Offers:
//   Abrir / Cerrar          open by name with a TipoApertura and a TipoFormato
//                           (f_null detects the kind from the first bytes; an
//                           existing file opened in any mode but a_escribir is
//                           always detected, its content wins over the kind
//                           given); f_vorn_gris (5) is a container whose
//                           images all read as 8-bit grey
//   LeerImagen              new image at a position: container offset, TIFF
//                           page number, 0 for JPEG and BMP
//   GuardarImagen           appends an image in the open file's format
//   DameOffset, OffsetSiguienteImagen   positions by number and the next one
//   DamePosItem, DameOffsetItem, CalculaOffsetsIMG, EscribirDatosIMG,
//   CargarDatosIMG, EmpezarDocumento    the container's documents and user data
//   ActualizarDatosIMG, ComprobarDatosIMG, LeerDatosIMG   read-modify-write of
//                           a document's user data under the file's lock, the
//                           check that an offset is a document's first image,
//                           the raw data bytes of a record
//   LeerEstable             a walk under the container's shared lock
//   ObtenerTipo, UltimoOffset, ObtenerCompresion, ObtenerModo
//   and the per-format members LeerFicheroIMG, GuardarImagenImg,
//   LeerFicheroTiff, GuardarImagenTiff, EscribirTAGFirma, LeerFicheroJPEG, GuardarImagenJfif,
//   LeerFicheroBMP, GuardarImagenBMP.
//
// The container's records and walks are KSM_Contenedor's (its image cache,
// last written offset and new-document flag live there); TIFF, JPEG and BMP
// coding is KSM_Tiff, KSM_Jpeg and KSM_Bmp's.
//
// Every failure raises KSM_Excepcion with object "KSM_Fichero". Beyond the
// format's own rules:
//   - positions that a container cannot hold (outside 0 … 2^31 − 1) fail
//     like a failed seek, and image numbers outside that range give −1;
//   - a container opened with a_escribir may also be read, so a document
//     just written can be walked and its user data rewritten;
//   - a TIFF open for writing or appending reads its finished pages through
//     a read-only handle of its own, so reading never disturbs the pages
//     still to be written;
//   - an image without pixels is refused by GuardarImagen;
//   - a JPEG file is always read from its start and written at its end; a
//     BMP file is rewritten whole, so it holds the last image saved;
//   - the operations on documents and user data need an open container;
//   - a name holding a zero byte is refused ("Nombre de fichero no valido");
//   - the destructor closes an open file (errors ignored).
// Images returned are new objects owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Contenedor.h"
#include "KSM_Imagen.h"
#include "KSM_TiposFichero.h"

class KSM_Info;
struct tiff;

class KSM_Fichero {
public:
    static constexpr uint8_t kSinModo = 255;

    KSM_Fichero() = default;
    KSM_Fichero(const KSM_Fichero&) = delete;
    KSM_Fichero& operator=(const KSM_Fichero&) = delete;
    ~KSM_Fichero();

    // Closes any open file, then opens `nombre` with mode `modo`
    // (TipoApertura) and kind `formato` (TipoFormato, or 5 for a container read
    // as grey). A failure leaves the object closed.
    void Abrir(const std::string& nombre, int modo, int formato);
    // Closes the open file, if any; afterwards the object is closed even when
    // closing the stream failed ("No se ha podido cerrar el archivo").
    void Cerrar();

    std::unique_ptr<KSM_Imagen> LeerImagen(long posicion);
    void GuardarImagen(const KSM_Imagen& img, int compresion, int calidad);

    long DameOffset(long n);
    long OffsetSiguienteImagen(long posicion);

    // Container documents (kind 2; CalculaOffsetsIMG and the user data also
    // work on kind 5).
    long DamePosItem(long offset);
    long DameOffsetItem(long documento, long vista);
    void CalculaOffsetsIMG(long offset, long& anverso, long& reverso, long& datos_usuario);
    void EscribirDatosIMG(const KSM_Info& info, long datos_usuario);
    void CargarDatosIMG(KSM_Info& info, long datos_usuario);
    // Loads the user data at `datos_usuario`, lets `cambiar` change them and
    // writes them back, holding an exclusive lock on the file from the read
    // to the write (EscribirDatosIMG takes the same lock, CargarDatosIMG a
    // shared one).
    void ActualizarDatosIMG(long datos_usuario, const std::function<void(KSM_Info&)>& cambiar);
    // Runs `leer` under the container's shared lock: other processes' writers
    // wait, so a walk inside sees whole documents only (KSM_Contenedor::
    // LeerEstable); other kinds of file just run it.
    void LeerEstable(const std::function<void()>& leer);
    // Raises unless a document's user data start at `datos_usuario` (a
    // user-data block of the current size precedes it).
    void ComprobarDatosIMG(long datos_usuario);
    // The data bytes of the container record at `offset` (the N bytes after
    // its header); nothing is allocated for a record that runs past the end
    // of the file.
    void LeerDatosIMG(long offset, std::vector<uint8_t>& datos);
    // The next container record starts a document (writes a user-data block first).
    void EmpezarDocumento() { contenedor_.EmpezarDocumento(); }
    // Commits the container document being written: on disk, whole, and the
    // lock let go (KSM_Contenedor::TerminarDocumento). Cerrar, the next
    // EmpezarDocumento and the destructor do it too.
    void TerminarDocumento() {
        if (EsContenedor()) contenedor_.TerminarDocumento();
    }

    int ObtenerTipo() const { return tipo_; }
    long UltimoOffset() const { return contenedor_.ultimo_offset; }
    int ObtenerCompresion() const { return compresion_leida_; }
    // Open mode, kSinModo when no file is open.
    int ObtenerModo() const { return modo_; }

    // Per-format members, called by the dispatch above.
    std::unique_ptr<KSM_Imagen> LeerFicheroIMG(long offset);
    void GuardarImagenImg(const KSM_Imagen& img, int compresion, int calidad);
    std::unique_ptr<KSM_Imagen> LeerFicheroTiff(long pagina);
    void GuardarImagenTiff(const KSM_Imagen& img, int compresion, int calidad);
    // Page digest of the TIFF page being written (a TIFF open for writing or
    // appending).
    void EscribirTAGFirma(const uint8_t* datos, std::size_t longitud, uint8_t marca);
    std::unique_ptr<KSM_Imagen> LeerFicheroJPEG();
    void GuardarImagenJfif(const KSM_Imagen& img, int calidad);
    std::unique_ptr<KSM_Imagen> LeerFicheroBMP();
    void GuardarImagenBMP(const KSM_Imagen& img);

private:
    // The file-class tests look at the container's image cache through it.
    friend struct KSM_FicheroPrueba;

    void AperturaTIFF(const std::string& nombre, int modo);
    void AperturaVORNIMG(const std::string& nombre, int modo);
    void AperturaJFIF(const std::string& nombre, int modo);
    void AperturaBMP(const std::string& nombre, int modo);
    // Releases the handles without raising; returns false when closing the
    // stream failed.
    bool Soltar();
    bool EsContenedor() const { return tipo_ == f_vorn || tipo_ == f_vorn_gris; }

    uint8_t modo_ = kSinModo;
    std::FILE* fichero_ = nullptr;
    tiff* tif_ = nullptr;
    uint8_t tipo_ = f_null;
    KSM_Contenedor contenedor_;
    uint8_t compresion_leida_ = 0;
    std::string nombre_;  // of the open file
};
