// Tests of KSM_Fichero: the open and detection matrix with its messages,
// dispatch by kind, the container read as grey, and TIFF, JPEG and BMP files
// written and read back, checked with libtiff's tools, ImageMagick and djpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "apoyo_fichero.h"
#include "casos_apertura.h"

using namespace apoyo;

// The container's image cache of a file: header offset of image i, whether a
// user-data block directly precedes it, and the new-document flag.
struct KSM_FicheroPrueba {
    // Reads the cached header offsets straight from the member, so a test can see whether the
    // cache is filled without calling DameOffset, which fills it: the cache is empty after writing
    // and after Abrir, and full only once DameOffset has run.
    static const std::vector<int32_t>& Offsets(const KSM_Fichero& f) { return f.contenedor_.offsets; }
    static const std::vector<uint8_t>& IniciaDocumento(const KSM_Fichero& f) {
        return f.contenedor_.inicia_documento;
    }
    static bool NuevoDocumento(const KSM_Fichero& f) { return f.contenedor_.nuevo_documento; }
};

// Each case in kCasosApertura gives a name, initial content, mode and requested kind; a nonzero
// tipo means the open must succeed with that kind, and zero means it must throw with the given
// method and message.
TEST(FicheroApertura, MatrizDeDeteccionYApertura) {
    for (const CasoApertura& c : kCasosApertura) {
        SCOPED_TRACE(c.caso);
        Carpeta dir;
        const fs::path ruta = dir / c.nombre;
        Preparar(c.contenido, ruta);
        // Another file is open first: every Abrir closes it.
        fs::copy_file(Datos("scans/w91frag.jpg"), dir / "previo.jpg");
        KSM_Fichero f;
        f.Abrir((dir / "previo.jpg").string(), a_leer, f_null);
        ASSERT_EQ(f.ObtenerTipo(), f_jfif);

        if (c.tipo != 0) {
            EXPECT_NO_THROW(f.Abrir(ruta.string(), c.modo, c.formato));
            EXPECT_EQ(f.ObtenerTipo(), c.tipo);
            EXPECT_EQ(f.ObtenerModo(), c.modo);
            EXPECT_TRUE(fs::exists(ruta));
            // Opening an empty file successfully leaves it at zero bytes; TIFF is left out of this
            // size check.
            if (c.contenido == Contenido::kNada && c.tipo != f_tiff) {
                EXPECT_EQ(fs::file_size(ruta), 0u);
            }
        } else {
            // On a failed open the object falls back to no kind and no mode, so the next
            // LeerImagen fails the same way as on a fresh object.
            EsperaExcepcion([&] { f.Abrir(ruta.string(), c.modo, c.formato); }, c.metodo, c.mensaje);
            EXPECT_EQ(f.ObtenerTipo(), f_null);
            EXPECT_EQ(f.ObtenerModo(), KSM_Fichero::kSinModo);
            EsperaExcepcion([&] { f.LeerImagen(0); }, "LeerImagen", "Formato de imagen desconocido");
            if (c.contenido == Contenido::kNada) {
                // A failed open of a file that did not exist must not leave an empty file behind.
                EXPECT_FALSE(fs::exists(ruta));
            }
        }
        // Cerrar must succeed whether or not the last Abrir succeeded, and it resets kind and mode
        // each time.
        EXPECT_NO_THROW(f.Cerrar());
        EXPECT_EQ(f.ObtenerTipo(), f_null);
        EXPECT_EQ(f.ObtenerModo(), KSM_Fichero::kSinModo);
    }
}

// A name of three characters has no extension: "jpg" itself is not a JPEG name.
TEST(FicheroApertura, NombreDeTresLetrasNoTieneExtension) {
    Carpeta dir;
    const fs::path antes = fs::current_path();
    // The working directory is changed so that "jpg" is a bare relative name with no directory
    // part; it is restored at the end of the test.
    fs::current_path(dir.Ruta());
    EscribirTexto("jpg", "no es una imagen");
    EscribirTexto("xjpg", "no es una imagen");
    KSM_Fichero f;
    EsperaExcepcion([&] { f.Abrir("jpg", a_leer, f_null); }, "Abrir()", "Formato de fichero desconocido");
    // "xjpg" has no dot but still ends in the three letters, so it opens as JFIF even though its
    // content is text: Abrir in read mode does not decode the content.
    EXPECT_NO_THROW(f.Abrir("xjpg", a_leer, f_null));
    EXPECT_EQ(f.ObtenerTipo(), f_jfif);
    f.Cerrar();
    fs::current_path(antes);
}

