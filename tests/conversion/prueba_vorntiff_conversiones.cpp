// The four conversions of the conversion library: containers written by the
// file class to TIFF/JPEG files and back, the naming rules, the fallback
// through the file class, and the real scans and format variants round trip.
#include <tiffio.h>

#include "KSM_Fichero.h"
#include "comun/escaneos.h"
#include "vt_comun.h"

using namespace vt_prueba;
using comun::Comillas;
using comun::Ejecutar;
using comun::LeerBytes;
using comun::Pixeles;
using comun::SegunImageMagick;

namespace {

double DiferenciaMedia(const comun::Pnm& a, const comun::Pnm& b) {
    EXPECT_EQ(a.ancho, b.ancho);
    EXPECT_EQ(a.alto, b.alto);
    if (a.px.size() != b.px.size() || a.px.empty()) return 1e9;
    double d = 0;
    for (size_t i = 0; i < a.px.size(); ++i) d += std::abs(int(a.px[i]) - int(b.px[i]));
    return d / double(a.px.size());
}

std::string UltimoFichero() {
    char n[VORNTIFF_TEXTO];
    VORNTIFF_Consultar_Ultimo_Fic_Convertido(n);
    return n;
}

// A 1-bit page with Photometric 1 (black is 0), uncompressed, 50 rows a strip.
void EscribirNegroCero(const KSM_Imagen& img, const std::string& ruta) {
    TIFF* t = TIFFOpen(ruta.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(img.Ancho()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(img.Alto()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 50);
    std::vector<uint8_t> fila(size_t(TIFFScanlineSize(t)));
    for (int y = 0; y < img.Alto(); ++y) {
        for (size_t i = 0; i < fila.size(); ++i) fila[i] = uint8_t(~img.filas[y][i]);
        TIFFWriteScanline(t, fila.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
}

class VTConversion : public PruebaVT {
protected:
    void SetUp() override {
        PruebaVT::SetUp();
        form1_ = comun::LeerTiffBN(Datos("scans/form1.tif"));
        feyn_ = comun::LeerTiffBN(Datos("scans/feyn.tif"));
        gris_ = comun::LeerJpegGris(Datos("scans/w91frag.jpg"));
    }

    // Appends one document through the file class; returns its first image's offset.
    long Documento(const std::string& img, const std::vector<std::pair<const KSM_Imagen*, int>>& imagenes) {
        KSM_Fichero f;
        f.Abrir(img, a_anadir, f_vorn);
        long primero = -1;
        for (size_t i = 0; i < imagenes.size(); ++i) {
            if (i == 0) f.EmpezarDocumento();
            f.GuardarImagen(*imagenes[i].first, imagenes[i].second, 80);
            if (i == 0) primero = f.UltimoOffset();
        }
        f.Cerrar();
        return primero;
    }

    // The record data at `offset` of a container.
    static std::vector<uint8_t> DatosRegistro(const std::string& img, long offset) {
        const std::vector<uint8_t> f = LeerBytes(img);
        const size_t n = f[offset + 32] | f[offset + 33] << 8 | f[offset + 34] << 16 | f[offset + 35] << 24;
        return std::vector<uint8_t>(f.begin() + offset + 66, f.begin() + offset + 66 + long(n));
    }

    static std::unique_ptr<KSM_Imagen> LeerConFichero(const std::string& nombre, long pos, int formato = f_null) {
        KSM_Fichero f;
        f.Abrir(nombre, a_leer, formato);
        return f.LeerImagen(pos);
    }

    std::unique_ptr<KSM_Imagen> form1_, feyn_;
    std::unique_ptr<KSM_ImagenGris> gris_;
};

// A cheque document written by the file class: Group 4 front, JPEG rear.
TEST_F(VTConversion, DocumentoDelFicheroATiffYJpegLegiblesPorElFichero) {
    const std::string img = Ruta("lote.img");
    const long d1 = Documento(img, {{form1_.get(), mc_ccitt4}, {gris_.get(), mc_jpeg}});
    const std::string anverso = Ruta("d1.jpg"), reverso = Ruta("d1r.tif");
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), int(d1), anverso.c_str(), reverso.c_str()), 0)
        << ErrorActual().codigo << " " << ErrorActual().sitio;
    // The bilevel front takes ".tif"; the JPEG rear stays JPEG, unchanged.
    EXPECT_TRUE(fs::exists(Ruta("d1.tif")));
    EXPECT_FALSE(fs::exists(anverso));
    EXPECT_TRUE(TiffInfoLimpio(Ruta("d1.tif")));
    EXPECT_EQ(UltimoFichero(), Ruta("d1r.jpg"));
    EXPECT_EQ(LeerBytes(Ruta("d1r.jpg")), DatosRegistro(img, d1 + 66 + long(DatosRegistro(img, d1).size())));
    int rc = 0;
    Ejecutar("djpeg " + Comillas(Ruta("d1r.jpg")) + " >/dev/null", &rc);
    EXPECT_EQ(rc, 0);

    // The file class reads back what it stored.
    const auto frente = LeerConFichero(Ruta("d1.tif"), 0);
    const auto guardado = LeerConFichero(img, d1);
    EXPECT_EQ(Pixeles(*frente).px, Pixeles(*guardado).px);
    // Group 4 records are coded over whole rows (416 = 52 bytes x 8 for the
    // 390 columns of form1): the page has that width, white past column 390.
    EXPECT_EQ(SegunImageMagick(Ruta("d1.tif"), false, " -crop 390x516+0+0").px,
              SegunImageMagick(Datos("scans/form1.tif"), false).px);
    const auto detras = LeerConFichero(Ruta("d1r.jpg"), 0);
    const auto detras_guardado = LeerConFichero(img, d1 + 66 + long(DatosRegistro(img, d1).size()));
    EXPECT_EQ(Pixeles(*detras).px, Pixeles(*detras_guardado).px);
}

// Equal names put both bilevel pages into one TIFF; converting again appends
// the pages once more.
TEST_F(VTConversion, NombresIgualesDanUnTiffDeDosPaginasQueCreceAlRepetir) {
    const std::string img = Ruta("lote.img");
    Documento(img, {{form1_.get(), mc_ccitt4}});
    const long d2 = Documento(img, {{feyn_.get(), mc_ccitt4}, {form1_.get(), mc_ccitt4}});
    const std::string tif = Ruta("d2.tif");
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), int(d2), tif.c_str(), tif.c_str()), 0);
    int paginas = 0;
    EXPECT_TRUE(TiffInfoLimpio(tif, &paginas));
    EXPECT_EQ(paginas, 2);
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), int(d2), tif.c_str(), tif.c_str()), 0);
    EXPECT_TRUE(TiffInfoLimpio(tif, &paginas));
    EXPECT_EQ(paginas, 4);
    const std::string feyn = Datos("scans/feyn.tif"), form1 = Datos("scans/form1.tif");
    for (int p : {0, 2}) EXPECT_EQ(SegunImageMagick(tif, false, "[" + std::to_string(p) + "]").px,
                                   SegunImageMagick(feyn, false).px);
    for (int p : {1, 3}) EXPECT_EQ(SegunImageMagick(tif, false, "[" + std::to_string(p) + "] -crop 390x516+0+0").px,
                                   SegunImageMagick(form1, false).px);
    // Every page carries the digest of its strip.
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    ASSERT_NE(t, nullptr);
    TIFFSetDirectory(t, 1);
    char* d = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &d));
    std::vector<uint8_t> tira(size_t(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, tira.data(), tmsize_t(tira.size()));
    EXPECT_EQ(std::string(d), Md5Firma(tira, carpeta_.Ruta()));
    TIFFClose(t);
}

