// The conversion library's frame (error table, settings, last-file
// information, out texts) and its container API, byte for byte.
#include <dirent.h>

#include "vt_comun.h"

using namespace vt_prueba;
using comun::EscribirBytes;
using comun::LeerBytes;

namespace {

int DescriptoresAbiertos() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class VTMarco : public PruebaVT {};

// Runs first in its own process under CTest: the state as loaded.
TEST(VTMarcoRecienCargado, SinErrorMensajeVacioSitioCero) {
    // The buffer is filled with 'x' and the short set to 77 so the checks can tell that the call
    // really wrote an empty message and place 0, rather than leaving both outputs as they were.
    char m[VORNTIFF_TEXTO];
    std::memset(m, 'x', sizeof m);
    short s = 77;
    // This test depends on being the first library call in its process, so nothing earlier can
    // have set an error or an export format.
    EXPECT_EQ(VORNTIFF_ConsultarError(m, &s), 0);
    EXPECT_STREQ(m, "");
    EXPECT_EQ(s, 0);
    short f = 9;
    EXPECT_EQ(Consultar_Formato_Exportacion(&f), 0);
    EXPECT_EQ(f, 0);
}

// Each case makes one call that must fail, then checks the returned value, the stored code, the
// place number and the exact message. The last case shows the return can differ from the stored
// error: the IMG-to-TIF conversion returns -127, while the recorded error stays the -112 from its
// failed IMG open at place 219.
TEST_F(VTMarco, CodigosSitiosYMensajesExactos) {
    const std::string no_existe = Ruta("no/existe.img");
    struct Caso {
        std::function<short()> llamada;
        short devuelto, codigo, sitio;
        const char* mensaje;
    };
    // No file is written in this test, so every open of a path under Ruta fails, whatever mode is
    // passed, including the mode 2 case.
    const Caso casos[] = {
        {[&] { return AbrirFichero_TIF(Ruta("a.tiff").c_str(), 0); }, -101, -101, 369, "Error al Abrir el Fichero TIFF"},
        {[&] { return AbrirFichero_IMG(no_existe.c_str(), 0); }, -112, -112, 219, "Error al Abrir el Fichero IMG"},
        {[&] { return AbrirFichero_IMG(Ruta("x.img").c_str(), 2); }, -112, -112, 219, "Error al Abrir el Fichero IMG"},
        {[] { return SeleccionarImagen_IMG(0); }, -114, -114, 307, "Error al Seleccionar la Imagen"},
        {[] { return CargarDatosUsuario_IMG(); }, -115, -115, 353, "Error al Cargar los Datos de Usuario"},
        {[] { return CargarCabecera_IMG(); }, -116, -116, 446, "Error al Cargar la Cabecera de IMG"},
        {[] { short l; return ConsultarLongDatos_IMG(&l); }, -117, -117, 508,
         "Error al Consultar la Longitud de los Datos de Usuario"},
        {[] { uint8_t d[4]; return ConsultarDatosUsuario_IMG(d); }, -118, -118, 549,
         "Error al Consultar los Datos de Usuario"},
        {[] { VORNTIFF_Cabecera c; return ConsultarCabecera_IMG(&c); }, -119, -119, 590,
         "Error al Consultar la Cabecera de IMG"},
        {[] { unsigned char* b = nullptr; return ConsultarBitmap_IMG(&b); }, -120, -120, 752,
         "Error al Consultar el Bitmap de IMG"},
        {[] { return GrabarDatosUsuario_IMG(nullptr); }, -123, -123, 870, "Error al Grabar los Datos de Usuario de IMG"},
        {[] { return GrabarCabecera_IMG(); }, -124, -124, 929, "Error al Grabar la Cabecera de Imagen de IMG"},
        {[] { int o; return ConsultarOffset_IMG(&o); }, -126, -126, 1045,
         "Error al Consultar el Offset de Imagen de IMG"},
        {[&] { return Convertir_Docs_JPEG_en_IMG("a.tif", "", Ruta("c.img").c_str()); }, -131, -131, 2164,
         "Error al Convertir el fichero JPEG a IMG"},
        {[&] { return Convertir_Imagen_TIF_en_JPEG(no_existe.c_str(), "x.jpg", 0); }, -132, -132, 2426,
         "Error al Convertir el fichero TIFF a JPEG"},
        {[&] { return Convertir_Doc_IMG_en_TIF(no_existe.c_str(), 0, "a.tif", ""); }, -127, -112, 219,
         "Error al Abrir el Fichero IMG"},
    };
    for (const Caso& c : casos) {
        // The expected message is streamed into each failure report, so a failing case can be told
        // apart from the others in the table.
        EXPECT_EQ(c.llamada(), c.devuelto) << c.mensaje;
        const Error e = ErrorActual();
        EXPECT_EQ(e.codigo, c.codigo) << c.mensaje;
        EXPECT_EQ(e.sitio, c.sitio) << c.mensaje;
        EXPECT_EQ(e.mensaje, c.mensaje);
    }
}

// The order matters: the error set by the failed header load must survive the container call and
// the TIFF close, and is cleared only by the TIFF header load.
TEST_F(VTMarco, LasFuncionesTiffLimpianElErrorLasDeContenedorNo) {
    EXPECT_EQ(CargarCabecera_IMG(), -116);
    EXPECT_EQ(ConsultarTipo_IMG(nullptr), 0);
    EXPECT_EQ(ErrorActual().codigo, -116);  // container functions do not clear
    EXPECT_EQ(CerrarFichero_TIF(), 0);
    EXPECT_EQ(ErrorActual().codigo, -116);  // nor does CerrarFichero_TIF
    EXPECT_EQ(CargarCabecera_TIF(), 0);     // no TIFF open: does nothing, clears
    EXPECT_EQ(ErrorActual().codigo, 0);
    EXPECT_EQ(ErrorActual().mensaje, "");
}

TEST_F(VTMarco, AjustesInformacionYTextosDeSalida) {
    // The quality set is the one Convertir_Imagen_TIF_en_JPEG uses (ImageMagick's estimate).
    const std::string jpg = Ruta("q.jpg");
    // This converts a fixed 8-bit grayscale TIFF and asks ImageMagick's identify for the quality
    // it estimates in the JPEG, so the setting is checked through its effect on the output.
    auto calidad = [&] {
        EXPECT_EQ(Convertir_Imagen_TIF_en_JPEG(Datos("formats/minisblack-1c-8b.tiff").c_str(), jpg.c_str(), 0), 0);
        return std::stoi(comun::Ejecutar("identify -format %Q " + comun::Comillas(jpg)));
    };
    EXPECT_EQ(calidad(), 90);
    Configurar_VORNTIFF(0, 40);
    EXPECT_EQ(calidad(), 40);
    // Quality 101, setting number 1 and quality -1 all return 0, yet the next conversion still
    // comes out at 40, so none of them changed the stored quality.
    EXPECT_EQ(Configurar_VORNTIFF(0, 101), 0);
    EXPECT_EQ(Configurar_VORNTIFF(1, 50), 0);
    EXPECT_EQ(Configurar_VORNTIFF(0, -1), 0);
    EXPECT_EQ(calidad(), 40);

    // v starts at 77 so that the index-5 query proves an unknown index writes 0 instead of leaving
    // v alone.
    int v = 77;
    // The five values describe the TIFF just converted. In the container test, index 0 gives
    // header field 44 and index 3 gives field 56.
    const int esperado[] = {157, 151, 200, 200, 8};  // no resolution in the file: 200
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(VORNTIFF_Consultar_Informacion_Ultimo_Fic(i, &v), 0);
        EXPECT_EQ(v, esperado[i]) << i;
    }
    EXPECT_EQ(VORNTIFF_Consultar_Informacion_Ultimo_Fic(5, &v), 0);
    EXPECT_EQ(v, 0);