TEST(FicheroApertura, NombreConCeroNoSeAbre) {
    Carpeta dir;
    KSM_Fichero f;
    // The std::string holds an embedded NUL, so its tail looks like ".jpg" while the C path would
    // stop at "a.img"; Abrir must reject the name and create no file.
    const std::string nombre = (dir / "a.img").string() + std::string("\0.jpg", 5);
    EsperaExcepcion([&] { f.Abrir(nombre, a_escribir, f_vorn); }, "Abrir()", "Nombre de fichero no valido");
    EXPECT_FALSE(fs::exists(dir / "a.img"));
}

// ------------------------------------------------------------------ dispatch

TEST(FicheroDespacho, SinFicheroAbierto) {
    // A default-constructed object has no kind and no mode, and every operation below throws the
    // message of its own dispatch instead of touching a file.
    KSM_Fichero f;
    EXPECT_EQ(f.ObtenerTipo(), f_null);
    EXPECT_EQ(f.ObtenerModo(), KSM_Fichero::kSinModo);
    EXPECT_NO_THROW(f.Cerrar());
    auto img = Bitonal(16, 4);
    KSM_Info info;
    long a, r, u;
    EsperaExcepcion([&] { f.LeerImagen(0); }, "LeerImagen", "Formato de imagen desconocido");
    EsperaExcepcion([&] { f.LeerImagen(3); }, "LeerImagen", "Formato de imagen desconocido");
    EsperaExcepcion([&] { f.GuardarImagen(*img, mc_no_comp, 0); }, "GuardarImagen()",
                    "Tipo de fichero no soportado para guardar");
    EsperaExcepcion([&] { f.DameOffset(0); }, "DameOffset()", "Tipo de imagen desconocido o fichero no abierto");
    EsperaExcepcion([&] { f.OffsetSiguienteImagen(0); }, "OffsetSiguienteImagen()",
                    "Tipo de fichero no es tiff ni img.");
    EsperaExcepcion([&] { f.DamePosItem(0); }, "DameOffset()", "Tipo de imagen desconocido o fichero no abierto");
    EsperaExcepcion([&] { f.DameOffsetItem(0, 0); }, "DameOffset()",
                    "Tipo de imagen desconocido o fichero no abierto");
    // With no file, CalculaOffsetsIMG fails at its first seek, to the user data, whatever the
    // offset.
    EsperaExcepcion([&] { f.CalculaOffsetsIMG(5000, a, r, u); }, "CalculaOffsetsIMG",
                    "No se puede hacer fseek a los datos de usuario.");
    EsperaExcepcion([&] { f.CargarDatosIMG(info, 22); }, "CargarDatosIMG", "Error en fseek");
    EsperaExcepcion([&] { f.EscribirDatosIMG(info, 22); }, "EscribirDatosIMG", "Error en fseek");
    const uint8_t datos[3] = {1, 2, 3};
    EsperaExcepcion([&] { f.EscribirTAGFirma(datos, 3, 2); }, "AnadirImagen()",
                    "El fichero no es TIFF o no esta abierto para añadir", "EscribirTAGFirma");
}

TEST(FicheroDespacho, JpegYBmpTienenUnaSolaImagen) {
    Carpeta dir;
    fs::copy_file(Datos("scans/w91frag.jpg"), dir / "j.jpg");
    fs::copy_file(Datos("formats/rgb-3c-8b.bmp"), dir / "b.bmp");
    for (const char* nombre : {"j.jpg", "b.bmp"}) {
        SCOPED_TRACE(nombre);
        KSM_Fichero f;
        f.Abrir((dir / nombre).string(), a_leer, f_null);
        // JPEG and BMP hold exactly one picture, so any index other than 0, negative ones
        // included, is rejected.
        EsperaExcepcion([&] { f.LeerImagen(1); }, "LeerImagen", "para tipo bmp o jpeg solo hay una imagen por fichero");
        EsperaExcepcion([&] { f.LeerImagen(-1); }, "LeerImagen",
                        "para tipo bmp o jpeg solo hay una imagen por fichero");
        // For JPEG and BMP, DameOffset returns 0 for any index, because the only picture starts at
        // the beginning.
        EXPECT_EQ(f.DameOffset(7), 0);
        EXPECT_EQ(f.DameOffset(0), 0);
        EsperaExcepcion([&] { f.OffsetSiguienteImagen(0); }, "OffsetSiguienteImagen()",
                        "Tipo de fichero no es tiff ni img.");
        EsperaExcepcion([&] { f.DamePosItem(0); }, "DameOffset()", "Tipo de imagen desconocido o fichero no abierto");
        f.Cerrar();
    }
}