// Grey records with export format 0: "<front>.jpg" and "R<front>.jpg".
TEST_F(VTConversion, GrisConFormato0DaDosJpegConR) {
    const std::string img = Ruta("gris.img");
    KSM_ImagenGris otro(*gris_);
    otro.Invertir();
    const long d = Documento(img, {{gris_.get(), mc_jpeg}, {&otro, mc_jpeg}});
    fs::create_directories(Ruta("out"));
    const std::string doc = Ruta("out/doc.tif");
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), int(d), doc.c_str(), doc.c_str()), 0);
    const long segundo = d + 66 + long(DatosRegistro(img, d).size());
    EXPECT_EQ(LeerBytes(Ruta("out/doc.jpg")), DatosRegistro(img, d));
    EXPECT_EQ(LeerBytes(Ruta("out/Rdoc.jpg")), DatosRegistro(img, segundo));
    EXPECT_FALSE(fs::exists(doc));
    EXPECT_EQ(UltimoFichero(), Ruta("out/Rdoc.jpg"));
    // Different names: each without its extension plus ".jpg".
    const std::string a = Ruta("out/a.xyz"), r = Ruta("out/b.tif");
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), int(d), a.c_str(), r.c_str()), 0);
    EXPECT_TRUE(fs::exists(Ruta("out/a.jpg")));
    EXPECT_TRUE(fs::exists(Ruta("out/b.jpg")));
}