    short f = 0;
    // Return values are ignored here; only the round trip from setter to getter is checked.
    Poner_Formato_Exportacion(3);
    Consultar_Formato_Exportacion(&f);
    EXPECT_EQ(f, 3);

    // A last-file name of 400 bytes comes out cut within 256 bytes.
    const std::string largo = Ruta(std::string(200, 'n')) + "/" + std::string(150, 'm') + ".img";
    // The parent directories must exist because the name only reaches the last-file information
    // through a successful open. Mode 1 is the mode the container tests use to write.
    fs::create_directories(fs::path(largo).parent_path());
    ASSERT_EQ(AbrirFichero_IMG(largo.c_str(), 1), 0);
    // The buffer is 64 bytes longer than VORNTIFF_TEXTO and filled with '#'. The check expects the
    // first VORNTIFF_TEXTO - 1 bytes of the name, and the loop after it proves nothing is written
    // at or beyond index VORNTIFF_TEXTO.
    std::vector<char> salida(VORNTIFF_TEXTO + 64, '#');
    EXPECT_EQ(VORNTIFF_Consultar_Ultimo_Fic_Convertido(salida.data()), 0);
    EXPECT_EQ(std::string(salida.data()), largo.substr(0, VORNTIFF_TEXTO - 1));
    for (size_t i = VORNTIFF_TEXTO; i < salida.size(); ++i) ASSERT_EQ(salida[i], '#');
}