TEST(FicheroDespacho, PosicionesDeTiff) {
    Carpeta dir;
    fs::copy_file(Datos("formats/miniswhite-1c-1b.tiff"), dir / "t.tif");
    KSM_Fichero f;
    f.Abrir((dir / "t.tif").string(), a_leer, f_null);
    // For TIFF an offset is a page index: DameOffset returns its argument, and
    // OffsetSiguienteImagen adds one without checking the page count.
    EXPECT_EQ(f.DameOffset(7), 7);
    EXPECT_EQ(f.OffsetSiguienteImagen(7), 8);  // not checked against the page count
    // The sample TIFF has a single page, so page 1 is out of range.
    EsperaExcepcion([&] { f.LeerImagen(1); }, "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)",
                    "No puedo leer en la posicion especificada");
    auto img = f.LeerImagen(0);
    EXPECT_EQ(img->BitsPorPixel(), 1);
    // ObtenerCompresion reports the compression of the last page read, not of the file.
    EXPECT_EQ(f.ObtenerCompresion(), mc_no_comp);  // the page is stored uncompressed
    // Read-only: no page may be written.
    EsperaExcepcion([&] { f.GuardarImagen(*img, mc_ccitt4, 0); }, "GuardarImagenTiff()",
                    "El fichero no es TIFF o no esta abierto para escribir o añadir");
    const uint8_t datos[1] = {9};
    EsperaExcepcion([&] { f.EscribirTAGFirma(datos, 1, 2); }, "AnadirImagen()",
                    "El fichero no es TIFF o no esta abierto para añadir", "EscribirTAGFirma");
    EsperaExcepcion([&] { f.DameOffsetItem(0, 0); }, "DameOffset()",
                    "Tipo de imagen desconocido o fichero no abierto");
}

// --------------------------------------------------------------- container

namespace {

// Size of the user data of every document.
int32_t DatosUsuario() { return KSM_Contenedor::TamanoDatosUsuario(); }

}  // namespace