// Grey records with another export format: JPEG data in TIFF pages, names as given.
TEST_F(VTConversion, GrisConOtroFormatoVaEnTiff) {
    const std::string img = Ruta("gris.img");
    const long d = Documento(img, {{gris_.get(), mc_jpeg}});
    Poner_Formato_Exportacion(1);
    const std::string doc = Ruta("doc.tif");
    const short r = Convertir_Doc_IMG_en_TIF(img.c_str(), int(d), doc.c_str(), "");
    if (r == 0) {
        // libtiff writes the stored stream as the page's strip, unchanged.
        TIFF* t = TIFFOpen(doc.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint16_t c = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &c);
        EXPECT_EQ(c, 6);
        uint64_t *desde = nullptr, *cuenta = nullptr;
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &desde));
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &cuenta));
        const std::vector<uint8_t> f = LeerBytes(doc);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(desde[0]), f.begin() + long(desde[0] + cuenta[0])),
                  DatosRegistro(img, d));
        TIFFClose(t);
    } else {
        EXPECT_EQ(r, -127);
        EXPECT_EQ(ErrorActual().codigo, -110);
    }
    // Export format 0 and a TIFF name for a grey page written through
    // GrabarImagen_TIF: newly encoded JPEG-in-TIFF, read by ImageMagick.
    Poner_Formato_Exportacion(0);
    ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 0), 0);
    ASSERT_EQ(SeleccionarImagen_IMG(int(d)), 0);
    ASSERT_EQ(CargarCabecera_IMG(), 0);
    VORNTIFF_Cabecera c;
    unsigned char* b = nullptr;
    ASSERT_EQ(ConsultarCabecera_IMG(&c), 0);
    ASSERT_EQ(ConsultarBitmap_IMG(&b), 0);
    const std::string nuevo = Ruta("nuevo.tif");
    ASSERT_EQ(AbrirFichero_TIF(nuevo.c_str(), 1), 0);
    ASSERT_EQ(GrabarImagen_TIF(c, b), 0) << ErrorActual().sitio;
    CerrarFichero_TIF();
    EXPECT_TRUE(TiffInfoLimpio(nuevo));
    EXPECT_LT(DiferenciaMedia(SegunImageMagick(nuevo, false), Pixeles(*gris_)), 10.0);  // quality 50
}