// ---- Container API ----------------------------------------------------------

class VTContenedor : public PruebaVT {};

// The sequence is: open an existing file for appending, write a 5-byte user block, write two
// records (header then bitmap), read the offset, close. The file is then checked byte by byte.
TEST_F(VTContenedor, EscribeRegistrosExactos) {
    const std::string img = Ruta("c.img");
    // An existing file, one whole document, is appended to.
    const std::vector<uint8_t> previo = Preambulo(4, 0xAB) + Registro({1, 2}, 8, 8, 1, 1);
    EscribirBytes(img, previo);
    ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 1), 0);
    std::vector<uint8_t> usuario = {1, 2, 3, 4, 5};
    // For 5 bytes of data, the generated 22-byte block stores 7 at byte 18, as pre_esperado below
    // expects.
    EXPECT_EQ(GenerarCabeceraUsuario_IMG(5), 0);
    EXPECT_EQ(GrabarDatosUsuario_IMG(usuario.data()), 0);

    // 70,000 bytes: written in 32,000-byte pieces and the remainder.
    std::vector<uint8_t> bitmap(70000);
    // The pattern i * 7 + 3 (wrapping in uint8_t) makes a misplaced or repeated 32,000-byte piece
    // show up in the comparison.
    for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(i * 7 + 3);
    VORNTIFF_Cabecera c;
    std::memset(c.bytes, 0xEE, sizeof c.bytes);  // caller's junk in the position field and byte 12 slot
    // Field offsets are positions in the 66-byte record. c.bytes starts at record byte 12, after
    // the 12-character marker, which is why direct writes use 58 - 12.
    PonerCampo32(c, 32, int64_t(bitmap.size()));
    PonerCampo16(c, 44, 640);
    PonerCampo16(c, 46, 480);
    PonerCampo16(c, 56, 300);
    c.bytes[58 - 12] = 0x21;  // orientation bits + code 1 ...
    c.bytes[60 - 12] = 8;     // ... but 8 bits per sample: stored as 7
    c.bytes[65 - 12] = 1;
    EXPECT_EQ(GenerarCabecera_IMG(c), 0);
    EXPECT_EQ(GrabarCabecera_IMG(), 0);
    EXPECT_EQ(GrabarBitmap_IMG(bitmap.data()), 0);
    // Second record: 1 bit keeps its type byte.
    c.bytes[58 - 12] = 0x21;
    c.bytes[60 - 12] = 1;
    // With length field 3, only the first 3 bitmap bytes are written for the second record, which
    // is the + 3 in the size check.
    PonerCampo32(c, 32, 3);
    EXPECT_EQ(GenerarCabecera_IMG(c), 0);
    EXPECT_EQ(GrabarCabecera_IMG(), 0);
    EXPECT_EQ(GrabarBitmap_IMG(bitmap.data()), 0);
    int offset = 0;
    // ConsultarOffset_IMG gives the start of the last record written, r2, as checked at the end.
    EXPECT_EQ(ConsultarOffset_IMG(&offset), 0);
    EXPECT_EQ(CerrarFichero_IMG(), 0);

    const std::vector<uint8_t> f = LeerBytes(img);
    const size_t p = previo.size();
    // The user block is 22 bytes plus 5 of data. Each record is 66 header bytes plus its bitmap
    // length.
    const size_t r1 = p + 27;  // the earlier document, then 22 + 5
    ASSERT_EQ(f.size(), r1 + 66 + 70000 + 66 + 3);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + p), previo);
    const std::vector<uint8_t> pre(f.begin() + p, f.begin() + p + 22);
    std::vector<uint8_t> pre_esperado(22, 0);
    std::memcpy(pre_esperado.data(), "DATOS_USUARIO", 13);
    pre_esperado[18] = 7;
    EXPECT_EQ(pre, pre_esperado);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + p + 22, f.begin() + p + 27), usuario);
    EXPECT_EQ(std::memcmp(&f[r1], "KESMO_CABEZA", 12), 0);
    EXPECT_EQ(f[r1 + 12], 0);
    EXPECT_EQ(f[r1 + 13], 0xEE);  // the rest of the caller's header is kept
    // l32 assembles a little-endian 32-bit value from four file bytes.
    const auto l32 = [&](size_t i) { return f[i] | f[i + 1] << 8 | f[i + 2] << 16 | f[i + 3] << 24; };
    // The position field at 38 is rewritten with the record's own file offset, replacing the 0xEE
    // the caller left there.
    EXPECT_EQ(l32(r1 + 38), int(r1));  // position field = own offset
    EXPECT_EQ(l32(r1 + 32), 70000);
    EXPECT_EQ(f[r1 + 58], 7);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + r1 + 66, f.begin() + r1 + 66 + 70000), bitmap);
    const size_t r2 = r1 + 66 + 70000;
    EXPECT_EQ(l32(r2 + 38), int(r2));
    EXPECT_EQ(f[r2 + 58], 0x21);
    EXPECT_EQ(offset, int(r2));

    int v = 0;
    // After writing, the last-file information reflects the last header generated: 640 from field
    // 44 and 300 from field 56.
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(0, &v);
    EXPECT_EQ(v, 640);
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(3, &v);
    EXPECT_EQ(v, 300);
    char nombre[VORNTIFF_TEXTO];
    VORNTIFF_Consultar_Ultimo_Fic_Convertido(nombre);
    EXPECT_EQ(std::string(nombre), img);
}