TEST(FicheroContenedor, DocumentosEscritosPorLaClaseSeRecorren) {
    Carpeta dir;
    const std::string ruta = (dir / "c.img").string();
    auto frente = Bitonal(100, 10);
    auto gris = Gris(60, 20);
    {
        KSM_Fichero f;
        f.Abrir(ruta, a_escribir, f_vorn);
        f.EmpezarDocumento();
        // EmpezarDocumento only raises the flag; the next GuardarImagen writes the user-data block
        // before the picture and lowers it.
        EXPECT_TRUE(KSM_FicheroPrueba::NuevoDocumento(f));
        f.GuardarImagen(*frente, mc_no_comp, 0);
        EXPECT_FALSE(KSM_FicheroPrueba::NuevoDocumento(f));
        // The first header starts right after the 22-byte user-data header and its DatosUsuario()
        // bytes of user data.
        EXPECT_EQ(f.UltimoOffset(), 22 + DatosUsuario());
        f.GuardarImagen(*gris, mc_jpeg, 90);  // the back: no user data before it
        // The second record follows the first header and its 160 data bytes, 66 + 160 further on;
        // 160 is 100 pixels padded to 128 bits, or 16 bytes, times 10 rows.
        EXPECT_EQ(f.UltimoOffset(), 22 + DatosUsuario() + 66 + 160);
        f.EmpezarDocumento();
        f.GuardarImagen(*frente, mc_ccitt4, 0);
        EXPECT_TRUE(KSM_FicheroPrueba::Offsets(f).empty());  // writing does not fill the cache
        f.Cerrar();
    }
    const auto bytes = LeerBytes(ruta);
    ASSERT_GE(bytes.size(), size_t(22 + DatosUsuario() + 66 + 160));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), std::string("DATOS_USUARIO\0", 14));
    // The 16-bit field at byte 18 holds the user-data size plus 2.
    EXPECT_EQ(L16(bytes, 18), DatosUsuario() + 2);
    const size_t h = 22 + size_t(DatosUsuario());
    EXPECT_EQ(std::string(bytes.begin() + h, bytes.begin() + h + 12), "KESMO_CABEZA");
    // The data size stored at h+32 is 160, and width and height follow at h+44 and h+46.
    EXPECT_EQ(L32(bytes, h + 32), 160u);
    EXPECT_EQ(L16(bytes, h + 44), 100);
    EXPECT_EQ(L16(bytes, h + 46), 10);

    KSM_Fichero f;
    f.Abrir(ruta, a_leer, f_null);
    ASSERT_EQ(f.ObtenerTipo(), f_vorn);
    // The first DameOffset scans the file and fills the cache; the indices 0..2 map to the three
    // headers.
    const long o0 = f.DameOffset(0), o1 = f.DameOffset(1), o2 = f.DameOffset(2);
    EXPECT_EQ(o0, long(h));
    EXPECT_EQ(o1, long(h) + 66 + 160);
    EXPECT_EQ(f.DameOffset(3), -1);
    EXPECT_EQ(f.DameOffset(-1), -1);
    // An index past the int32 range returns -1 instead of wrapping around to a valid entry.
    EXPECT_EQ(f.DameOffset(long(INT32_MAX) + 1), -1);
    EXPECT_EQ(KSM_FicheroPrueba::Offsets(f), (std::vector<int32_t>{int32_t(o0), int32_t(o1), int32_t(o2)}));
    // Records 0 and 2 were written after EmpezarDocumento, so they are preceded by user data;
    // record 1, the back, is not.
    EXPECT_EQ(KSM_FicheroPrueba::IniciaDocumento(f), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(f.OffsetSiguienteImagen(o0), o1);
    EXPECT_EQ(f.OffsetSiguienteImagen(o1), o2);
    EXPECT_EQ(f.OffsetSiguienteImagen(o2), -1);
    // DamePosItem maps a header offset back to its index and throws for any offset that is not
    // exactly a header, such as o0 + 1.
    EXPECT_EQ(f.DamePosItem(o2), 2);
    // DameOffsetItem(0, 1) is the second picture of the first document; document 1 has only one
    // picture, so asking for its second throws.
    EXPECT_EQ(f.DameOffsetItem(0, 1), o1);
    EsperaExcepcion([&] { f.DameOffsetItem(1, 1); }, "DameOffsetItem", "no existe la imagen para el item indicado");
    EsperaExcepcion([&] { f.DameOffsetItem(long(INT32_MAX) + 5, 0); }, "DameOffsetItem",
                    "no existe la imagen para el item indicado");
    EsperaExcepcion([&] { f.DamePosItem(o0 + 1); }, "DamePosItem()",
                    "el offset proporcionado no se corresponde a ninguna imagen");
    long a = 0, r = 0, u = 0;
    // For o0 the outputs are o0 itself, the next record o1 and 22, where the user data of the
    // first document starts.
    f.CalculaOffsetsIMG(o0, a, r, u);
    EXPECT_EQ(a, o0);
    EXPECT_EQ(r, o1);
    EXPECT_EQ(u, 22);
    f.CalculaOffsetsIMG(o2, a, r, u);
    // The last record has no next record, so the second output is -1.
    EXPECT_EQ(r, -1);

    auto leida = f.LeerImagen(o0);
    // 0, 7 and 1 are the codes reported for the records written with mc_no_comp, mc_jpeg and
    // mc_ccitt4.
    EXPECT_EQ(f.ObtenerCompresion(), 0);
    EXPECT_EQ(Bits(*leida, 100), Bits(*frente, 100));
    auto jpeg = f.LeerImagen(o1);
    EXPECT_EQ(f.ObtenerCompresion(), 7);
    EXPECT_EQ(jpeg->BitsPorPixel(), 8);
    // The JPEG record is lossy, so pixels are allowed to differ by up to 24.
    EXPECT_LE(DiferenciaMaxima(Pixeles(*jpeg), Pixeles(*gris)), 24);
    auto g4 = f.LeerImagen(o2);
    EXPECT_EQ(f.ObtenerCompresion(), 1);
    // The G4 record reads back at the padded width of 128, while the bits compared are taken over
    // the written width of 100.
    EXPECT_EQ(g4->Ancho(), 128);
    EXPECT_EQ(Bits(*g4, 100), Bits(*frente, 100));
    // Offsets beyond the int32 range or negative fail at the seek instead of reading wrong bytes.
    EsperaExcepcion([&] { f.LeerImagen(long(INT32_MAX) + 1); }, "LeerFicheroIMG", "No se puede hacer fseek");
    EsperaExcepcion([&] { f.LeerImagen(-5); }, "LeerFicheroIMG", "No se puede hacer fseek");
    // Opened for reading: nothing can be appended.
    EsperaExcepcion([&] { f.GuardarImagen(*frente, mc_no_comp, 0); }, "GuardarImagenImg()",
                    "El fichero no es TIFF o no esta abierto para escribir o añadir");
    // Opening again clears the cache.
    f.Abrir(ruta, a_leer, f_null);
    // Abrir empties the cache and resets UltimoOffset to 0.
    EXPECT_TRUE(KSM_FicheroPrueba::Offsets(f).empty());
    EXPECT_EQ(f.UltimoOffset(), 0);
}

