// kesmo_trabajo: the main job. Acts as a host application would: creates the
// components by their ProgIDs through the component layer (no link to the
// component libraries), builds synthetic grey cheques (slightly rotated, on a
// white or black surround), exchanges them as DIBs, cleans them with the
// filter component (threshold, deskew, crop, line and black-mass removal,
// object search; the cleaning sequence of KSM_Limpieza), stores them with
// their user data in a container, walks it, exports one document to TIFF,
// seals the stored documents with the signing library and checks the seals,
// and exports one document through the conversion library, printing what it
// did.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IKSM_Fichero_COM.h"
#include "IKSM_Filtros_COM.h"
#include "IKSM_GestorError.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"
#include "KSM_Limpieza.h"
#include "KSM_Plataforma.h"
#include "KESMOFirma.h"
#ifdef KESMO_CON_VORNTIFF
#include "trabajo_vorntiff.h"
#endif
#include "anfitrion.h"

using namespace anfitrion;

namespace {

// A grey cheque on a surround: printed text-like marks, a ruled amount box,
// a signature stroke, the code line band; rotated by `grados` about the
// centre. Rows top first.
std::vector<uint8_t> GenerarCheque(int ancho, int alto, double grados, uint8_t fondo, unsigned semilla) {
    // The cheque covers 85% of the width and 80% of the height, so the rotated result keeps a
    // surround on every side. For 1700 x 800 it is 1445 x 640, filled with the paper grey 235
    // before any marks are drawn.
    const int cw = ancho * 85 / 100, ch = alto * 80 / 100;
    std::vector<uint8_t> cheque(static_cast<size_t>(cw) * ch, 235);
    std::mt19937 r(semilla);
    // Fills the inclusive rectangle (x0,y0)-(x1,y1) with grey v, clipped to the cheque. Marks
    // drawn near an edge, or pushed past it by the random widths, are cut rather than written out
    // of range.
    auto rect = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = std::max(0, y0); y <= std::min(ch - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(cw - 1, x1); ++x) cheque[size_t(y) * cw + x] = v;
    };
    // Four rows of dark blocks (grey 20 to 59) stand for text. For a 640-row cheque the rows start
    // at y 64, 155, 246 and 337, and each row runs from x = cw/20 until it passes three fifths of
    // the width.
    for (int linea = 0; linea < 4; ++linea) {  // lines of "characters"
        int x = cw / 20, y = ch / 10 + linea * ch / 7;
        while (x < cw * 3 / 5) {
            // Widths of 6 to 15 and heights of 14 to 21 pixels come from the generator seeded with
            // semilla, so the same seed always draws the same cheque.
            int w = 6 + r() % 10, h = 14 + r() % 8;
            rect(x, y, x + w, y + h, static_cast<uint8_t>(20 + r() % 40));
            // A gap of 4 pixels follows each block, widened by 14 about one time in five so the
            // blocks fall into words.
            x += w + 4 + (r() % 5 == 0 ? 14 : 0);
        }
    }
    // Amount box of 3-pixel lines: top at ch/8 and bottom at ch/4, with the next two rectangles as
    // its left and right sides. For ch 640 it spans rows 80 to 162.
    rect(cw * 2 / 3, ch / 8, cw * 19 / 20, ch / 8 + 2, 30);  // amount box
    rect(cw * 2 / 3, ch / 4, cw * 19 / 20, ch / 4 + 2, 30);
    rect(cw * 2 / 3, ch / 8, cw * 2 / 3 + 2, ch / 4, 30);
    rect(cw * 19 / 20 - 2, ch / 8, cw * 19 / 20, ch / 4, 30);
    // A two-row line of grey 60 across most of the width, lighter than the other marks.
    rect(cw / 20, ch * 3 / 5, cw * 9 / 10, ch * 3 / 5 + 1, 60);  // ruled line
    // The signature is a sine of amplitude 18 around row ch*7/10 (448 for ch 640). It is drawn as
    // a 3 x 3 dot for each column, so the stroke stays connected.
    for (int x = cw / 2; x < cw * 4 / 5; ++x) {                  // signature
        int y = ch * 7 / 10 + static_cast<int>(18 * std::sin(x * 0.05));
        rect(x, y, x + 2, y + 2, 15);
    }
    // Code line band: blocks 8 pixels wide every 12 pixels, from row ch*88/100 to ch*94/100 (563
    // to 601 for ch 640).
    for (int x = cw / 10; x < cw * 9 / 10; x += 12) rect(x, ch * 88 / 100, x + 7, ch * 94 / 100, 10);