TEST_F(VTContenedor, LeeDocumentoYRestauraLaPosicionAlFallar) {
    const std::vector<uint8_t> datos = {9, 8, 7, 6, 5, 4, 3};
    const std::string img = Ruta("l.img");
    // The layout is a preamble with 3 bytes of 0x55, a record of 7 bitmap bytes with field 44 set
    // to 10, and a second record whose marker is DARE_DAVERUV.
    EscribirBytes(img, Preambulo(3, 0x55) + Registro(datos, 10, 20, 1, 1) +
                           Registro({1, 2}, 3, 4, 3, 1, "DARE_DAVERUV"));
    ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 0), 0);
    // Selecting position 0 places the reader at the user-data block, so the header load fails
    // there at place 460. The position is left unchanged, which lets the user-data load that
    // follows succeed.
    EXPECT_EQ(SeleccionarImagen_IMG(0), 0);
    // A header load on the user-data block fails and leaves the position.
    EXPECT_EQ(CargarCabecera_IMG(), -116);
    EXPECT_EQ(ErrorActual().sitio, 460);
    EXPECT_EQ(CargarDatosUsuario_IMG(), 0);
    short l = 0;
    EXPECT_EQ(ConsultarLongDatos_IMG(&l), 0);
    EXPECT_EQ(l, 3);
    uint8_t u[3] = {};
    EXPECT_EQ(ConsultarDatosUsuario_IMG(u), 0);
    EXPECT_EQ(u[0], 0x55);
    // A user-data load on a record fails (marker) and leaves the position.
    EXPECT_EQ(CargarDatosUsuario_IMG(), -115);
    EXPECT_EQ(ErrorActual().sitio, 364);
    EXPECT_EQ(CargarCabecera_IMG(), 0);
    VORNTIFF_Cabecera c;
    EXPECT_EQ(ConsultarCabecera_IMG(&c), 0);
    EXPECT_EQ(Campo16(c, 44), 10);
    EXPECT_EQ(Campo32(c, 32), 7);
    unsigned char tipo = 0;
    EXPECT_EQ(ConsultarTipo_IMG(&tipo), 0);
    EXPECT_EQ(tipo, 1);
    unsigned char* b = nullptr;
    EXPECT_EQ(ConsultarBitmap_IMG(&b), 0);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 7), datos);
    int v = 0;
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(4, &v);
    // Index 4 of the last-file information holds the type byte, 1 here.
    EXPECT_EQ(v, 1);
    // "DARE_DAVERUV" loads like "KESMO_CABEZA"; the buffer given back is reused.
    EXPECT_EQ(CargarCabecera_IMG(), 0);
    EXPECT_EQ(ConsultarBitmap_IMG(&b), 0);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
    // At the end of the file: short read, position kept.
    EXPECT_EQ(CargarCabecera_IMG(), -116);
    EXPECT_EQ(ErrorActual().sitio, 446);
    EXPECT_EQ(CargarDatosUsuario_IMG(), -115);
    EXPECT_EQ(ErrorActual().sitio, 353);
    // The last user data and header stay loaded after the failed loads? No:
    // a failed load clears its flag.
    EXPECT_EQ(ConsultarLongDatos_IMG(&l), -117);
    EXPECT_EQ(ConsultarCabecera_IMG(&c), -119);
}