// Kind 5 only comes from a missing file; the records another writer appends
// to the shared file are read as grey.
TEST(FicheroContenedor, GrisLeeLoQueOtroEscribe) {
    Carpeta dir;
    const std::string ruta = (dir / "g.img").string();
    KSM_Fichero lector;
    // Opening a missing file in append mode with f_vorn_gris creates it, so the other writer below
    // finds it empty.
    lector.Abrir(ruta, a_anadir, f_vorn_gris);
    ASSERT_EQ(lector.ObtenerTipo(), f_vorn_gris);
    ASSERT_TRUE(fs::exists(ruta));

    auto bitonal = Bitonal(100, 12);
    auto gris = Gris(40, 9);
    KSM_Fichero escritor;
    // The file is still empty, so there is nothing to detect and the requested kind f_vorn is
    // used.
    escritor.Abrir(ruta, a_anadir, f_vorn);  // still empty: opened by the kind given
    ASSERT_EQ(escritor.ObtenerTipo(), f_vorn);
    escritor.EmpezarDocumento();
    escritor.GuardarImagen(*bitonal, mc_ccitt4, 0);
    const long g4 = escritor.UltimoOffset();
    escritor.GuardarImagen(*gris, mc_no_comp, 0);
    const long crudo = escritor.UltimoOffset();
    escritor.GuardarImagen(*gris, mc_jpeg, 95);
    const long jpeg = escritor.UltimoOffset();

    // The reader reads records appended after it opened the file, at the offsets the writer
    // reported.
    auto a = lector.LeerImagen(g4);
    ASSERT_EQ(a->BitsPorPixel(), 8);
    EXPECT_EQ(a->Ancho(), 128);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(a->filas[y][x], bitonal->LeerPixel(x, y) ? 0 : 255) << x << "," << y;
    auto b = lector.LeerImagen(crudo);
    ASSERT_EQ(b->BitsPorPixel(), 8);
    // Raw grey round-trips exactly; the JPEG record below is allowed a difference of 16.
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*b), Pixeles(*gris)), 0);
    auto c = lector.LeerImagen(jpeg);
    EXPECT_LE(DiferenciaMaxima(Pixeles(*c), Pixeles(*gris)), 16);
    EXPECT_EQ(lector.ObtenerCompresion(), 7);
    // Kind 5 reads at explicit offsets only.
    EsperaExcepcion([&] { lector.GuardarImagen(*gris, mc_no_comp, 0); }, "GuardarImagen()",
                    "Tipo de fichero no soportado para guardar");
    // Kind 5 keeps no cache of offsets, so DameOffset and OffsetSiguienteImagen are rejected,
    // while CalculaOffsetsIMG still walks from an explicit offset.
    EsperaExcepcion([&] { lector.DameOffset(0); }, "DameOffset()",
                    "Tipo de imagen desconocido o fichero no abierto");
    EsperaExcepcion([&] { lector.OffsetSiguienteImagen(g4); }, "OffsetSiguienteImagen()",
                    "Tipo de fichero no es tiff ni img.");
    long an = 0, re = 0, du = 0;
    lector.CalculaOffsetsIMG(g4, an, re, du);
    EXPECT_EQ(re, crudo);
}

// ---------------------------------------------------------------------- TIFF