    // Every pixel starts as the surround colour; only pixels whose rotated source lands inside the
    // cheque are overwritten below.
    std::vector<uint8_t> img(static_cast<size_t>(ancho) * alto, fondo);
    // Inverse mapping: each output pixel is taken relative to the image centre, rotated into
    // cheque coordinates and rounded to the nearest cheque pixel, so the result has no holes. At 0
    // degrees, output pixel (850, 400) of a 1700 x 800 image reads cheque pixel (722.5, 320) after
    // rounding.
    const double a = grados * M_PI / 180, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < alto; ++y)
        for (int x = 0; x < ancho; ++x) {
            const double dx = x - ancho / 2.0, dy = y - alto / 2.0;
            const int sx = static_cast<int>(std::lround(c * dx + s * dy + cw / 2.0));
            const int sy = static_cast<int>(std::lround(-s * dx + c * dy + ch / 2.0));
            if (sx >= 0 && sy >= 0 && sx < cw && sy < ch) img[size_t(y) * ancho + x] = cheque[size_t(sy) * cw + sx];
        }
    return img;
}

// A packed 8-bit DIB whose stored row i is image row i.
std::vector<uint8_t> DibGris(const std::vector<uint8_t>& pix, int ancho, int alto, int dpi) {
    // Rows of an 8-bit DIB are padded to a multiple of 4 bytes: a width of 1700 stays 1700, while
    // 1701 would become 1704.
    const int bpf = (ancho + 3) & ~3;
    // The 1064 bytes are the 40-byte header plus a colour table of 256 entries of 4 bytes. The
    // whole block starts zeroed, so padding and unset header fields are 0.
    std::vector<uint8_t> dib(1064 + static_cast<size_t>(bpf) * alto, 0);
    auto p32 = [&](int o, int32_t v) { std::memcpy(&dib[o], &v, 4); };
    // Header fields by byte offset: size 40, width, height, 1 plane and 8 bits per pixel. The byte
    // writes at offsets 12 and 14 fill only the low byte of their 16-bit fields, whose high bytes
    // are already zero.
    p32(0, 40);
    p32(4, ancho);
    p32(8, alto);
    dib[12] = 1;
    dib[14] = 8;
    p32(20, bpf * alto);
    // Resolution is stored in pixels per metre: 200 dpi gives 7880, the same factor KSM_Bitmap
    // uses.
    p32(24, static_cast<int32_t>(dpi * 39.4));
    p32(28, static_cast<int32_t>(dpi * 39.4));
    // Grey ramp palette: entry i has blue, green and red all equal to i, so a pixel value is its
    // own grey level.
    for (int i = 0; i < 256; ++i) dib[40 + 4 * i] = dib[41 + 4 * i] = dib[42 + 4 * i] = static_cast<uint8_t>(i);
    // Image row y is copied to stored row y with no flip, and the height stays positive. Only the
    // first ancho bytes of each row are written; the padding keeps its zeros.
    for (int y = 0; y < alto; ++y) std::memcpy(&dib[1064 + size_t(y) * bpf], &pix[size_t(y) * ancho], ancho);
    return dib;
}

// The getters' results are not checked, so a getter that fails leaves its value printed as 0.
void Informe(IKSM_Imagen_COM* img, const char* nombre) {
    long ancho = 0, alto = 0, bits = 0, dpi = 0;
    img->get_Ancho(&ancho);
    img->get_Alto(&alto);
    img->get_BitsPorPixel(&bits);
    img->get_DPI(&dpi);
    std::printf("  %s: %ld x %ld, %ld bits, %ld dpi\n", nombre, ancho, alto, bits, dpi);
}

// Passes an image component to the filter and container methods, which take it as IUnknown*.
IUnknown* Comp(IKSM_Imagen_COM* c) { return c; }

// The field order filtros, fichero, gestor is the order of the brace initialisation in main.
struct Componentes {
    IKSM_Filtros_COM* filtros;
    IKSM_Fichero_COM* fichero;
    // Creates one more image component by ProgID and attaches the shared error manager. It returns
    // nullptr when creation fails.
    IKSM_Imagen_COM* nueva() {
        IKSM_Imagen_COM* c = nullptr;
        if (FAILED(KSM_CrearInstanciaProgId(PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM, (void**)&c))) return nullptr;
        c->put_GestorError(gestor);
        return c;
    }
    IUnknown* gestor;
};