TEST_F(VTContenedor, RegistroCortoDevuelve130YErrorDe120) {
    const std::string img = Ruta("corto.img");
    // Preambulo(0) is 22 bytes, which is why 22 is passed to SeleccionarImagen_IMG. Dropping 40 of
    // the 100 bitmap bytes leaves 60 in the file.
    std::vector<uint8_t> f = Preambulo(0) + Registro(std::vector<uint8_t>(100, 1), 8, 8, 1, 1);
    f.erase(f.end() - 40, f.end());
    EscribirBytes(img, f);
    ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 0), 0);
    ASSERT_EQ(SeleccionarImagen_IMG(22), 0);
    ASSERT_EQ(CargarCabecera_IMG(), 0);
    unsigned char* b = nullptr;
    // The return code is -130, while the stored error is -120 at place 731.
    EXPECT_EQ(ConsultarBitmap_IMG(&b), -130);
    const Error e = ErrorActual();
    EXPECT_EQ(e.codigo, -120);
    EXPECT_EQ(e.sitio, 731);
    EXPECT_EQ(e.mensaje, "Error al Consultar el Bitmap de IMG");
    // The buffer keeps the 60 bytes the file holds, for the caller to recover.
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(b[i], 1) << i;
}

// Lengths read from the file are checked before any allocation.
TEST_F(VTContenedor, LongitudesImposiblesFallanSinReservar) {
    struct Caso {
        int64_t longitud;
        short devuelto, sitio;
    };
    // -5, 2^30 + 1 and 0x7FFFFFF0 fail at place 676 with no buffer handed back. 1000 passes that
    // check but finds only the 3 stored bytes, so it gives -130 at 731.
    const Caso casos[] = {{-5, -120, 676}, {(int64_t{1} << 30) + 1, -120, 676}, {int64_t{0x7FFFFFF0}, -120, 676},
                          {1000, -130, 731}};
    for (const Caso& k : casos) {
        const std::string img = Ruta("largo.img");
        std::vector<uint8_t> f = Registro({1, 2, 3}, 8, 8, 1, 1);
        // The file has no preamble, so byte 32 of the file is the record's length field.
        Poner32(f, 32, k.longitud);
        EscribirBytes(img, f);
        ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 0), 0);
        ASSERT_EQ(CargarCabecera_IMG(), 0);
        unsigned char* b = nullptr;
        EXPECT_EQ(ConsultarBitmap_IMG(&b), k.devuelto) << k.longitud;
        if (k.devuelto == -130) {  // cut short: only what the file holds, kept
            ASSERT_NE(b, nullptr);
            // 1 + 2 + 3 = 6: the three bytes the file holds were kept.
            EXPECT_EQ(b[0] + b[1] + b[2], 6);
        } else {
            EXPECT_EQ(b, nullptr);
        }
        EXPECT_EQ(ErrorActual().codigo, -120);
        EXPECT_EQ(ErrorActual().sitio, k.sitio);
    }
    // User data: a length field below 2, or past the end of the file.
    for (const auto& [campo, sitio] : std::vector<std::pair<int, short>>{{1, 383}, {-300, 383}, {2000, 395}}) {
        const std::string img = Ruta("usuario.img");
        std::vector<uint8_t> f = Preambulo(4) + Registro({1}, 1, 1, 1, 1);
        Poner16(f, 18, campo);
        EscribirBytes(img, f);
        ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 0), 0);
        EXPECT_EQ(CargarDatosUsuario_IMG(), -115);
        EXPECT_EQ(ErrorActual().sitio, sitio);
        // The header load fails at 460, the same place it fails when the reader sits on a user
        // block, showing the failed load did not advance the position.
        EXPECT_EQ(CargarCabecera_IMG(), -116);
        EXPECT_EQ(ErrorActual().sitio, 460);  // the position was restored to the block
    }
}

TEST_F(VTContenedor, ReabrirCierraElFicheroAnterior) {
    const std::string img = Ruta("r.img");
    EscribirBytes(img, Preambulo(2));
    ASSERT_EQ(AbrirFichero_IMG(img.c_str(), 0), 0);
    // The count is taken after the first open, so each of the 50 reopens, alternating modes 0 and
    // 1, must close the previous descriptor to keep it equal.
    const int antes = DescriptoresAbiertos();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(AbrirFichero_IMG(img.c_str(), i % 2), 0);
    EXPECT_EQ(DescriptoresAbiertos(), antes);
    EXPECT_EQ(CerrarFichero_IMG(), 0);
    EXPECT_EQ(DescriptoresAbiertos(), antes - 1);
    // The failed mode 2 open leaves no descriptor behind and does not reopen the closed file.
    EXPECT_EQ(AbrirFichero_IMG(img.c_str(), 2), -112);
    EXPECT_EQ(DescriptoresAbiertos(), antes - 1);
}

}  // namespace
