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

// Error sites (the `sitio` VORNTIFF_ConsultarError gives): fixed values that
// hosts compare, named by what failed.
constexpr short kSitioSinDatosUsuario = 1900;        // the container does not start with user data
constexpr short kSitioContenedorCerrado = 1950;      // no container open for appending
constexpr short kSitioTifCerrado = 1960;             // no TIFF or JPEG open for reading
constexpr short kSitioRebobinar = 2001;              // the first page cannot be reached again
constexpr short kSitioExtensionJpg = 2164;           // a name does not end in jpg
constexpr short kSitioAbrirContenedor = 2172;        // the container cannot be opened, or its new document begun
constexpr short kSitioAbrirJpeg = 2231;              // a JPEG file cannot be opened
constexpr short kSitioJpegIlegible = 2240;           // a JPEG file cannot be read
constexpr short kSitioCabeceraJpeg = 2249;           // a JPEG header cannot be given
constexpr short kSitioBitmapJpeg = 2258;             // a JPEG file cannot be read whole
constexpr short kSitioGenerarCabecera = 2273;        // the record header cannot be made
constexpr short kSitioGrabarCabecera = 2285;         // the record header cannot be written
constexpr short kSitioGrabarBitmap = 2303;           // the image or the container cannot be written
constexpr short kSitioAbrirTiff = 2426;              // the TIFF file cannot be opened
constexpr short kSitioPagina = 2435;                 // no such page
constexpr short kSitioBits = 2488;                   // neither 1, 8 nor 24 bits a pixel
constexpr short kSitioCompresion = 2497;             // no compression tag
constexpr short kSitioCompresionNoSoportada = 2537;  // a compression that is not read
constexpr short kSitioAncho = 2546;                  // the page is too wide
constexpr short kSitioAlto = 2555;                   // the page is too tall
constexpr short kSitioCrearJpeg = 2587;              // the JPEG file cannot be created
constexpr short kSitioLeerFila = 2631;               // a row cannot be read
constexpr short kSitioCodificar = 2655;              // the JPEG cannot be encoded or closed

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
    std::FILE* f = ContenedorAbierto().f;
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
    const int64_t siguiente = offset + kc::kCabecera + Leer32s(ContenedorAbierto().leida, kc::kCampoLongitud);
    try {
        KSM_Fichero origen, destino;
        origen.Abrir(x.contenedor, a_leer, f_null);
        const std::unique_ptr<KSM_Imagen> img = origen.LeerImagen(static_cast<long>(offset));
        destino.Abrir(tiff, a_anadir, f_tiff);
        destino.GuardarImagen(*img, mc_ccitt4, 0);
        destino.Cerrar();
        origen.Cerrar();
        PonerInfo(img->Ancho(), img->Alto(), img->DPIX(), img->DPIY());
        EstadoLibreria().info[kBits] = 1;
    } catch (const KSM_Excepcion&) {
        return false;
    }
    return fseeko(ContenedorAbierto().f, siguiente, SEEK_SET) == 0;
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
    const uint8_t* cab = ContenedorAbierto().leida;
    const uint8_t tipo = cab[kc::kCampoTipo];
    const uint8_t codigo = tipo & kc::kMascaraCodigo;
    const int64_t offset = ftello(ContenedorAbierto().f) - kc::kCabecera;
    std::string destino;
    if (codigo == kc::kCodigoJpeg && EstadoLibreria().formato == 0) {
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
    EstadoLibreria().ultimo_fichero = destino;
    return true;
}