// A lote of cheques: cleaned by the filter component, stored in a container
// with their user data, walked, and one exported to TIFF.
// `documentos_guardados` receives the offset of each stored document.
int ProcesarLote(Componentes& k, const std::string& contenedor, const std::string& tiff,
                 std::vector<long>& documentos_guardados) {
    // Each failed check adds one; the caller adds this total to its own count.
    int fallos = 0;
    struct Cheque {
        double grados;
        uint8_t fondo;
        const char* cmc7;
        const char* importe;
    };
    // Each cheque has a rotation in degrees, a surround grey (255 white, 0 black), and a code line
    // and amount that are stored as its user data.
    const Cheque cheques[] = {{1.5, 255, "<0049 1500 27 0100123456<", "1250,00"},
                              {-2.0, 0, "<2100 0813 61 0200654321<", "87,40"},
                              {0.3, 255, "<0182 5600 11 0300111222<", "15000,00"},
                              {-1.0, 0, "<0075 0001 30 0400999888<", "3,15"}};
    const int ancho = 1700, alto = 800;

    std::printf("== Limpieza y almacenamiento de %zu cheques en %s\n", std::size(cheques), contenedor.c_str());
    // Five working image components are reused for every cheque: the grey front, the thresholded
    // front, the cleaned crop, the rear, and the pages read back from the TIFF.
    Ref<IKSM_Imagen_COM> gris, bn, recorte, reverso, objetos;
    gris.p = k.nueva();
    bn.p = k.nueva();
    recorte.p = k.nueva();
    reverso.p = k.nueva();
    objetos.p = k.nueva();
    KSM_Bstr nombre(contenedor);
    // The container is opened for writing in the f_vorn format; each cheque below appends one
    // document to it.
    fallos += !Comprobar(k.fichero->Abrir(nombre.get(), a_escribir, f_vorn), "Abrir contenedor");
    for (size_t i = 0; i < std::size(cheques); ++i) {
        const Cheque& c = cheques[i];
        // Front and rear share the rotation and surround but use different seeds (10+i and 100+i),
        // so their marks differ. Both are 200 dpi grey DIBs passed by address.
        std::vector<uint8_t> dib = DibGris(GenerarCheque(ancho, alto, c.grados, c.fondo, 10 + i), ancho, alto, 200);
        fallos += !Comprobar(gris->put_DIB(reinterpret_cast<long>(dib.data())), "DIB del anverso");
        std::vector<uint8_t> dibr = DibGris(GenerarCheque(ancho, alto, c.grados, c.fondo, 100 + i), ancho, alto, 200);
        fallos += !Comprobar(reverso->put_DIB(reinterpret_cast<long>(dibr.data())), "DIB del reverso");

        // Threshold with the component, then the cleaning sequence on the
        // native image (black surround removed first, precise deskew, crop,
        // ruled lines), handed to the crop component, and the black masses.
        fallos += !Comprobar(k.filtros->UmbralizadoAvanzado(Comp(gris.p), Comp(bn.p)), "UmbralizadoAvanzado");
        // get_Imagen yields the component's native image handle, read here as a KSM_Imagen so the
        // cleaning sequence runs directly on it.
        long h = 0, w = 0, a = 0;
        bn->get_Imagen(&h);
        KSM_OpcionesLimpieza opciones;
        // The cleaning needs to know about a black surround so it can remove it before the deskew
        // and crop.
        opciones.fondo_negro = c.fondo == 0;
        KSM_Limpio limpio;
        try {
            limpio = LimpiarDocumento(*reinterpret_cast<const KSM_Imagen*>(h), opciones);
        } catch (const KSM_Excepcion& e) {
            std::printf("FALLO LimpiarDocumento: %s\n", e.detalles.c_str());
            ++fallos;
            // A cheque whose cleaning throws is counted as a failure and skipped. Nothing is
            // stored for it, so documentos_guardados gets no offset and the document count checked
            // after the walk falls short.
            continue;
        }
        // release() hands the cleaned image over to the crop component. The crop's size is read
        // afterwards for the report and the object search.
        fallos += !Comprobar(recorte->put_Imagen(reinterpret_cast<long>(limpio.imagen.release())), "Imagen limpia");
        recorte->get_Ancho(&w);
        recorte->get_Alto(&a);
        // Black masses are removed in place on the crop, since no destination component is given.
        fallos += !Comprobar(k.filtros->EliminarMasaNegra(Comp(recorte.p), nullptr), "EliminarMasaNegra");
        std::printf("  cheque %zu (girado %+.1f grados, fondo %s): inclinacion medida %+.2f (confianza %.1f%s),"
                    " recorte %ld x %ld\n",
                    i + 1, c.grados, c.fondo ? "blanco" : "negro", limpio.inclinacion.angulo,
                    limpio.inclinacion.confianza, limpio.inclinacion.fiable ? "" : ", sin girar", w, a);
        // Only the first cheque is searched for objects, over the whole crop from (0,0) to
        // (w-1,a-1). Each object's bounding box is then fetched by its index.
        if (i == 0) {
            long n = 0;
            fallos += !Comprobar(k.filtros->BuscarObjejos(Comp(recorte.p), 0, 0, w - 1, a - 1, &n), "BuscarObjejos");
            std::printf("    objetos encontrados: %ld\n", n);
            for (long j = 0; j < n; ++j) {
                long ox0, oy0, ox1, oy1;
                if (SUCCEEDED(k.filtros->ObtenerObjeto(j, &ox0, &oy0, &ox1, &oy1)))
                    std::printf("      objeto %ld: (%ld,%ld)-(%ld,%ld)\n", j, ox0, oy0, ox1, oy1);
            }
        }

        // The front is stored as a new document compressed with CCITT Group 4. UltimoOffsetGrabado
        // then gives that record's offset, which names the document for the rear, the user data
        // and the sealing.
        fallos += !Comprobar(k.fichero->GuardarImagen(Comp(recorte.p), mc_ccitt4, 0), "GuardarImagen (anverso)");
        long offset = 0;
        k.fichero->get_UltimoOffsetGrabado(&offset);
        documentos_guardados.push_back(offset);
        // The rear becomes a second view of the same document, stored as JPEG with the argument
        // 80.
        fallos += !Comprobar(k.fichero->AnadirVista(Comp(reverso.p), mc_jpeg, 80), "AnadirVista (reverso)");
        InfoCliente info;
        info.datos.PonDato("CMC7", c.cmc7);
        info.datos.PonDato("IMPORTE", c.importe);
        info.datos.PonDato("LOTE", "0001");
        // User data is written with the walk by document switched on, then switched back off
        // before the next cheque's images.
        k.fichero->put_RecorrerPorItem(VARIANT_TRUE);
        fallos += !Comprobar(k.fichero->GrabarInfo(offset, &info), "GrabarInfo");
        k.fichero->put_RecorrerPorItem(VARIANT_FALSE);
        std::printf("    guardado en el offset %ld: anverso Group 4, reverso JPEG, 3 datos de usuario\n", offset);
    }
    // Closing ends the writing session; the container is reopened below to read back what was
    // stored.
    fallos += !Comprobar(k.fichero->Cerrar(), "Cerrar contenedor");

    std::printf("== Recorrido de %s por documentos\n", contenedor.c_str());
    // Opening with f_null leaves the format to be detected, and ObtenerTipo reports the format
    // found.
    fallos += !Comprobar(k.fichero->Abrir(nombre.get(), a_leer, f_null), "Abrir para leer");
    TipoFormato tipo = f_null;
    k.fichero->ObtenerTipo(&tipo);
    // Offsets as positions; user data needs the walk by document.
    k.fichero->put_RecorrerPorItem(VARIANT_TRUE);
    long documentos = 0;
    long offset = -1;
    // DameOffset(0) gives the first document's offset; the walk ends when an offset goes negative.
    fallos += !Comprobar(k.fichero->DameOffset(0, &offset), "DameOffset");
    while (offset >= 0) {
        long vistas = 0;
        k.fichero->NumeroImagenesDocumento(offset, &vistas);
        fallos += !Comprobar(k.fichero->LeerImagen(offset, Comp(gris.p), 0), "LeerImagen");
        long w = 0, a = 0, bits = 0;
        gris->get_Ancho(&w);
        gris->get_Alto(&a);
        gris->get_BitsPorPixel(&bits);
        std::printf("  documento %ld (tipo de fichero %d) en el offset %ld: %ld imagenes, anverso %ld x %ld de %ld bit\n",
                    documentos, static_cast<int>(tipo), offset, vistas, w, a, bits);
        InfoCliente info;
        fallos += !Comprobar(k.fichero->LeerInfo(offset, &info), "LeerInfo");
        ++documentos;
        // Steps past every image of the document, so after vistas steps the offset points at the
        // next document, or is negative after the last one.
        for (long v = 0; v < vistas && offset >= 0; ++v)
            fallos += !Comprobar(k.fichero->OffsetSiguienteImagen(offset, &offset), "OffsetSiguienteImagen");
    }
    // The walk must find exactly one document per cheque; a cheque skipped above also makes this
    // check fail.
    fallos += documentos != static_cast<long>(std::size(cheques));

    std::printf("== Exportacion del documento 1 a %s\n", tiff.c_str());
    // With CalculaOffset on, the first argument of LeerImagen is the document named in the heading
    // rather than an offset taken from the walk. The last argument picks the view: 0 is the front
    // and 1 is the rear.
    k.fichero->put_CalculaOffset(VARIANT_TRUE);
    fallos += !Comprobar(k.fichero->LeerImagen(1, Comp(gris.p), 0), "LeerImagen anverso");
    fallos += !Comprobar(k.fichero->LeerImagen(1, Comp(reverso.p), 1), "LeerImagen reverso");
    // Both images stay in their components after the container closes. The flags are reset before
    // the same file component opens the TIFF.
    fallos += !Comprobar(k.fichero->Cerrar(), "Cerrar contenedor");
    k.fichero->put_CalculaOffset(VARIANT_FALSE);
    k.fichero->put_RecorrerPorItem(VARIANT_FALSE);
    KSM_Bstr nombre_tiff(tiff);
    fallos += !Comprobar(k.fichero->Abrir(nombre_tiff.get(), a_escribir, f_tiff), "Abrir TIFF");
    // The TIFF is written like the container: the front in Group 4 as the first page, then the
    // rear in JPEG as the second page.
    fallos += !Comprobar(k.fichero->GuardarImagen(Comp(gris.p), mc_ccitt4, 0), "GuardarImagen TIFF");
    fallos += !Comprobar(k.fichero->AnadirVista(Comp(reverso.p), mc_jpeg, 80), "AnadirVista TIFF");
    fallos += !Comprobar(k.fichero->Cerrar(), "Cerrar TIFF");
    fallos += !Comprobar(k.fichero->Abrir(nombre_tiff.get(), a_leer, f_null), "Abrir TIFF para leer");
    // The TIFF is read back page by page (0 front, 1 rear) to report each page's size, depth and
    // compression.
    for (long pagina = 0; pagina < 2; ++pagina) {
        fallos += !Comprobar(k.fichero->LeerImagen(pagina, Comp(objetos.p), 0), "LeerImagen TIFF");
        long w = 0, a = 0, bits = 0;
        TipoModoCompresion comp = mc_no_comp;
        k.fichero->ObtenerCompresion(&comp);
        objetos->get_Ancho(&w);
        objetos->get_Alto(&a);
        objetos->get_BitsPorPixel(&bits);
        std::printf("  pagina %ld: %ld x %ld, %ld bits, compresion %d\n", pagina, w, a, bits, static_cast<int>(comp));
    }
    // The result of this close is not counted.
    k.fichero->Cerrar();
    return fallos;
}

