// pdf: a container's documents as a PDF through qpdf.
#include "pdf.h"

// qpdf without its old PointerHolder interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "ancho_real.h"
#include "comun.h"
#include "subcomandos.h"

namespace kesmo {

namespace {

namespace kc = ksm_contenedor;

// What the record header says of a side.
struct Lado {
    // Header fields of one side. `dpi` starts at 200, the same value that replaces resolutions
    // under 70 below. `datos` stays empty until EscribirPdf fills it through LeerDatosIMG.
    int codigo = 0, ancho = 0, alto = 0, corto = 0, dpi = 200, rotacion = 0;
    bool espejo = false, invertir = false;
    std::vector<uint8_t> datos;
};

// Opens the container again by path, as a plain binary stream, and reads the fixed-size header at
// `offset`. A failed seek or a short read throws runtime_error, which EscribirPdf turns into a
// warning that leaves the document out.
Lado LeerCabecera(const std::string& ruta, long offset) {
    std::ifstream f(ruta, std::ios::binary);
    uint8_t c[kc::kCabecera];
    if (!f.seekg(offset) || !f.read(reinterpret_cast<char*>(c), sizeof c))
        throw std::runtime_error("image record at offset " + std::to_string(offset) + " cannot be read");
    Lado l;
    // One type byte holds three fields: the compression code under its mask, the rotation above
    // kDesplazaRotacion (quarter turns, which Pagina multiplies by 90), and the mirror bit.
    l.codigo = c[kc::kCampoTipo] & kc::kMascaraCodigo;
    l.rotacion = (c[kc::kCampoTipo] >> kc::kDesplazaRotacion) & kc::kMascaraRotacion;
    l.espejo = (c[kc::kCampoTipo] & kc::kBitEspejo) != 0;
    l.invertir = c[kc::kCampoInvertir] != 0;
    l.ancho = kc::Leer16(c + kc::kCampoAncho);
    l.alto = kc::Leer16(c + kc::kCampoAlto);
    l.corto = kc::Leer16(c + kc::kCampoAnchoCorto);
    l.dpi = kc::Leer16(c + kc::kCampoDpi);
    // Any value under 70, zero included, becomes 200, so the scale 72/dpi in Pagina never divides
    // by zero.
    if (l.dpi < 70) l.dpi = 200;
    return l;
}

// Width, height and components of a JPEG stream (its first SOF marker).
bool Sof(const std::vector<uint8_t>& j, int& ancho, int& alto, int& componentes) {
    // Walks the marker segments, starting after the two SOI bytes. The bound i + 9 < size keeps
    // every read, up to j[i + 9], inside the vector. The walk returns false at a byte that is not
    // a marker start, or when the data ends before a SOF is found.
    for (size_t i = 2; i + 9 < j.size();) {
        if (j[i] != 0xFF) return false;
        const uint8_t m = j[i + 1];
        // Extra 0xFF bytes before a marker are fill, so the walk steps over them one byte at a
        // time.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        // The big-endian segment length counts its own two bytes but not the marker's two, hence
        // the step of 2 + largo below.
        const size_t largo = size_t(j[i + 2]) << 8 | j[i + 3];
        // SOF markers are C0 to CF except C4, C8 and CC. The payload is precision, height, width,
        // components. For example, FF C0 00 11 08 01 2C 02 58 03 gives height 0x012C = 300, width
        // 0x0258 = 600 and 3 components.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            alto = j[i + 5] << 8 | j[i + 6];
            ancho = j[i + 7] << 8 | j[i + 8];
            componentes = j[i + 9];
            return ancho > 0 && alto > 0;
        }
        i += 2 + largo;
    }
    return false;
}

// Fixed notation with four decimals, because %f never writes an exponent and PDF numbers cannot
// hold one.
std::string Numero(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.4f", v);
    return t;
}

// The side as an image XObject and a page showing it.
QPDFObjectHandle Pagina(QPDF& pdf, const Lado& l) {
    QPDFObjectHandle img = pdf.newStream();
    QPDFObjectHandle dic = img.getDict();
    dic.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dic.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // `ancho` and `alto` start as the header's values; for JPEG, Sof replaces them with the
    // frame's. `real` is the width the page shows.
    int ancho = l.ancho, alto = l.alto, real = l.ancho;
    std::string datos(l.datos.begin(), l.datos.end());
    if (l.codigo == kc::kCodigoG4) {
        // Only the page is narrowed to the real width. Columns stays the stored width so the Group
        // 4 rows decode at their coded length.
        real = AnchoReal(l.ancho, l.corto);
        dic.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        dic.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
        QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
        parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(l.ancho));
        parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(l.alto));
        // Passing the filter with the data stores the bytes already encoded, so qpdf writes them
        // as they are, with no re-encoding.
        img.replaceStreamData(datos, QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
    } else {
        int componentes = 1;
        // Only 1, 3 or 4 components map to gray, RGB or CMYK. Any other count, or no frame header
        // at all, throws and leaves the whole document out.
        if (!Sof(l.datos, ancho, alto, componentes) || (componentes != 1 && componentes != 3 && componentes != 4))
            throw std::runtime_error("JPEG record without a frame header it can describe");
        real = ancho;
        dic.replaceKey("/ColorSpace", QPDFObjectHandle::newName(componentes == 1   ? "/DeviceGray"
                                                                : componentes == 3 ? "/DeviceRGB"
                                                                                   : "/DeviceCMYK"));
        dic.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        img.replaceStreamData(datos, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    }
    dic.replaceKey("/Width", QPDFObjectHandle::newInteger(ancho));
    dic.replaceKey("/Height", QPDFObjectHandle::newInteger(alto));
    // /Decode [1 0] maps the lowest sample to full intensity and the highest to none, so the image
    // is drawn inverted.
    if (l.invertir) dic.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));

    // Points: 72 a inch. The image is drawn at its stored width; the page
    // ends at the real width, so row padding falls outside it.
    const double s = 72.0 / l.dpi, w = ancho * s, h = alto * s, wr = real * s;
    // The cm matrix stretches the image's unit square to w by h points. For example, 1728 pixels
    // at 200 dpi gives s = 0.36 and w = 622.08. When mirrored, the x scale is -w with the origin
    // at wr, so the image runs leftward from the right edge and its row padding lands left of 0,
    // outside the MediaBox.
    const std::string dibujo = l.espejo
                                   ? "q " + Numero(-w) + " 0 0 " + Numero(h) + " " + Numero(wr) + " 0 cm /Im0 Do Q\n"
                                   : "q " + Numero(w) + " 0 0 " + Numero(h) + " 0 0 cm /Im0 Do Q\n";
    QPDFObjectHandle pagina = QPDFObjectHandle::newDictionary();
    pagina.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    pagina.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, wr, h)));
    // For example, a rotation of 1 becomes /Rotate 90.
    if (l.rotacion != 0) pagina.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90 * l.rotacion));
    QPDFObjectHandle xobj = QPDFObjectHandle::newDictionary();
    xobj.replaceKey("/Im0", img);
    QPDFObjectHandle recursos = QPDFObjectHandle::newDictionary();
    recursos.replaceKey("/XObject", xobj);
    pagina.replaceKey("/Resources", recursos);
    pagina.replaceKey("/Contents", pdf.newStream(dibujo));
    // The page is returned indirect but not yet in the page tree; EscribirPdf adds it only after
    // every side of its document has succeeded.
    return pdf.makeIndirectObject(pagina);
}

}  // namespace