short TerminarExportacion(Exportacion& x, short codigo) {
    Soltar(x.bitmap);
    CerrarTif();
    if (ContenedorAbierto().f != nullptr) {
        std::fclose(ContenedorAbierto().f);
        ContenedorAbierto().f = nullptr;
    }
    ContenedorAbierto().datos.clear();
    ContenedorAbierto().datos_cargados = ContenedorAbierto().cabecera_cargada = false;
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
    if (segunda) ContenedorAbierto().ultimo_offset = primera;
    if (GrabarBitmap_IMG(bitmap) != 0) return false;
    EstadoLibreria().info[kBits] = BitsDe(cab, bitmap);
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
    if (std::fread(pre, 1, sizeof pre, ContenedorAbierto().f) != sizeof pre ||
        std::memcmp(pre, kc::kMarcaDatos, kc::kLargoMarcaDatos) != 0) {
        Fallo(kImgATif, kSitioSinDatosUsuario);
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
    FicheroTif& t = TifAbierto();
    if (ContenedorAbierto().f == nullptr || !ContenedorAbierto().anadir)
        return Fallo(kTifAImg, kSitioContenedorCerrado);
    if (t.tipo == Tipo::kNinguno || (t.tif == nullptr && t.jpeg == nullptr) || t.escritura)
        return Fallo(kTifAImg, kSitioTifCerrado);
    if (t.tipo == Tipo::kTiff && rebobinar != 0) {
        if (!TIFFSetDirectory(t.tif, 0)) return Fallo(kTifAImg, kSitioRebobinar);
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
        if (i == 0) primera = ContenedorAbierto().ultimo_offset;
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
    if (!TerminaEn(anv, "jpg") || (!rev.empty() && !TerminaEn(rev, "jpg"))) return Fallo(kJpegAImg, kSitioExtensionJpg);
    // Both files are checked first, so a document is written whole or not at all.
    if (!JpegLegible(anv) || (!rev.empty() && !JpegLegible(rev))) return Fallo(kJpegAImg, kSitioJpegIlegible);
    if (contenedor == nullptr || AbrirFichero_IMG(contenedor, 1) != 0) return Fallo(kJpegAImg, kSitioAbrirContenedor);
    uint8_t* bitmap = nullptr;
    auto fallar = [&](short sitio) {
        Soltar(bitmap);
        CerrarTif();
        AbandonarDocumento();  // never a document with a side missing
        CerrarFichero_IMG();
        return Fallo(kJpegAImg, sitio);
    };
    if (!GrabarDatosVacios()) return fallar(kSitioAbrirContenedor);
    int64_t primera = 0;
    const std::string nombres[2] = {anv, rev};
    for (int i = 0; i < 2; ++i) {
        if (nombres[i].empty()) continue;
        VORNTIFF_Cabecera cab;
        if (AbrirFichero_TIF(nombres[i].c_str(), 0) != 0) return fallar(kSitioAbrirJpeg);
        if (CargarCabecera_TIF() != 0) return fallar(kSitioJpegIlegible);
        if (ConsultarCabecera_TIF(&cab) != 0) return fallar(kSitioCabeceraJpeg);
        if (ConsultarBitmap_TIF(&cab, &bitmap) != 0) return fallar(kSitioBitmapJpeg);
        if (GenerarCabecera_IMG(cab) != 0) return fallar(kSitioGenerarCabecera);
        if (GrabarCabecera_IMG() != 0) return fallar(kSitioGrabarCabecera);
        if (i == 0)
            primera = ContenedorAbierto().ultimo_offset;
        else
            ContenedorAbierto().ultimo_offset = primera;
        if (GrabarBitmap_IMG(bitmap) != 0) return fallar(kSitioGrabarBitmap);
        EstadoLibreria().info[kBits] = 8 * TifAbierto().info.componentes;
        CerrarFichero_TIF();
    }
    Soltar(bitmap);
    if (CerrarFichero_IMG() != 0) return Fallo(kJpegAImg, kSitioGrabarBitmap);
    return 0;
}

short Convertir_Imagen_TIF_en_JPEG(const char* tiff, const char* jpeg, int pagina) {
    Limpiar();
    TIFF* tif = tiff != nullptr ? KSM_TiffAbrir(tiff, "rcm") : nullptr;
    if (tif == nullptr) return Fallo(kTifAJpeg, kSitioAbrirTiff);
    std::unique_ptr<TIFF, void (*)(TIFF*)> cerrar(tif, TIFFClose);
    if (pagina < 0 || pagina > 65535 || !TIFFSetDirectory(tif, static_cast<tdir_t>(pagina)))
        return Fallo(kTifAJpeg, kSitioPagina);
    uint16_t bps = 1, spp = 1, compresion = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    const int bits = bps * spp;
    if (bits != 1 && bits != 8 && bits != 24) return Fallo(kTifAJpeg, kSitioBits);
    EstadoLibreria().info[kBits] = bits;
    if (!TIFFGetField(tif, TIFFTAG_COMPRESSION, &compresion)) return Fallo(kTifAJpeg, kSitioCompresion);
    if (compresion != COMPRESSION_NONE && compresion != COMPRESSION_CCITTFAX3 && compresion != COMPRESSION_CCITTFAX4 &&
        compresion != COMPRESSION_LZW && compresion != COMPRESSION_PACKBITS)
        return Fallo(kTifAJpeg, kSitioCompresionNoSoportada);
    // Every 1-bit page, whatever its coding, is expanded to one byte per pixel.
    FilasTiff filas(tif);
    switch (filas.Error()) {
        case FilasTiff::kNada: break;
        case FilasTiff::kAncho: return Fallo(kTifAJpeg, kSitioAncho);
        case FilasTiff::kAlto: return Fallo(kTifAJpeg, kSitioAlto);
        default: return Fallo(kTifAJpeg, kSitioBits);
    }
    int dpi_x, dpi_y;
    ResolucionesTiff(tif, dpi_x, dpi_y);
    std::FILE* f = jpeg != nullptr ? std::fopen(jpeg, "wbe") : nullptr;
    if (f == nullptr) return Fallo(kTifAJpeg, kSitioCrearJpeg);
    const ParametrosJpeg p{filas.Ancho(), filas.Alto(), filas.Componentes(), dpi_x, dpi_y, EstadoLibreria().calidad};
    const ResultadoJpeg hecho = JpegCodificar(f, p, [&](uint8_t* fila, int y) { return filas.Leer(fila, y); });
    const bool cerrado = std::fclose(f) == 0;
    if (hecho != ResultadoJpeg::kBien || !cerrado) {
        std::remove(jpeg);  // no half-written JPEG is left behind
        return Fallo(kTifAJpeg, hecho == ResultadoJpeg::kFila ? kSitioLeerFila : kSitioCodificar);
    }
    PonerInfo(filas.Ancho(), filas.Alto(), dpi_x, dpi_y);
    return 0;
}

}  // extern "C"