// Seals front and rear of every document under "FIRMA" with the key of
// KESMOFIRMA_CLAVE and checks each seal; then a copy with one changed image
// byte (the last of the first front, just before its rear) must fail its check.
int SellarLote(IKSM_Fichero_COM* fichero, const std::string& contenedor, const std::vector<long>& documentos) {
    int fallos = 0;
    std::printf("== Sellado de %zu documentos de %s\n", documentos.size(), contenedor.c_str());
    for (long offset : documentos) {
        // Each document is sealed with the argument 3 under the name "FIRMA" and checked right
        // away. Signing returns 0 on success, and checking returns 1 when the seal matches.
        const int firmado = KSMFirma_FirmarFicheroImagen(contenedor.c_str(), int(offset), 3, "FIRMA");
        const int comprobado = KSMFirma_ComprobarFicheroImagen(contenedor.c_str(), int(offset), "FIRMA");
        unsigned char anverso[KSMFIRMA_LONGITUD_FIRMA] = {}, reverso[KSMFIRMA_LONGITUD_FIRMA] = {};
        // Reads back the front and rear seals so the first four bytes of the front seal can be
        // printed. The arrays start zeroed, so a failed read prints zeros.
        KSMFirma_DevolverFirmas(contenedor.c_str(), int(offset), 3, anverso, reverso);
        std::printf(
            "  documento en el offset %ld: sellado %s, comprobacion %d (%s), firma del anverso %02X%02X%02X%02X...\n",
            offset, firmado == 0 ? "hecho" : "FALLIDO", comprobado, comprobado == 1 ? "coincide" : "NO COINCIDE",
            anverso[0], anverso[1], anverso[2], anverso[3]);
        fallos += firmado != 0 || comprobado != 1;
    }
    // With no stored documents there is nothing to tamper with.
    if (documentos.empty()) return fallos;
    long reverso = -1;
    KSM_Bstr nombre(contenedor);
    fallos += !Comprobar(fichero->Abrir(nombre.get(), a_leer, f_null), "Abrir para sellar");
    // The offset of the first document's rear is found through the file component; the byte just
    // before it is the last byte of the first front.
    fallos += !Comprobar(fichero->OffsetSiguienteImagen(documentos[0], &reverso), "OffsetSiguienteImagen");
    fichero->Cerrar();
    // A rear offset of 0 or less means no rear was found, which counts as one failure.
    if (reverso <= 0) return fallos + 1;
    const std::string copia = contenedor + ".alterado";
    // The container is copied in 64 KiB chunks, so the original and its seals stay untouched.
    std::FILE* o = std::fopen(contenedor.c_str(), "rb");
    std::FILE* d = std::fopen(copia.c_str(), "wb");
    if (o != nullptr && d != nullptr) {
        std::vector<char> b(1 << 16);
        for (size_t n; (n = std::fread(b.data(), 1, b.size(), o)) > 0;) std::fwrite(b.data(), 1, n, d);
    }
    if (o) std::fclose(o);
    if (d) std::fclose(d);
    if (std::FILE* f = std::fopen(copia.c_str(), "r+b")) {
        // The byte at reverso - 1 is read, then rewritten with its lowest bit flipped; for
        // example, 0x5A becomes 0x5B.
        std::fseek(f, reverso - 1, SEEK_SET);
        const int c = std::fgetc(f);
        std::fseek(f, reverso - 1, SEEK_SET);
        std::fputc(c ^ 0x01, f);
        std::fclose(f);
    }
    // The altered copy must fail its check by returning 0; any other result counts as a failure.
    const int alterado = KSMFirma_ComprobarFicheroImagen(copia.c_str(), int(documentos[0]), "FIRMA");
    std::printf("  copia con un byte del primer anverso cambiado: comprobacion %d (%s)\n", alterado,
                alterado == 0 ? "detectado" : "NO DETECTADO");
    fallos += alterado != 0;
    return fallos;
}

}  // namespace