// Records the library cannot move as stored go through the file class:
// uncompressed rows of the file class, turned records, records cut short.
TEST_F(VTConversion, RespaldoDelFicheroParaRegistrosNoMovibles) {
    const std::string img = Ruta("crudo.img");
    const long d = Documento(img, {{form1_.get(), mc_no_comp}});
    const std::string tif = Ruta("crudo.tif");
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), int(d), tif.c_str(), ""), 0) << ErrorActual().sitio;
    EXPECT_TRUE(TiffInfoLimpio(tif));
    EXPECT_EQ(SegunImageMagick(tif, false).px, SegunImageMagick(Datos("scans/form1.tif"), false).px);

    // A Group 4 record turned by 180 degrees: the page shows it turned.
    const std::string girado = Ruta("girado.img");
    const long g = Documento(girado, {{form1_.get(), mc_ccitt4}});
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(girado.c_str(), int(g), Ruta("d_sin_girar.tif").c_str(), ""), 0);
    {
        std::vector<uint8_t> f = LeerBytes(girado);
        f[g + 58] |= 0x40;
        comun::EscribirBytes(girado, f);
    }
    const std::string tg = Ruta("girado.tif");
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(girado.c_str(), int(g), tg.c_str(), ""), 0);
    EXPECT_EQ(SegunImageMagick(tg, false).px, Pixeles(*LeerConFichero(girado, g)).px);
    EXPECT_NE(SegunImageMagick(tg, false).px, Pixeles(*LeerConFichero(Ruta("d_sin_girar.tif"), 0)).px);

    // A record cut short cannot be read by either: -127, nothing written.
    const std::string corto = Ruta("corto.img");
    const long c = Documento(corto, {{form1_.get(), mc_ccitt4}});
    std::vector<uint8_t> f = LeerBytes(corto);
    f.erase(f.end() - 100, f.end());
    comun::EscribirBytes(corto, f);
    EXPECT_EQ(Convertir_Doc_IMG_en_TIF(corto.c_str(), int(c), Ruta("corto.tif").c_str(), ""), -127);
    EXPECT_FALSE(fs::exists(Ruta("corto.tif")) && fs::file_size(Ruta("corto.tif")) > 8);
}

TEST_F(VTConversion, ContenedorSinDatosDeUsuarioOOffsetMaloFalla) {
    const std::string img = Ruta("x.img");
    comun::EscribirBytes(img, Registro({1, 2, 3}, 8, 8, 1, 1));
    EXPECT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), 0, Ruta("x.tif").c_str(), ""), -127);
    EXPECT_EQ(ErrorActual().codigo, -127);
    const long d = Documento(Ruta("y.img"), {{form1_.get(), mc_ccitt4}});
    EXPECT_EQ(Convertir_Doc_IMG_en_TIF(Ruta("y.img").c_str(), int(d) + 1, Ruta("y.tif").c_str(), ""), -127);
    EXPECT_EQ(ErrorActual().codigo, -116);  // the failing step's code stays
}

// The real scans and the format variants through Convertir_Doc_TIF_en_IMG
// and back through Convertir_Doc_IMG_en_TIF keep their pictures.
TEST_F(VTConversion, IdaYVueltaDeLosFicherosDePrueba) {
    struct Caso {
        const char* fichero;
        const char* tiffcp;  // variant made with tiffcp, or null
        bool bilevel, color;
        double tolerancia;
        bool negro_cero = false;  // rewritten with Photometric 1 over complemented bits
    };
    const Caso casos[] = {
        {"scans/feyn.tif", nullptr, true, false, 0},
        {"scans/form1.tif", nullptr, true, false, 0},
        {"scans/form1.tif", "-r 7", true, false, 0},
        {"scans/form1.tif", "-f lsb2msb", true, false, 0},
        {"scans/form1.tif", "-c none -f lsb2msb -r 50", true, false, 0},
        {"scans/form1.tif", nullptr, true, false, 0, true},
        {"formats/miniswhite-1c-1b.tiff", nullptr, true, false, 0},
        {"formats/minisblack-1c-8b.tiff", nullptr, false, false, 4},
        {"formats/palette-1c-8b.tiff", nullptr, false, true, 8},
        {"formats/rgb-3c-8b.tiff", nullptr, false, true, 8},
    };
    int n = 0;
    for (const Caso& k : casos) {
        const std::string fuente = Ruta("fuente" + std::to_string(n) + ".tif");
        if (k.tiffcp != nullptr)
            Ejecutar(std::string("tiffcp ") + k.tiffcp + " " + Comillas(Datos(k.fichero)) + " " + Comillas(fuente));
        else
            fs::copy_file(Datos(k.fichero), fuente);
        if (k.negro_cero) EscribirNegroCero(*form1_, fuente);
        const std::string img = Ruta("ida" + std::to_string(n) + ".img");
        ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 1), 0);
        ASSERT_EQ(AbrirFichero_TIF(fuente.c_str(), 0), 0);
        ASSERT_EQ(Convertir_Doc_TIF_en_IMG(1), 0) << k.fichero << " " << ErrorActual().codigo << " " << ErrorActual().sitio;
        EXPECT_EQ(ErrorActual().codigo, 0);
        int offset = -1;
        ASSERT_EQ(ConsultarOffset_IMG(&offset), 0);
        CerrarFichero_TIF();
        ASSERT_EQ(CerrarFichero_IMG(), 0);
        const std::string salida = Ruta("vuelta" + std::to_string(n) + ".tif");
        ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), offset, salida.c_str(), ""), 0) << k.fichero;
        if (k.bilevel) {
            EXPECT_TRUE(TiffInfoLimpio(salida)) << k.fichero;
            EXPECT_EQ(SegunImageMagick(salida, false).px, SegunImageMagick(fuente, false).px) << k.fichero;
        } else {
            const std::string jpg = Ruta("vuelta" + std::to_string(n) + ".jpg");
            EXPECT_LT(DiferenciaMedia(SegunImageMagick(jpg, k.color), SegunImageMagick(fuente, k.color)), k.tolerancia)
                << k.fichero;
            // The container's JPEG record reads back in the file class like the file.
            EXPECT_EQ(Pixeles(*LeerConFichero(img, offset)).px, Pixeles(*LeerConFichero(jpg, 0)).px);
        }
        ++n;
    }
}