int EscribirPdf(const std::string& contenedor, const std::vector<Documento>& docs, const std::string& ruta) {
    KSM_Fichero f;
    try {
        // Any library failure opening the container ends the export as one Fallo naming the
        // container.
        f.Abrir(contenedor, a_leer, f_null);
    } catch (const KSM_Excepcion& e) {
        throw Fallo(contenedor, e.detalles);
    }
    QPDF pdf;
    // emptyPDF gives a document whose page tree is empty, to which addPage appends.
    pdf.emptyPDF();
    int paginas = 0;
    for (const Documento& d : docs) {
        std::vector<QPDFObjectHandle> suyas;
        try {
            // Only the first two image records, front then rear, become pages, even when a
            // document holds more.
            for (size_t i = 0; i < d.imagenes.size() && i < 2; ++i) {
                f.LeerImagen(d.imagenes[i]);  // it decodes: no damaged record goes into the PDF
                Lado l = LeerCabecera(contenedor, d.imagenes[i]);
                if (l.codigo != kc::kCodigoG4 && l.codigo != kc::kCodigoJpeg)
                    throw std::runtime_error("image record at offset " + std::to_string(d.imagenes[i]) +
                                             " is stored uncompressed; the PDF takes Group 4 and JPEG sides");
                f.LeerDatosIMG(d.imagenes[i], l.datos);
                suyas.push_back(Pagina(pdf, l));
            }
        } catch (const KSM_Excepcion& e) {
            Avisar(Fallo(contenedor, "document " + std::to_string(d.numero) + ": " + e.detalles + "; not exported"));
            continue;
        } catch (const std::exception& e) {
            Avisar(Fallo(contenedor, "document " + std::to_string(d.numero) + ": " + e.what() + "; not exported"));
            continue;
        }
        // `false` appends at the end, so pages follow document order, front before rear.
        for (QPDFObjectHandle& p : suyas) pdf.addPage(p, false);
        paginas += static_cast<int>(suyas.size());
    }
    // With no page, nothing is written and any existing file at `ruta` stays as it was.
    if (paginas == 0) throw Fallo(ruta, "no page to write");
    Temporal temporal(ruta);
    try {
        QPDFWriter w(pdf, temporal.Ruta().c_str());
        // A deterministic /ID is derived from the content, so the same input gives the same bytes
        // on every run.
        w.setDeterministicID(true);
        w.write();
    } catch (const std::exception& e) {
        throw Fallo(ruta, e.what());
    }
    // Renombrar is reached only after write returns; a write failure throws first.
    temporal.Renombrar();
    return paginas;
}

}  // namespace kesmo