int main(int argc, char** argv) {
    // The output folder is the first argument, or the current directory when none is given; every
    // file the job writes goes there.
    const std::string carpeta = argc > 1 ? argv[1] : ".";
    // The component layer must be initialised before any component is created; if it fails, the
    // job exits with 1.
    if (!Comprobar(KSM_Inicializar(), "inicializar")) return 1;
    int fallos = 0;
    {
        // The block scope makes the error manager and every component reference end before
        // KSM_Desinicializar below.
        Gestor gestor;
        std::printf("== Componentes de imagen\n");
        Ref<IKSM_Imagen_COM> a, b;
        // Two image components are created by ProgID; if either creation fails, the job exits with
        // 1.
        if (!Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM, (void**)&a.p),
                       "crear KESMO_Imagen.KSM_Imagen_COM") ||
            !Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM, (void**)&b.p),
                       "crear el segundo componente de imagen"))
            return 1;
        a->put_GestorError(&gestor);
        b->put_GestorError(&gestor);
        std::printf("  creados dos componentes por su ProgID (%d biblioteca cargada)\n", KSM_BibliotecasCargadas());

        // A blank 1700 x 800 1-bit image at 200 dpi. The pixel size read at DIB offset 20 is 216
        // bytes per row (1700 bits rounded up to 1728) times 800 rows, which is 172800.
        fallos += !Comprobar(a->Crear(1700, 800, 200, 1), "Crear 1 bit");
        Informe(a.p, "imagen en blanco");
        long dib = 0;
        fallos += !Comprobar(a->get_DIB(&dib), "DIB leer");
        int32_t tam_pixeles = 0;
        std::memcpy(&tam_pixeles, reinterpret_cast<const uint8_t*>(dib) + 20, 4);
        std::printf("  DIB de la imagen de 1 bit: 48 bytes de cabecera y tabla, %d bytes de pixeles\n", tam_pixeles);

        const int ancho = 1700, alto = 800;
        std::vector<uint8_t> gris = GenerarCheque(ancho, alto, 1.5, 255, 1);
        std::vector<uint8_t> dibgris = DibGris(gris, ancho, alto, 200);
        fallos += !Comprobar(a->put_DIB(reinterpret_cast<long>(dibgris.data())), "DIB escribir");
        Informe(a.p, "cheque gris desde un DIB");

        // The handle passes from one component to the other through a DIB
        // copy: each component keeps its own image.
        fallos += !Comprobar(a->get_DIB(&dib), "DIB leer");
        // b receives a's DIB; get_Imagen on b then returns a nonzero handle when b holds an image.
        fallos += !Comprobar(b->put_DIB(dib), "DIB escribir en el segundo");
        long h = 0;
        b->get_Imagen(&h);
        long bm_a = 0, bm_b = 0;
        a->get_Bitmap(&bm_a);
        b->get_Bitmap(&bm_b);
        // Compares the two pixel blocks over 1700 rounded up to a multiple of 4, times 800 rows:
        // 1360000 bytes, the size of the 8-bit image.
        const bool iguales = std::memcmp(reinterpret_cast<void*>(bm_a), reinterpret_cast<void*>(bm_b),
                                         static_cast<size_t>(((ancho + 3) & ~3)) * alto) == 0;
        std::printf("  el segundo componente tiene la imagen %s (pixeles %s)\n", h ? "copiada" : "vacia",
                    iguales ? "identicos" : "DISTINTOS");
        fallos += !iguales;

        std::printf("  un fallo provocado, que el gestor recibe:\n");
        // Emptying a must make get_Ancho fail, so an S_OK here counts as a failure.
        a->put_Imagen(0);
        long x;
        if (a->get_Ancho(&x) == S_OK) ++fallos;
        // A 24-bit Crear is expected to be rejected. KSM_ObtenerInfoError reads the recorded
        // description, and a success counts as a failure.
        const HRESULT hr = a->Crear(10, 10, 200, 24);
        KSM_InfoError info;
        KSM_ObtenerInfoError(info);
        std::printf("  Crear de 24 bits rechazado: 0x%08X %s\n", static_cast<uint32_t>(hr), info.descripcion.c_str());
        fallos += SUCCEEDED(hr);

        Ref<IKSM_Filtros_COM> filtros;
        Ref<IKSM_Fichero_COM> fichero;
        if (!Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Filtros_COM, IID_IKSM_Filtros_COM, (void**)&filtros.p),
                       "crear KESMO_Filtros.KSM_Filtros_COM") ||
            !Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM, (void**)&fichero.p),
                       "crear KESMO_Fichero.KSM_Fichero_COM"))
            return 1;
        filtros->put_GestorError(&gestor);
        fichero->put_GestorError(&gestor);
        Componentes k{filtros.p, fichero.p, &gestor};
        std::vector<long> documentos;
        // The container path goes to both the batch and the sealing; the sealing works on the
        // offsets the batch collected.
        fallos += ProcesarLote(k, carpeta + "/lote.img", carpeta + "/documento1.tif", documentos);
        fallos += SellarLote(fichero.p, carpeta + "/lote.img", documentos);
    }
#ifdef KESMO_CON_VORNTIFF
    // Runs after the block has released the components, on the container written above.
    fallos += ExportarConVorntiff(carpeta + "/lote.img", carpeta + "/vorntiff");
#endif
    KSM_Desinicializar();
    std::printf("== %s\n", fallos == 0 ? "Trabajo terminado" : "Trabajo terminado con fallos");
    // The exit status is 0 only when no check failed.
    return fallos == 0 ? 0 : 1;
}