// A two-page TIFF is one document of two records; ConsultarOffset_IMG gives
// its first record. JPEG files become one record each.
TEST_F(VTConversion, DosPaginasUnDocumentoYJpegsAContenedor) {
    const std::string dos = Ruta("dos.tif");
    Ejecutar("tiffcp " + Comillas(Datos("scans/form1.tif")) + " " + Comillas(Datos("formats/minisblack-1c-8b.tiff")) +
             " " + Comillas(Datos("scans/feyn.tif")) + " " + Comillas(dos));
    const std::string img = Ruta("dos.img");
    comun::EscribirBytes(img, Preambulo(4) + Registro({1, 2}, 8, 8, 1, 1));  // appended after this
    ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 1), 0);
    ASSERT_EQ(AbrirFichero_TIF(dos.c_str(), 0), 0);
    ASSERT_EQ(Convertir_Doc_TIF_en_IMG(0), 0);
    int offset = 0;
    ASSERT_EQ(ConsultarOffset_IMG(&offset), 0);
    const int s = 4096;  // SizeOfCaremesa() + SizeOfCaremere() of the user-data library
    EXPECT_EQ(offset, 26 + 68 + 22 + s);
    int bits = 0;
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(4, &bits);
    EXPECT_EQ(bits, 8);
    // The third page is the next document.
    ASSERT_EQ(Convertir_Doc_TIF_en_IMG(0), 0);
    CerrarFichero_TIF();
    CerrarFichero_IMG();
    KSM_Fichero f;
    f.Abrir(img, a_leer, f_vorn_gris);
    long a = 0, r = 0, u = 0;
    f.CalculaOffsetsIMG(offset, a, r, u);
    EXPECT_EQ(a, offset);
    EXPECT_NE(r, -1);
    const auto gris = f.LeerImagen(r);
    EXPECT_EQ(gris->BitsPorPixel(), 8);
    f.Cerrar();

    // Two JPEG files into a container.
    const std::string jimg = Ruta("j.img");
    const std::string a1 = Ruta("a.jpg"), a2 = Ruta("b.JPG");
    fs::copy_file(Datos("scans/w91frag.jpg"), a1);
    fs::copy_file(Datos("scans/lucasta.047.jpg"), a2);
    ASSERT_EQ(Convertir_Docs_JPEG_en_IMG(a1.c_str(), a2.c_str(), jimg.c_str()), 0) << ErrorActual().sitio;
    EXPECT_EQ(DatosRegistro(jimg, 22 + s), LeerBytes(a1));
    EXPECT_EQ(DatosRegistro(jimg, 22 + s + 66 + long(LeerBytes(a1).size())), LeerBytes(a2));
    ASSERT_EQ(ConsultarOffset_IMG(&offset), 0);
    EXPECT_EQ(offset, 22 + s);
    EXPECT_EQ(Pixeles(*LeerConFichero(jimg, 22 + s)).px, Pixeles(*LeerConFichero(a1, 0)).px);
    // A rear that is not a JPEG: refused before anything is written.
    const auto tamano = fs::file_size(jimg);
    const std::string malo = Ruta("malo.jpg");
    comun::EscribirBytes(malo, {1, 2, 3});
    EXPECT_EQ(Convertir_Docs_JPEG_en_IMG(a1.c_str(), malo.c_str(), jimg.c_str()), -131);
    EXPECT_EQ(fs::file_size(jimg), tamano);
    EXPECT_EQ(Convertir_Docs_JPEG_en_IMG(a1.c_str(), dos.c_str(), jimg.c_str()), -131);
    EXPECT_EQ(ErrorActual().sitio, 2164);
}

