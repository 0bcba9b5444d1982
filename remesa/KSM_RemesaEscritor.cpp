// KSM_RemesaEscritor: container -> X9.100-187 cash letter, written atomically.
#include "KSM_RemesaEscritor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "KSM_Limpieza.h"
#include "KSM_RemesaFormato.h"
#include "KSM_RemesaMarcaje.h"
#include "KSM_RemesaTiff.h"
#include "KSM_Umbralizado.h"
#include "TRANSF_ColorAGrises.h"

namespace remesa {

namespace {

// The file being written: a temporary beside the target, removed unless
// Terminar renames it over the target.
class Salida {
public:
    // The temporary is made with mkstemp in the target's own folder, so the rename in Terminar can
    // replace the target in one step. mkstemp fills in the six X's and opens the file. If fdopen
    // fails, the descriptor is closed and the empty temporary is removed before throwing, so no
    // stray file is left behind.
    Salida(const std::string& destino, bool ascii) : destino_(destino), ascii_(ascii) {
        temporal_ = destino + ".XXXXXX";
        const int fd = mkstemp(temporal_.data());
        if (fd < 0) throw std::runtime_error(destino + ": cannot be created: " + std::strerror(errno));
        f_ = fdopen(fd, "wb");
        if (f_ == nullptr) {
            ::close(fd);
            unlink(temporal_.c_str());
            throw std::runtime_error(destino + ": cannot be created");
        }
    }
    // f_ is still open here only when Terminar never ran, for example after an exception while
    // writing. In that case the partial temporary is closed and deleted, and the target stays
    // untouched.
    ~Salida() {
        if (f_) {
            std::fclose(f_);
            unlink(temporal_.c_str());
        }
    }
    // Each record goes out as a 4-byte big-endian length, then the text, then, for record 52, the
    // image bytes; the length covers text and image together. For example, an 80-character record
    // with no image gets the prefix 00 00 00 50. Only the text passes through AEbcdic when ascii_
    // is false, because the image is binary. registros counts every record written, and Crear uses
    // it for record 99's total.
    void Escribir(const std::string& texto, const std::vector<uint8_t>* imagen = nullptr) {
        const size_t n = texto.size() + (imagen ? imagen->size() : 0);
        if (n > 0xFFFFFFFFu) throw std::runtime_error("record too long");
        uint8_t l[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        // The text is copied so that converting it to EBCDIC never changes the caller's string.
        std::string t = texto;
        if (!ascii_)
            for (char& c : t) c = char(AEbcdic(uint8_t(c)));
        if (std::fwrite(l, 1, 4, f_) != 4 || std::fwrite(t.data(), 1, t.size(), f_) != t.size() ||
            (imagen && !imagen->empty() && std::fwrite(imagen->data(), 1, imagen->size(), f_) != imagen->size()))
            throw std::runtime_error(destino_ + ": cannot be written: " + std::strerror(errno));
        ++registros;
    }
    // Data is flushed and fsynced before closing, so it is on disk before rename makes it visible
    // under the target name. f_ is cleared first, so the destructor will not close the stream
    // again. On any failure the temporary is removed.
    void Terminar() {
        const bool bien = std::fflush(f_) == 0 && fsync(fileno(f_)) == 0;
        const bool cerrado = std::fclose(f_) == 0;
        f_ = nullptr;
        if (!bien || !cerrado || std::rename(temporal_.c_str(), destino_.c_str()) != 0) {
            // errno is saved before unlink, which may change it.
            const int e = errno;
            unlink(temporal_.c_str());
            throw std::runtime_error(destino_ + ": cannot be written: " + std::strerror(e));
        }
    }
    long registros = 0;

private:
    std::string destino_, temporal_;
    bool ascii_;
    std::FILE* f_ = nullptr;
};

// Pads on the left to n characters with relleno. A string already n characters or longer comes
// back unchanged, not cut, so callers must check the length themselves. For example, Derecha("42",
// 7, '0') gives "0000042".
std::string Derecha(const std::string& s, size_t n, char relleno) {
    return s.size() >= n ? s : std::string(n - s.size(), relleno) + s;
}

// One side as a profile TIFF: grey and colour thresholded first, the width
// the record's short width when it is consistent with the stored rows.
std::vector<uint8_t> Lado(KSM_Fichero& f, long offset) {
    // A 24-bit image is first turned into grey, and an 8-bit one is thresholded locally into bn.
    // Each step points p at the newer image, while the unique_ptrs keep every stage alive until
    // return. Anything that still is not 1 bit with a bitmap is refused, and so is any resolution
    // other than 200 or 240 dpi.
    std::unique_ptr<KSM_Imagen> img = f.LeerImagen(offset);
    std::unique_ptr<KSM_Imagen> gris, bn;
    const KSM_Imagen* p = img.get();
    if (p->BitsPorPixel() == 24) {
        gris = TRANSF_ColorAGrises(76, 150, 28).Aplicar(p);
        p = gris.get();
    }
    if (p->BitsPorPixel() == 8) {
        bn = std::make_unique<KSM_Imagen>();
        const auto tabla = TablaDeTonos();
        UmbralizadoLocal(*p, *bn, tabla.data(), kVentanaUmbralAvanzado);
        p = bn.get();
    }
    if (p->BitsPorPixel() != 1 || !p->TieneBitmap()) throw std::runtime_error("image cannot be made black and white");
    const int dpi = p->DPI();
    if (dpi != 200 && dpi != 240)
        throw std::runtime_error("image at " + std::to_string(dpi) + " dpi (the image profile takes 200 or 240)");
    const int ancho = ksm_contenedor::AnchoReal(p->Ancho(), p->ancho_corto);
    const int alto = p->Alto();
    // Bytes per row, rounded up: a width of 1700 pixels gives 213 bytes. Only paso bytes of each
    // stored row are copied, so rows come out tightly packed for TiffPerfil.
    const size_t paso = (size_t(ancho) + 7) / 8;
    std::vector<uint8_t> filas(paso * size_t(alto));
    for (int y = 0; y < alto; ++y) {
        uint8_t* d = filas.data() + size_t(y) * paso;
        std::memcpy(d, p->filas[y], paso);
        // When que_es_fondo is set, every byte is inverted, which flips which bit value means
        // black before the TIFF is built.
        if (p->que_es_fondo)
            for (size_t i = 0; i < paso; ++i) d[i] = uint8_t(~d[i]);
    }
    return TiffPerfil(filas.data(), ancho, alto, paso, dpi);
}

// One document ready to write: its parsed code line and its amount in cents. importe_de_linea
// records whether the amount came from the code line, which becomes "M" in record 26. lados holds
// one profile TIFF per side, front first.
struct Item {
    CamposMicr micr;
    int64_t importe = 0;
    bool importe_de_linea = false;
    std::vector<std::vector<uint8_t>> lados;
};

// Accepts 1 to 10 digits and returns -1 for anything else. Ten digits is the width of record 25's
// Item Amount, so "12500" is 12500 cents, and an 11-digit value is refused here rather than later
// in Poner.
int64_t Centimos(const std::string& v) {
    if (v.empty() || v.size() > 10) return -1;
    return Cifra(v);
}

}  // namespace

// First pass: offsets are walked until DameOffset returns a negative value. An offset whose user
// data passes ComprobarDatosIMG starts a new document. One that fails becomes the rear of the
// latest document, but only if that document has no rear yet. For example, A (passes), B (fails),
// C (fails), D (passes) gives A with rear B and D with none, and C is skipped. KSM_Excepcion from
// opening or reading becomes runtime_error with the container's name.
ResultadoCrear Crear(const std::string& contenedor, const std::string& salida, const OpcionesCrear& o,
                     const std::function<void(const std::string&)>& aviso) {
    const Perfil& p = o.perfil;
    KSM_Fichero f;
    std::vector<long> primeras;  // first image offset of each document
    std::vector<long> traseras;  // its second image, -1 when none
    try {
        f.Abrir(contenedor, a_leer, f_null);
        if (f.ObtenerTipo() != f_vorn) throw std::runtime_error(contenedor + ": not a container");
        for (long i = 0;; ++i) {
            const long off = f.DameOffset(i);
            if (off < 0) break;
            try {
                f.ComprobarDatosIMG(off - KSM_Contenedor::TamanoDatosUsuario());
                primeras.push_back(off);
                traseras.push_back(-1);
            } catch (const KSM_Excepcion&) {
                if (!primeras.empty() && traseras.back() < 0 && primeras.back() != off) traseras.back() = off;
            }
        }
    } catch (const KSM_Excepcion& e) {
        throw std::runtime_error(contenedor + ": " + e.detalles);
    }
    // Document numbers count from 1; an empty list means all documents in file order. An
    // out-of-range number throws before the output is created, so nothing is written.
    std::vector<long> elegidos = o.documentos;
    if (elegidos.empty())
        for (long i = 1; i <= long(primeras.size()); ++i) elegidos.push_back(i);
    for (long n : elegidos)
        if (n < 1 || n > long(primeras.size()))
            throw std::runtime_error(contenedor + ": no document " + std::to_string(n) + " (it holds " +
                                     std::to_string(primeras.size()) + ")");

    // The time is taken once, so records 01, 10 and every 20 carry the same creation date. Level
    // 35 writes "35" and a Credit Total Indicator of "0". Any other level writes "03" and a blank
    // indicator.
    const std::time_t ahora = std::time(nullptr);
    std::tm tm{};
    localtime_r(&ahora, &tm);
    char fecha[16], hora[8];
    std::strftime(fecha, sizeof fecha, "%Y%m%d", &tm);
    std::strftime(hora, sizeof hora, "%H%M", &tm);
    const std::string nivel = p.nivel == 35 ? "35" : "03";
    const std::string credito = p.nivel == 35 ? "0" : " ";

    // The temporary is created only after the container has been read and the selection checked.
    Salida s(salida, p.ascii);
    ResultadoCrear r;
    s.Escribir(Registro("01")
                   .Poner("Standard Level", nivel)
                   .Poner("Test File Indicator", p.modo)
                   .Poner("Immediate Destination Routing Number", p.destino)
                   .Poner("Immediate Origin Routing Number", p.origen)
                   .Poner("File Creation Date", fecha)
                   .Poner("File Creation Time", hora)
                   .Poner("Resend Indicator", "N")
                   .Poner("Immediate Destination Name", p.nombre_destino)
                   .Poner("Immediate Origin Name", p.nombre_origen)
                   .Poner("File ID Modifier", p.modificador)
                   .Texto());
    s.Escribir(Registro("10")
                   .Poner("Collection Type Indicator", "01")
                   .Poner("Destination Routing Number", p.destino)
                   .Poner("ECE Institution Routing Number", p.ece)
                   .Poner("Cash Letter Business Date", p.fecha_negocio)
                   .Poner("Cash Letter Creation Date", fecha)
                   .Poner("Cash Letter Creation Time", hora)
                   .Poner("Cash Letter Record Type Indicator", "I")
                   .Poner("Cash Letter Documentation Type Indicator", "G")
                   .Poner("Cash Letter ID", p.id_carta)
                   .Poner("Originator Contact Name", p.contacto)
                   .Poner("Originator Contact Phone Number", p.telefono)
                   .Texto());

    // These are the running totals of the open bundle. cerrar_lote writes them into record 70 and
    // then resets them.
    uint64_t secuencia = p.primera_secuencia;
    long en_lote = 0, imagenes_lote = 0;
    int64_t importe_lote = 0, micr_lote = 0;
    auto cerrar_lote = [&]() {
        s.Escribir(Registro("70")
                       .Poner("Items Within Bundle Count", uint64_t(en_lote))
                       .Poner("Bundle Total Amount", uint64_t(importe_lote))
                       .Poner("MICR Valid Total Amount", uint64_t(micr_lote))
                       .Poner("Images Within Bundle Count", uint64_t(imagenes_lote))
                       .Poner("Credit Total Indicator", credito)
                       .Texto());
        en_lote = 0;
        imagenes_lote = 0;
        importe_lote = micr_lote = 0;
    };

    // A missing CMC7 entry is parsed as an empty line. An invalid line refuses the document unless
    // escribir_no_validos is set. When it is set and no routing number came out, the placeholder
    // "00000000" with check digit "*" is written instead.
    for (long n : elegidos) {
        const long off = primeras[size_t(n - 1)];
        const std::string nombre = "document " + std::to_string(n) + " (offset " + std::to_string(off) + ")";
        Item it;
        std::string motivo;
        try {
            KSM_Info datos;
            f.CargarDatosIMG(datos, off - KSM_Contenedor::TamanoDatosUsuario());
            const auto& d = datos.Datos();
            const auto linea = d.find("CMC7");
            const bool valida = Analizar(linea == d.end() ? std::string() : linea->second, it.micr, motivo);
            if (!valida && !o.escribir_no_validos) throw std::runtime_error(motivo);
            if (!valida && it.micr.ruta.empty()) {
                it.micr.ruta = "00000000";
                it.micr.digito = "*";
            }
            // The amount comes from the code line's amount field when that field is all digits,
            // else from IMPORTE, else the document is refused. For example, a code line amount of
            // "0000012500" gives 12500 and marks the item "M".
            const auto importe = d.find("IMPORTE");
            if (!it.micr.importe.empty() && Cifra(it.micr.importe) >= 0) {
                it.importe = Cifra(it.micr.importe);
                it.importe_de_linea = true;
            } else if (importe != d.end()) {
                it.importe = Centimos(importe->second);
                if (it.importe < 0)
                    throw std::runtime_error("IMPORTE \"" + importe->second + "\" is not an amount in cents (up to 10 digits)");
            } else {
                throw std::runtime_error("no amount: the code line has no amount field and there is no IMPORTE");
            }
            // Images are built last, so a document refused for its code line or amount costs no
            // image work. A rear is added only when trasera is positive, since -1 means none.
            const long trasera = traseras[size_t(n - 1)];
            std::vector<std::vector<uint8_t>> lados;
            lados.push_back(Lado(f, off));
            if (trasera > 0) lados.push_back(Lado(f, trasera));
            it.lados = std::move(lados);
        } catch (const std::exception& e) {
            motivo = e.what();
        } catch (const KSM_Excepcion& e) {
            motivo = e.detalles;
        }
        // A refused document never enters a bundle. With parar_en_rechazo, the throw happens while
        // Salida is still open, so its destructor deletes the temporary and the target is
        // untouched.
        if (it.lados.empty()) {
            ++r.rechazados;
            aviso(nombre + " refused: " + motivo);
            if (o.parar_en_rechazo) throw std::runtime_error(nombre + " refused: " + motivo + "; nothing written");
            continue;
        }
        // The bundle header is written on the first accepted item, so refusals never produce an
        // empty bundle. The Bundle ID is the running bundle count. The sequence number is that
        // count modulo 10000 to fit 4 digits, so bundle 10001 gets "1".
        if (en_lote == 0) {
            ++r.lotes;
            s.Escribir(Registro("20")
                           .Poner("Collection Type Indicator", "01")
                           .Poner("Destination Routing Number", p.destino)
                           .Poner("ECE Institution Routing Number", p.ece)
                           .Poner("Bundle Business Date", p.fecha_negocio)
                           .Poner("Bundle Creation Date", fecha)
                           .Poner("Bundle ID", std::to_string(r.lotes))
                           .Poner("Bundle Sequence Number", std::to_string(r.lotes % 10000))
                           .Poner("Cycle Number", p.ciclo)
                           .Texto());
        }
        // The sequence number advances only for written items. The length is checked after
        // padding, because Derecha does not truncate: a 16-digit value throws.
        const std::string sec = Derecha(std::to_string(secuencia++), 15, '0');
        if (sec.size() > 15) throw std::runtime_error("item sequence number past 15 digits");
        // Poner left-aligns text fields, so both On-Us fields are right-aligned with spaces here.
        // The addendum count, 2 with record 28 and 1 without, must match the records written just
        // below.
        s.Escribir(Registro("25")
                       .Poner("Auxiliary On-Us", Derecha(it.micr.auxiliar, 15, ' '))
                       .Poner("External Processing Code", it.micr.epc)
                       .Poner("Payor Bank Routing Number", it.micr.ruta)
                       .Poner("Payor Bank Routing Number Check Digit", it.micr.digito)
                       .Poner("On-Us", Derecha(it.micr.cuenta, 20, ' '))
                       .Poner("Item Amount", uint64_t(it.importe))
                       .Poner("ECE Institution Item Sequence Number", sec)
                       .Poner("Documentation Type Indicator", "G")
                       .Poner("MICR Valid Indicator", std::string(1, it.micr.indicador_micr))
                       .Poner("BOFD Indicator", "Y")
                       .Poner("Check Detail Record Addendum Count", uint64_t(p.addendum_c ? 2 : 1))
                       .Texto());
        s.Escribir(Registro("26")
                       .Poner("Check Detail Addendum A Record Number", "1")
                       .Poner("Return Location Routing Number", p.ece)
                       .Poner("BOFD Business Date", p.fecha_negocio)
                       .Poner("BOFD Item Sequence Number", sec)
                       .Poner("Truncation Indicator", "Y")
                       .Poner("BOFD Conversion Indicator", "2")
                       .Poner("BOFD Correction Indicator", "0")
                       .Poner("User Field", it.importe_de_linea ? "M" : "")
                       .Texto());
        if (p.addendum_c)
            s.Escribir(Registro("28")
                           .Poner("Check Detail Addendum C Record Number", "01")
                           .Poner("Endorsing Bank Routing Number", p.ece)
                           .Poner("BOFD / Endorsement Business Date", p.fecha_negocio)
                           .Poner("Endorsing Bank Item Sequence Number", sec)
                           .Poner("Truncation Indicator", "Y")
                           .Poner("Endorsing Bank Conversion Indicator", "2")
                           .Poner("Endorsing Bank Correction Indicator", "0")
                           .Poner("Endorsing Bank Identifier", "0")
                           .Texto());
        // Side 0 is the front (View Side "0") and any later side is the rear ("1"). Images are
        // capped at 9,999,999 bytes because Image View Data Size has 7 digits.
        for (size_t lado = 0; lado < it.lados.size(); ++lado) {
            const std::vector<uint8_t>& t = it.lados[lado];
            if (t.size() > 9999999) throw std::runtime_error(nombre + ": image over 9,999,999 bytes");
            s.Escribir(Registro("50")
                           .Poner("Image Indicator", "1")
                           .Poner("Image Creator Routing Number", p.ece)
                           .Poner("Image Creator Date", p.fecha_negocio)
                           .Poner("Image View Format Indicator", "00")
                           .Poner("Image View Compression Algorithm Identifier", "00")
                           .Poner("Image View Data Size", Derecha(std::to_string(t.size()), 7, '0'))
                           .Poner("View Side Indicator", lado == 0 ? "0" : "1")
                           .Poner("View Descriptor", "00")
                           .Poner("Digital Signature Indicator", "0")
                           .Poner("Image Recreate Indicator", "0")
                           .Texto());
            // After the fixed part come "00000" and the image size in 7 digits; for example, a
            // 35000-byte TIFF gives "0035000". The image is passed to Escribir, so the record's
            // length prefix covers it. This size and the one in record 50 come from the same
            // vector.
            const std::string fijo = Registro("52", kLargoFijo52)
                                         .Poner("ECE Institution Routing Number", p.ece)
                                         .Poner("Bundle Business Date", p.fecha_negocio)
                                         .Poner("Cycle Number", p.ciclo)
                                         .Poner("ECE Institution Item Sequence Number", sec)
                                         .Poner("Clipping Origin", "0")
                                         .Poner("Length of Image Reference Key", "0")
                                         .Texto();
            s.Escribir(fijo + "00000" + Derecha(std::to_string(t.size()), 7, '0'), &t);
            ++imagenes_lote;
            ++r.imagenes;
        }
        // MICR Valid Total only counts items whose indicator is '1'. en_lote is already at least 1
        // when compared, so a por_lote of zero or less never matches, and all items go into one
        // bundle.
        ++en_lote;
        ++r.items;
        importe_lote += it.importe;
        if (it.micr.indicador_micr == '1') micr_lote += it.importe;
        r.importe += it.importe;
        if (en_lote == p.por_lote) cerrar_lote();
    }
    // If every document was refused, this throw leaves the temporary to the destructor, so nothing
    // is written.
    if (r.items == 0) throw std::runtime_error(contenedor + ": no document could be written; nothing written");
    if (en_lote > 0) cerrar_lote();
    s.Escribir(Registro("90")
                   .Poner("Bundle Count", uint64_t(r.lotes))
                   .Poner("Items Within Cash Letter Count", uint64_t(r.items))
                   .Poner("Cash Letter Total Amount", uint64_t(r.importe))
                   .Poner("Images Within Cash Letter Count", uint64_t(r.imagenes))
                   .Poner("ECE Institution Name", p.nombre_ece.empty() ? p.nombre_origen : p.nombre_ece)
                   .Poner("Credit Total Indicator", credito)
                   .Texto());
    // The record count includes 99 itself. For example, one item with a front only and no 28
    // writes 01, 10, 20, 25, 26, 50, 52, 70 and 90, which is 9 records, so 10 is written.
    r.registros = s.registros + 1;
    s.Escribir(Registro("99")
                   .Poner("Cash Letter Count", 1)
                   .Poner("Total Record Count", uint64_t(r.registros))
                   .Poner("Total Item Count", uint64_t(r.items))
                   .Poner("File Total Amount", uint64_t(r.importe))
                   .Poner("Immediate Origin Contact Name", p.contacto)
                   .Poner("Immediate Origin Contact Phone Number", p.telefono)
                   .Poner("Credit Total Indicator", credito)
                   .Texto());
    // The rename happens only here, after record 99, so the target only ever holds a whole file.
    s.Terminar();
    return r;
}

}  // namespace remesa