TEST(FicheroTiff, PaginasEscritasSeLeenYLasHerramientasLasAbren) {
    Carpeta dir;
    const std::string ruta = (dir / "p.tif").string();
    // 203 is not a multiple of 8, so row padding in every bitonal page is exercised.
    auto bitonal = Bitonal(203, 37, 300);
    auto gris = Gris(64, 30, 200);
    struct Pagina {
        const KSM_Imagen* img;
        int compresion;
        const char* etiqueta;  // as tiffinfo names the compression
        int leida;             // compression read back
    };
    // leida is the compression ObtenerCompresion reports after reading each page: the signed
    // variant reads back as plain mc_ccitt4, and -1 marks the JPEG page, after which the previous
    // value remains.
    const Pagina paginas[] = {
        {bitonal.get(), mc_ccitt4, "CCITT Group 4", mc_ccitt4},
        {bitonal.get(), mc_ccitt4_firmado_comprimido, "CCITT Group 4", mc_ccitt4},
        {gris.get(), mc_no_comp, "None", mc_no_comp},
        {bitonal.get(), mc_packbits, "PackBits", mc_packbits},
        {gris.get(), mc_jpeg, "JPEG", -1},
    };
    {
        KSM_Fichero f;
        f.Abrir(ruta, a_escribir, f_tiff);
        for (const Pagina& p : paginas) f.GuardarImagen(*p.img, p.compresion, 90);
        EXPECT_EQ(f.DameOffset(4), 4);
        f.Cerrar();
    }
    // A TIFF file starts with its byte-order mark, and 'I' marks little-endian.
    ASSERT_EQ(LeerBytes(ruta)[0], 'I');
    int rc = 0;
    const std::string info = Ejecutar("tiffinfo " + Comillas(ruta) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << info;
    size_t pos = 0;
    for (const Pagina& p : paginas) {
        // pos carries over from the last match, so the labels must appear in tiffinfo's output in
        // page order.
        pos = info.find(std::string("Compression Scheme: ") + p.etiqueta, pos);
        EXPECT_NE(pos, std::string::npos) << p.etiqueta << "\n" << info;
    }
    // ImageMagick decodes every lossless page to the picture written.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The "[i]" suffix makes ImageMagick read only page i of the file.
        const Pnm segun = SegunImageMagick(ruta + "[" + std::to_string(i) + "]", false);
        EXPECT_EQ(DiferenciaMaxima(segun, Pixeles(*paginas[i].img)), 0);
    }

    // Read back through the class; the file is detected.
    KSM_Fichero f;
    f.Abrir(ruta, a_leer, f_null);
    ASSERT_EQ(f.ObtenerTipo(), f_tiff);
    // anterior starts at 0 and is only used at page 4, the JPEG page, after which it holds page
    // 3's mc_packbits.
    uint8_t anterior = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto img = f.LeerImagen(i);
        const int tolerancia = paginas[i].compresion == mc_jpeg ? 24 : 0;
        EXPECT_LE(DiferenciaMaxima(Pixeles(*img), Pixeles(*paginas[i].img)), tolerancia);
        EXPECT_EQ(img->DPI(), paginas[i].img->DPI());
        // JPEG pages leave the previous value.
        EXPECT_EQ(f.ObtenerCompresion(), paginas[i].leida >= 0 ? paginas[i].leida : anterior);
        anterior = uint8_t(f.ObtenerCompresion());
    }
    EsperaExcepcion([&] { f.LeerImagen(5); }, "", "No puedo leer en la posicion especificada");
    f.Cerrar();

    // Appending to the existing file adds a page after the others.
    f.Abrir(ruta, a_anadir, f_null);
    ASSERT_EQ(f.ObtenerTipo(), f_tiff);
    f.GuardarImagen(*gris, mc_packbits, 0);
    f.Cerrar();
    // identify prints one line per page, so wc -l counts five pages written plus the one appended.
    const std::string cuenta = Ejecutar("identify " + Comillas(ruta) + " 2>/dev/null | wc -l");
    EXPECT_EQ(std::stoi(cuenta), 6);
    f.Abrir(ruta, a_leer, f_tiff);
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*f.LeerImagen(5)), Pixeles(*gris)), 0);
}

// Reading pages of a TIFF being written leaves the pages still to come intact.
TEST(FicheroTiff, LeerMientrasSeEscribe) {
    Carpeta dir;
    const std::string ruta = (dir / "w.tif").string();
    auto a = Bitonal(203, 37, 300), b = Bitonal(99, 20, 200, 4);
    auto g = Gris(31, 17);
    // Both modes are tried on a fresh file, so append mode also starts from no pages.
    for (int modo : {a_escribir, a_anadir}) {
        SCOPED_TRACE(modo);
        fs::remove(ruta);
        KSM_Fichero f;
        f.Abrir(ruta, modo, f_tiff);
        EsperaExcepcion([&] { f.LeerImagen(0); }, "", "No puedo leer en la posicion especificada");
        f.GuardarImagen(*a, mc_ccitt4, 0);
        // Reading page 0 right after writing it must not disturb the pages that are written later.
        EXPECT_EQ(Bits(*f.LeerImagen(0), 203), Bits(*a, 203));
        f.GuardarImagen(*b, mc_packbits, 0);
        EXPECT_EQ(Bits(*f.LeerImagen(1), 99), Bits(*b, 99));
        EXPECT_EQ(f.ObtenerCompresion(), mc_packbits);
        EXPECT_EQ(Bits(*f.LeerImagen(0), 203), Bits(*a, 203));
        f.GuardarImagen(*g, mc_no_comp, 0);
        f.Cerrar();
        int rc = 0;
        const std::string info = Ejecutar("tiffinfo " + Comillas(ruta) + " 2>&1", &rc);
        EXPECT_EQ(rc, 0) << info;
        const size_t g4 = info.find("Compression Scheme: CCITT Group 4");
        const size_t pb = info.find("Compression Scheme: PackBits");
        const size_t no = info.find("Compression Scheme: None");
        // The three compressions must appear in the order written, which shows that no page was
        // lost or overwritten by the reads in between.
        EXPECT_TRUE(g4 < pb && pb < no && no != std::string::npos) << info;
        EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta + "[0]", false), Pixeles(*a)), 0);
        EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta + "[1]", false), Pixeles(*b)), 0);
        EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta + "[2]", false), Pixeles(*g)), 0);
    }
}