// One TIFF page to JPEG: every 1-bit page shows the page, whatever its
// coding; depths other than 1, 8 and 24 are refused.
TEST_F(VTConversion, PaginaTiffAJpeg) {
    const std::string original = Datos("scans/form1.tif");
    const comun::Pnm esperado = SegunImageMagick(original, false);
    for (const char* c : {"g4", "g3", "none", "lzw", "packbits"}) {
        const std::string tif = Ruta(std::string(c) + ".tif"), jpg = Ruta(std::string(c) + ".jpg");
        Ejecutar("tiffcp -c " + std::string(c) + " " + Comillas(original) + " " + Comillas(tif));
        ASSERT_EQ(Convertir_Imagen_TIF_en_JPEG(tif.c_str(), jpg.c_str(), 0), 0) << c;
        int rc = 0;
        Ejecutar("djpeg " + Comillas(jpg) + " >/dev/null", &rc);
        EXPECT_EQ(rc, 0);
        comun::Pnm j = SegunImageMagick(jpg, false);
        ASSERT_EQ(j.px.size(), esperado.px.size()) << c;
        size_t distintos = 0;
        for (size_t i = 0; i < j.px.size(); ++i) distintos += (j.px[i] >= 128) != (esperado.px[i] >= 128);
        EXPECT_LT(double(distintos) / double(j.px.size()), 0.01) << c;
    }
    int v = 0;
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(4, &v);
    EXPECT_EQ(v, 1);
    const std::string cuatro = Ruta("cuatro.tif");
    Ejecutar("convert " + Comillas(Datos("formats/minisblack-1c-8b.tiff")) + " -depth 4 " + Comillas(cuatro));
    EXPECT_EQ(Convertir_Imagen_TIF_en_JPEG(cuatro.c_str(), Ruta("cuatro.jpg").c_str(), 0), -132);
    EXPECT_EQ(ErrorActual().sitio, 2488);
    EXPECT_FALSE(fs::exists(Ruta("cuatro.jpg")));
    const std::string zip = Ruta("zip.tif");
    Ejecutar("tiffcp -c zip " + Comillas(original) + " " + Comillas(zip));
    EXPECT_EQ(Convertir_Imagen_TIF_en_JPEG(zip.c_str(), Ruta("zip.jpg").c_str(), 0), -132);
    EXPECT_EQ(ErrorActual().sitio, 2537);
    EXPECT_EQ(Convertir_Imagen_TIF_en_JPEG(zip.c_str(), Ruta("zip.jpg").c_str(), 1), -132);
    EXPECT_EQ(ErrorActual().sitio, 2435);
}

