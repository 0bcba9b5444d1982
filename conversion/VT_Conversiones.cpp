// VT_Conversiones: the four conversions, built from the container and TIFF
// functions, and the file-class fallback for bilevel records that cannot be
// moved as stored.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KSM_DATO.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Tiff.h"
#include "VT_Img.h"
#include "VT_Tif.h"

namespace vt {

namespace kc = ksm_contenedor;

namespace {

bool IgualSinCaso(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool TerminaEn(const std::string& nombre, const char* ext) {
    return nombre.size() >= 3 && IgualSinCaso(nombre.substr(nombre.size() - 3), ext);
}

// The name with its last three characters replaced by "tif".
std::string NombreTif(const std::string& nombre) {
    if (TerminaEn(nombre, "tif")) return nombre;
    return nombre.substr(0, nombre.size() - std::min<size_t>(3, nombre.size())) + "tif";
}

// The name without the extension of its last component.
std::string SinExtension(const std::string& nombre) {
    const size_t punto = nombre.rfind('.');
    const size_t barra = nombre.rfind('/');
    if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return nombre;
    return nombre.substr(0, punto);
}

// Folder of `anverso`, "R", its base name without extension, ".jpg".
std::string NombreReverso(const std::string& anverso) {
    const std::string sin = SinExtension(anverso);
    const size_t barra = sin.rfind('/');
    const size_t corte = barra == std::string::npos ? 0 : barra + 1;
    return sin.substr(0, corte) + "R" + sin.substr(corte) + ".jpg";
}

// A record header follows at the container's position (either marker);
// the position is kept.
bool SigueRegistro() {
    std::FILE* f = C().f;
    const int64_t pos = ftello(f);
    uint8_t cab[kc::kCabecera];
    const bool hay = pos >= 0 && std::fread(cab, 1, sizeof cab, f) == sizeof cab && EsMarcaRegistro(cab);
    return fseeko(f, pos, SEEK_SET) == 0 && hay;
}

// Document being exported: the bitmap buffer and the TIFF this library
// holds open for appending ("" when none).
struct Exportacion {
    std::string contenedor;
    std::string anverso;
    std::string tiff_abierto;
    uint8_t* bitmap = nullptr;
};

// The record at `offset` read by the file class and appended to `tiff` as
// Group 4; the container is positioned after the record.
bool RespaldoFichero(Exportacion& x, int64_t offset, const std::string& tiff) {
    CerrarTif();
    x.tiff_abierto.clear();
    const int64_t siguiente = offset + kc::kCabecera + Leer32s(C().leida, kc::kCampoLongitud);
    try {
        KSM_Fichero origen, destino;
        origen.Abrir(x.contenedor, a_leer, f_null);
        const std::unique_ptr<KSM_Imagen> img = origen.LeerImagen(static_cast<long>(offset));
        destino.Abrir(tiff, a_anadir, f_tiff);
        destino.GuardarImagen(*img, mc_ccitt4, 0);
        destino.Cerrar();
        origen.Cerrar();
        PonerInfo(img->Ancho(), img->Alto(), img->DPIX(), img->DPIY());
        E().info[kBits] = 1;
    } catch (const KSM_Excepcion&) {
        return false;
    }
    return fseeko(C().f, siguiente, SEEK_SET) == 0;
}

// Appends the loaded record as a page of `tiff`.
bool APaginaTiff(Exportacion& x, const std::string& tiff) {
    if (!IgualSinCaso(x.tiff_abierto, tiff)) {
        CerrarTif();
        x.tiff_abierto.clear();
        if (AbrirFichero_TIF(tiff.c_str(), 1) != 0) return false;
        x.tiff_abierto = tiff;
    }
    VORNTIFF_Cabecera cab;
    return ConsultarCabecera_IMG(&cab) == 0 && GrabarImagen_TIF(cab, x.bitmap) == 0;
}

// Writes the loaded record (front or rear of the document) into its file.
bool ExportarRegistro(Exportacion& x, const std::string& nombre, bool reverso) {
    const uint8_t* cab = C().leida;
    const uint8_t tipo = cab[kc::kCampoTipo];
    const uint8_t codigo = tipo & kc::kMascaraCodigo;
    const int64_t offset = ftello(C().f) - kc::kCabecera;
    std::string destino;
    if (codigo == kc::kCodigoJpeg && E().formato == 0) {
        // JPEG data stays a JPEG file; a rear named like the front gets "R".
        destino = reverso && IgualSinCaso(nombre, x.anverso) ? NombreReverso(x.anverso) : SinExtension(nombre) + ".jpg";
        CerrarTif();
        x.tiff_abierto.clear();
        VORNTIFF_Cabecera c;
        const bool hecho = ConsultarBitmap_IMG(&x.bitmap) == 0 && AbrirFichero_TIF(destino.c_str(), 1) == 0 &&
                           ConsultarCabecera_IMG(&c) == 0 && GrabarImagen_TIF(c, x.bitmap) == 0;
        CerrarTif();
        if (!hecho) return false;
    } else if (codigo == kc::kCodigoJpeg) {
        destino = nombre;
        if (ConsultarBitmap_IMG(&x.bitmap) != 0 || !APaginaTiff(x, destino)) return false;
    } else {
        destino = NombreTif(nombre);
        // Records turned or mirrored, and uncompressed rows of the file class
        // (code 0 with bits per sample 0), are rewritten by the file class.
        const bool como_esta = (tipo & kMascaraOrientacion) == 0 && !(codigo == 0 && cab[kc::kCampoBits] == 0);
        short r = kLongitudBitmapImg;
        if (como_esta) r = ConsultarBitmap_IMG(&x.bitmap);
        if (r == kLongitudBitmapImg) {
            if (!RespaldoFichero(x, offset, destino)) return false;
        } else if (r != 0 || !APaginaTiff(x, destino)) {
            return false;
        }
    }
    E().ultimo_fichero = destino;
    return true;
}

short TerminarExportacion(Exportacion& x, short codigo) {
    Soltar(x.bitmap);
    CerrarTif();
    if (C().f != nullptr) {
        std::fclose(C().f);
        C().f = nullptr;
    }
    C().datos.clear();
    C().datos_cargados = C().cabecera_cargada = false;
    return codigo;
}

// The zero user-data block of a new document: SizeOfCaremere() +
// SizeOfCaremesa() bytes as a 16-bit value, none when that is negative.
bool GrabarDatosVacios() {
    const auto suma = static_cast<int16_t>(SizeOfCaremere() + SizeOfCaremesa());
    const std::vector<uint8_t> ceros(suma > 0 ? size_t(suma) : 0, 0);
    GenerarCabeceraUsuario_IMG(suma > 0 ? suma : 0);
    return GrabarDatosUsuario_IMG(ceros.data()) == 0;
}

// Bits per pixel of a record's data: 8 x components for JPEG data, else the
// header's bits per sample.
int BitsDe(const VORNTIFF_Cabecera& cab, const uint8_t* bitmap) {
    uint8_t c[kc::kCabecera] = {};
    std::memcpy(c + kInicioCabecera, cab.bytes, kLargoCabecera);
    InfoJpeg info;
    const int64_t n = Leer32s(c, kc::kCampoLongitud);
    if ((c[kc::kCampoTipo] & kc::kMascaraCodigo) == kc::kCodigoJpeg && n > 0 &&
        JpegCabeceraEnMemoria(bitmap, size_t(n), info))
        return 8 * info.componentes;
    return c[kc::kCampoBits];
}

// The loaded page of the open TIFF/JPEG file appended as one record; the
// second record of a document keeps the first's offset as the last one.
bool PaginaARegistro(uint8_t*& bitmap, bool segunda, int64_t primera) {
    VORNTIFF_Cabecera cab;
    if (ConsultarCabecera_TIF(&cab) != 0 || ConsultarBitmap_TIF(&cab, &bitmap) != 0) return false;
    GenerarCabecera_IMG(cab);
    if (GrabarCabecera_IMG() != 0) return false;
    if (segunda) C().ultimo_offset = primera;
    if (GrabarBitmap_IMG(bitmap) != 0) return false;
    E().info[kBits] = BitsDe(cab, bitmap);
    return true;
}

// A JPEG file that opens and has a header.
bool JpegLegible(const std::string& nombre) {
    std::FILE* f = std::fopen(nombre.c_str(), "rbe");
    if (f == nullptr) return false;
    InfoJpeg info;
    const bool bien = JpegCabeceraEnFichero(f, info);
    std::fclose(f);
    return bien;
}

}  // namespace

}  // namespace vt

using namespace vt;
namespace kc = ksm_contenedor;

extern "C" {

short Convertir_Doc_IMG_en_TIF(const char* contenedor, int offset, const char* anverso, const char* reverso) {
    const GuardaBuffers guarda;
    Exportacion x;
    x.contenedor = contenedor != nullptr ? contenedor : "";
    x.anverso = anverso != nullptr ? anverso : "";
    const std::string rev = reverso != nullptr ? reverso : "";
    if (AbrirFichero_IMG(x.contenedor.c_str(), 0) != 0) return TerminarExportacion(x, kImgATif);
    uint8_t pre[kc::kPreambulo];
    if (std::fread(pre, 1, sizeof pre, C().f) != sizeof pre ||
        std::memcmp(pre, kc::kMarcaDatos, kc::kLargoMarcaDatos) != 0) {
        Fallo(kImgATif, 1900);
        return TerminarExportacion(x, kImgATif);
    }
    if (SeleccionarImagen_IMG(offset) != 0 || CargarCabecera_IMG() != 0) return TerminarExportacion(x, kImgATif);
    if (!x.anverso.empty() && !ExportarRegistro(x, x.anverso, false)) return TerminarExportacion(x, kImgATif);
    if (!rev.empty() && SigueRegistro()) {
        if (CargarCabecera_IMG() != 0 || !ExportarRegistro(x, rev, true)) return TerminarExportacion(x, kImgATif);
    }
    return TerminarExportacion(x, 0);
}

short Convertir_Doc_TIF_en_IMG(short rebobinar) {
    const GuardaBuffers guarda;
    Limpiar();
    FicheroTif& t = T();
    if (C().f == nullptr || !C().anadir) return Fallo(kTifAImg, 1950);
    if (t.tipo == Tipo::kNinguno || (t.tif == nullptr && t.jpeg == nullptr) || t.escritura)
        return Fallo(kTifAImg, 1960);
    if (t.tipo == Tipo::kTiff && rebobinar != 0) {
        if (!TIFFSetDirectory(t.tif, 0)) return Fallo(kTifAImg, 2001);
        t.primera_pendiente = true;
    }
    // The first page is loaded before anything is written, so a file without
    // pages leaves the container as it was.
    if (CargarCabecera_TIF() != 0) return kTifAImg;
    if (!GrabarDatosVacios()) return kTifAImg;
    uint8_t* bitmap = nullptr;
    const int maximo = t.tipo == Tipo::kTiff ? 2 : 1;
    int64_t primera = 0;
    for (int i = 0; i < maximo; ++i) {
        if (i > 0 && CargarCabecera_TIF() != 0) break;  // no further page
        if (!PaginaARegistro(bitmap, i > 0, primera)) {
            Soltar(bitmap);
            AbandonarDocumento();  // never a document with a side missing
            return kTifAImg;
        }
        if (i == 0) primera = C().ultimo_offset;
    }
    Soltar(bitmap);
    Limpiar();
    return 0;
}

short Convertir_Docs_JPEG_en_IMG(const char* anverso, const char* reverso, const char* contenedor) {
    const GuardaBuffers guarda;
    Limpiar();
    const std::string anv = anverso != nullptr ? anverso : "";
    const std::string rev = reverso != nullptr ? reverso : "";
    if (!TerminaEn(anv, "jpg") || (!rev.empty() && !TerminaEn(rev, "jpg"))) return Fallo(kJpegAImg, 2164);
    // Both files are checked first, so a document is written whole or not at all.
    if (!JpegLegible(anv) || (!rev.empty() && !JpegLegible(rev))) return Fallo(kJpegAImg, 2240);
    if (contenedor == nullptr || AbrirFichero_IMG(contenedor, 1) != 0) return Fallo(kJpegAImg, 2172);
    uint8_t* bitmap = nullptr;
    auto fallar = [&](short sitio) {
        Soltar(bitmap);
        CerrarTif();
        AbandonarDocumento();  // never a document with a side missing
        CerrarFichero_IMG();
        return Fallo(kJpegAImg, sitio);
    };
    if (!GrabarDatosVacios()) return fallar(2172);
    int64_t primera = 0;
    const std::string nombres[2] = {anv, rev};
    for (int i = 0; i < 2; ++i) {
        if (nombres[i].empty()) continue;
        VORNTIFF_Cabecera cab;
        if (AbrirFichero_TIF(nombres[i].c_str(), 0) != 0) return fallar(2231);
        if (CargarCabecera_TIF() != 0) return fallar(2240);
        if (ConsultarCabecera_TIF(&cab) != 0) return fallar(2249);
        if (ConsultarBitmap_TIF(&cab, &bitmap) != 0) return fallar(2258);
        if (GenerarCabecera_IMG(cab) != 0) return fallar(2273);
        if (GrabarCabecera_IMG() != 0) return fallar(2285);
        if (i == 0)
            primera = C().ultimo_offset;
        else
            C().ultimo_offset = primera;
        if (GrabarBitmap_IMG(bitmap) != 0) return fallar(2303);
        E().info[kBits] = 8 * T().info.componentes;
        CerrarFichero_TIF();
    }
    Soltar(bitmap);
    if (CerrarFichero_IMG() != 0) return Fallo(kJpegAImg, 2303);
    return 0;
}

short Convertir_Imagen_TIF_en_JPEG(const char* tiff, const char* jpeg, int pagina) {
    Limpiar();
    TIFF* tif = tiff != nullptr ? KSM_TiffAbrir(tiff, "rcm") : nullptr;
    if (tif == nullptr) return Fallo(kTifAJpeg, 2426);
    std::unique_ptr<TIFF, void (*)(TIFF*)> cerrar(tif, TIFFClose);
    if (pagina < 0 || pagina > 65535 || !TIFFSetDirectory(tif, static_cast<tdir_t>(pagina)))
        return Fallo(kTifAJpeg, 2435);
    uint16_t bps = 1, spp = 1, compresion = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    const int bits = bps * spp;
    if (bits != 1 && bits != 8 && bits != 24) return Fallo(kTifAJpeg, 2488);
    E().info[kBits] = bits;
    if (!TIFFGetField(tif, TIFFTAG_COMPRESSION, &compresion)) return Fallo(kTifAJpeg, 2497);
    if (compresion != COMPRESSION_NONE && compresion != COMPRESSION_CCITTFAX3 && compresion != COMPRESSION_CCITTFAX4 &&
        compresion != COMPRESSION_LZW && compresion != COMPRESSION_PACKBITS)
        return Fallo(kTifAJpeg, 2537);
    // Every 1-bit page, whatever its coding, is expanded to one byte per pixel.
    FilasTiff filas(tif);
    switch (filas.Error()) {
        case FilasTiff::kNada: break;
        case FilasTiff::kAncho: return Fallo(kTifAJpeg, 2546);
        case FilasTiff::kAlto: return Fallo(kTifAJpeg, 2555);
        default: return Fallo(kTifAJpeg, 2488);
    }
    int dpi_x, dpi_y;
    ResolucionesTiff(tif, dpi_x, dpi_y);
    std::FILE* f = jpeg != nullptr ? std::fopen(jpeg, "wbe") : nullptr;
    if (f == nullptr) return Fallo(kTifAJpeg, 2587);
    const ParametrosJpeg p{filas.Ancho(), filas.Alto(), filas.Componentes(), dpi_x, dpi_y, E().calidad};
    const ResultadoJpeg hecho = JpegCodificar(f, p, [&](uint8_t* fila, int y) { return filas.Leer(fila, y); });
    const bool cerrado = std::fclose(f) == 0;
    if (hecho != ResultadoJpeg::kBien || !cerrado) {
        std::remove(jpeg);  // no half-written JPEG is left behind
        return Fallo(kTifAJpeg, hecho == ResultadoJpeg::kFila ? 2631 : 2655);
    }
    PonerInfo(filas.Ancho(), filas.Alto(), dpi_x, dpi_y);
    return 0;
}

}  // extern "C"