TEST(FicheroDespacho, ImagenSinPixelesNoSeGuarda) {
    Carpeta dir;
    KSM_Imagen vacia;
    for (int tipo : {f_tiff, f_vorn, f_jfif, f_bmp}) {
        SCOPED_TRACE(tipo);
        KSM_Fichero f;
        const fs::path ruta = dir / ("v" + std::to_string(tipo));
        f.Abrir(ruta.string(), a_escribir, tipo);
        EsperaExcepcion([&] { f.GuardarImagen(vacia, mc_no_comp, 0); }, "GuardarImagen()",
                        "La imagen no tiene pixeles que guardar");
        f.Cerrar();
        // A rejected save writes nothing, so non-TIFF files stay at zero bytes.
        if (tipo != f_tiff) {
            EXPECT_EQ(fs::file_size(ruta), 0u);
        }
    }
}

// ---------------------------------------------------------------- JPEG, BMP

TEST(FicheroJpeg, SeLeeSiempreDesdeElPrincipio) {
    Carpeta dir;
    fs::copy_file(Datos("scans/w91frag.jpg"), dir / "j.jpg");
    KSM_Fichero f;
    f.Abrir((dir / "j.jpg").string(), a_leer, f_null);
    // Each LeerImagen decodes from the start of the file, so reading twice gives the same pixels.
    auto a = f.LeerImagen(0);
    auto b = f.LeerImagen(0);
    EXPECT_EQ(a->Ancho(), 844);
    EXPECT_EQ(a->Alto(), 628);
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*a), Pixeles(*b)), 0);
    // libjpeg's own tool decodes the same pixels.
    Pnm djpeg;
    // djpeg -pnm decodes to PNM on standard output, and its pixels must match the class's exactly.
    ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(dir / "j.jpg")), djpeg));
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*a), djpeg), 0);
    // Opened for reading: nothing is written.
    auto g = Gris(10, 10);
    EsperaExcepcion([&] { f.GuardarImagen(*g, mc_jpeg, 90); }, "GuardarImagenJfif",
                    "El fichero no es JPEG o no esta abierto para escribir");
    // The file size is unchanged, so the rejected save wrote nothing.
    EXPECT_EQ(fs::file_size(dir / "j.jpg"), fs::file_size(Datos("scans/w91frag.jpg")));
}