// A conversion hands out and frees buffers of its own; the buffer the host
// holds stays the library's to free at Finalizar_VORNTIFF (LeakSanitizer
// checks it at exit).
TEST_F(VTConversion, LasConversionesNoOlvidanElBufferDelAnfitrion) {
    const std::string img = Ruta("b.img");
    const long d = Documento(img, {{form1_.get(), mc_ccitt4}, {gris_.get(), mc_jpeg}});
    ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 0), 0);
    ASSERT_EQ(SeleccionarImagen_IMG(int(d)), 0);
    ASSERT_EQ(CargarCabecera_IMG(), 0);
    unsigned char* b = nullptr;
    ASSERT_EQ(ConsultarBitmap_IMG(&b), 0);
    const std::string t = Ruta("t.tif");
    ASSERT_EQ(AbrirFichero_TIF(Datos("scans/form1.tif").c_str(), 0), 0);
    ASSERT_EQ(CargarCabecera_TIF(), 0);
    VORNTIFF_Cabecera c;
    unsigned char* bt = nullptr;
    ASSERT_EQ(ConsultarCabecera_TIF(&c), 0);
    ASSERT_EQ(ConsultarBitmap_TIF(&c, &bt), 0);
    ASSERT_EQ(Convertir_Doc_IMG_en_TIF(img.c_str(), int(d), t.c_str(), t.c_str()), 0);
    const std::string j = Ruta("j.img");
    ASSERT_EQ(Convertir_Docs_JPEG_en_IMG(Ruta("Rt.jpg").c_str(), "", j.c_str()), 0);
    EXPECT_EQ(b[0], DatosRegistro(img, d)[0]);  // still valid
    // TearDown's Finalizar_VORNTIFF frees b and bt.
}

// Hostile files kept as regression cases (lengths, sizes and strips that a
// buffer must never be sized from, a damaged JPEG record): each comes back
// with its code, never a crash or an allocation from the bad value.
TEST_F(VTConversion, EntradasDeRegresion) {
    const fs::path carpeta = KESMO_FUZZ_REGRESION;
    auto copia = [&](const char* n) {
        const std::string c = Ruta(n);
        fs::copy_file(carpeta / n, c, fs::copy_options::overwrite_existing);
        return c;
    };
    struct Img {
        const char* nombre;
        short bitmap, conversion;
    };
    unsigned char* b = nullptr;  // given back at every call, as hosts do
    for (const Img& k : {Img{"longitud_negativa.img", -120, -127}, Img{"longitud_enorme.img", -120, -127},
                         Img{"cortado.img", -130, -127}, Img{"jpeg_roto.img", 0, 0}}) {
        const std::string c = copia(k.nombre);
        ASSERT_EQ(AbrirFichero_IMG(c.c_str(), 0), 0);
        ASSERT_EQ(SeleccionarImagen_IMG(26), 0);
        ASSERT_EQ(CargarCabecera_IMG(), 0) << k.nombre;
        EXPECT_EQ(ConsultarBitmap_IMG(&b), k.bitmap) << k.nombre;
        CerrarFichero_IMG();
        const std::string t = Ruta("r.tif");
        EXPECT_EQ(Convertir_Doc_IMG_en_TIF(c.c_str(), 26, t.c_str(), t.c_str()), k.conversion) << k.nombre;
    }
    struct Tif {
        const char* nombre;
        short cabecera, bitmap;
    };
    for (const Tif& k : {Tif{"tiras_enormes.tif", 0, 0} /* libtiff recomputes the count */, Tif{"g4_mas_largo_que_el_fichero.tif", 0, -107},
                         Tif{"ancho_enorme.tif", -106, -107}}) {
        const std::string c = copia(k.nombre);
        ASSERT_EQ(AbrirFichero_TIF(c.c_str(), 0), 0) << k.nombre;
        ASSERT_EQ(CargarCabecera_TIF(), 0);
        VORNTIFF_Cabecera cab;
        EXPECT_EQ(ConsultarCabecera_TIF(&cab), k.cabecera) << k.nombre;
        unsigned char* b = nullptr;
        EXPECT_EQ(ConsultarBitmap_TIF(&cab, &b), k.bitmap) << k.nombre;
        CerrarFichero_TIF();
    }
}

}  // namespace