TEST(FicheroJpeg, EscritoSeLeeYSeAnadeAlFinal) {
    Carpeta dir;
    const std::string ruta = (dir / "nuevo.jpg").string();
    auto gris = Gris(120, 80, 300);
    auto otra = Gris(30, 20, 100, 7);
    KSM_Fichero f;
    f.Abrir(ruta, a_escribir, f_jfif);
    auto bitonal = Bitonal(8, 8);
    // The JPEG writer refuses 1-bit pictures before writing any byte.
    EsperaExcepcion([&] { f.GuardarImagen(*bitonal, mc_jpeg, 90); }, "GuardarImagenJfif",
                    "No se pueden guardar imagenes en blanco y negro");
    EXPECT_EQ(fs::file_size(ruta), 0u);
    f.GuardarImagen(*gris, mc_no_comp, 95);  // the compression is not looked at
    f.Cerrar();
    const auto tamano = fs::file_size(ruta);

    Pnm djpeg;
    ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(ruta)), djpeg));
    EXPECT_LE(DiferenciaMaxima(djpeg, Pixeles(*gris)), 16);
    // identify's %x %y %U prints the resolution and its unit, so finding 300 shows the DPI was
    // stored.
    EXPECT_NE(Ejecutar("identify -format '%x %y %U' " + Comillas(ruta)).find("300"), std::string::npos);

    // Read and write: the next stream goes after the first, which still reads.
    f.Abrir(ruta, a_leer_anadir, f_null);
    ASSERT_EQ(f.ObtenerTipo(), f_jfif);
    auto primera = f.LeerImagen(0);
    // In read-and-append mode the first stream still decodes the same as djpeg's output.
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*primera), djpeg), 0);
    EXPECT_EQ(primera->DPI(), 300);
    // The second stream is written after the first, and LeerImagen(0) still returns the first.
    f.GuardarImagen(*otra, mc_jpeg, 80);
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*f.LeerImagen(0)), djpeg), 0);
    f.Cerrar();
    const auto tamano2 = fs::file_size(ruta);
    EXPECT_GT(tamano2, tamano);
    // Append mode too; the bytes before stay as they were.
    const auto antes = LeerBytes(ruta);
    f.Abrir(ruta, a_anadir, f_jfif);
    f.GuardarImagen(*otra, mc_jpeg, 80);
    f.Cerrar();
    const auto despues = LeerBytes(ruta);
    ASSERT_GT(despues.size(), antes.size());
    EXPECT_TRUE(std::equal(antes.begin(), antes.end(), despues.begin()));
    // The appended stream is a JFIF stream of its own.
    const std::vector<uint8_t> segundo(despues.begin() + long(tamano), despues.begin() + long(tamano2));
    EscribirBytes(dir / "segundo.jpg", segundo);
    Pnm s2;
    ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(dir / "segundo.jpg")), s2));
    EXPECT_LE(DiferenciaMaxima(s2, Pixeles(*otra)), 24);
}

TEST(FicheroBmp, GuardarDosVecesDejaLaUltimaImagen) {
    Carpeta dir;
    const std::string ruta = (dir / "b.bmp").string();
    auto grande = Color(90, 70);
    auto bitonal = Bitonal(37, 11);
    KSM_Fichero f;
    f.Abrir(ruta, a_escribir, f_bmp);
    f.GuardarImagen(*grande, mc_no_comp, 0);
    // In write mode a second save replaces the picture instead of adding one.
    f.GuardarImagen(*bitonal, mc_no_comp, 0);
    f.Cerrar();
    // 14-byte file header, 40-byte header with two colours, 11 rows of 8 bytes.
    EXPECT_EQ(fs::file_size(ruta), 14u + 48u + 11u * 8u);
    EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta, false), Pixeles(*bitonal)), 0);

    f.Abrir(ruta, a_leer, f_null);
    ASSERT_EQ(f.ObtenerTipo(), f_bmp);
    auto leida = f.LeerImagen(0);
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*leida), Pixeles(*bitonal)), 0);
    EXPECT_EQ(leida->que_es_fondo, 1);
    EXPECT_EQ(f.ObtenerCompresion(), mc_no_comp);
    // BMP reading also restarts at the start each time.
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*f.LeerImagen(0)), Pixeles(*bitonal)), 0);
    EsperaExcepcion([&] { f.GuardarImagen(*bitonal, mc_no_comp, 0); }, "GuardarImagenBMP()",
                    "El fichero no es BMP o no esta abierto para escribir");
}

TEST(FicheroBmp, ColorDeLosDatosDePrueba) {
    Carpeta dir;
    fs::copy_file(Datos("formats/rgb-3c-8b.bmp"), dir / "c.bmp");
    KSM_Fichero f;
    f.Abrir((dir / "c.bmp").string(), a_leer, f_bmp);
    auto img = f.LeerImagen(0);
    EXPECT_EQ(img->BitsPorPixel(), 24);
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*img), SegunImageMagick((dir / "c.bmp").string(), true)), 0);
}

// The destructor closes what the owner left open.
TEST(FicheroCierre, ElDestructorCierraElFichero) {
    Carpeta dir;
    // Counts the entries in /proc/self/fd; each count includes the iterator's own descriptor, so
    // counts taken the same way compare.
    auto descriptores = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const size_t antes = descriptores();
    {
        KSM_Fichero f;
        f.Abrir((dir / "c.img").string(), a_escribir, f_vorn);
        // The open container holds a descriptor while the object lives.
        EXPECT_GT(descriptores(), antes);
    }
    {
        KSM_Fichero f;
        f.Abrir((dir / "t.tif").string(), a_escribir, f_tiff);
    }
    // Both the container and the TIFF file are released by the destructor alone, since neither
    // object called Cerrar.
    EXPECT_EQ(descriptores(), antes);
}
