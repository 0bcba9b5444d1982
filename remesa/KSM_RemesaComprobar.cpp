// KSM_RemesaComprobar: order, totals, pairing, check digits and images of a cash letter.
#include "KSM_RemesaComprobar.h"

#include <stdexcept>
#include <sys/stat.h>

#include "KSM_RemesaFormato.h"

namespace remesa {

// Each error finding adds 1, because the bool converts to 0 or 1.
long Informe::Errores() const {
    long n = 0;
    for (const Hallazgo& h : hallazgos) n += h.error;
    return n;
}

namespace {

// Running sums for one bundle or one cash letter. Amounts are summed in cents, and `importe_micr`
// counts only items whose MICR Valid Indicator is 1.
struct Totales {
    long items = 0, imagenes = 0, lotes = 0, cartas = 0;
    int64_t importe = 0, importe_micr = 0;
};

// Removes spaces from both ends, and returns an empty string when the value is all spaces. For
// example, "  12 " gives "12".
std::string Recortar(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Checks a cash letter file record by record. Registro must be called for each record in file
// order, then Fin once. The flags track which header, cash letter, bundle, item and image view are
// open.
class Comprobador {
public:
    Comprobador(Informe& i, const std::function<void(ItemLeido&)>& cada) : inf_(i), cada_(cada) {}

    // `r_` points at the current record while it is checked, so field reads and findings use its
    // number, offset and type. It is cleared on return, so findings made later in Fin do not use a
    // stale record.
    void Registro(RegistroLeido& r) {
        r_ = &r;
        fin_offset_ = r.offset;
        // The count is raised before the record is checked. So the 01 record sees a count of 1,
        // and the 99 record's total includes itself.
        ++inf_.contenido.registros;
        if (fin_) Mal("Record Type", "record after the file control record 99");
        const std::string& t = r.tipo;
        // Type 52 carries image bytes and has a variable length, so only the other types must be
        // exactly 80 bytes.
        if (t != "52" && r.texto.size() != size_t(kLargoRegistro))
            Mal("Record Type", "record of " + std::to_string(r.texto.size()) + " bytes (80 expected)");
        if (t == "01") Cabecera01();
        else if (t == "10") Cabecera10();
        else if (t == "20") Cabecera20();
        else if (t == "25") Item25();
        else if (t == "26" || t == "27" || t == "28") Addendum();
        else if (t == "50") Vista50();
        else if (t == "52") Datos52();
        else if (t == "70") Control70();
        else if (t == "90") Control90();
        else if (t == "99") Control99();
        else Aviso("Record Type", "record type " + t + " is not checked");
        r_ = nullptr;
    }

    void Fin(const LectorRemesa& l, long siguiente) {
        fin_offset_ = l.Posicion();
        // A read failure from the reader becomes a finding placed at the record after the last one
        // read.
        if (!l.Fallo().empty()) {
            Hallazgo h;
            h.registro = siguiente;
            h.offset = l.Posicion();
            h.campo = "Record Length";
            h.mensaje = l.Fallo();
            inf_.hallazgos.push_back(h);
        }
        // Closes the last item, so a missing 52 and addendum count mismatches are still reported.
        CerrarItem();
        // Missing closing records are reported only if the file began properly with a 01 and never
        // reached a 99. A 70 or 90 is reported only when a bundle or cash letter is still open.
        if (vio01_ && !fin_) {
            if (en_lote_) Final("70", "bundle control record 70 missing at the end of the file");
            if (en_carta_) Final("90", "cash letter control record 90 missing at the end of the file");
            Final("99", "file control record 99 missing at the end of the file");
        }
        // An empty file is reported only when no records were read and the reader did not fail.
        if (inf_.contenido.registros == 0 && l.Fallo().empty()) Final("01", "empty file");
    }

private:
    void Nuevo(bool error, const std::string& campo, const std::string& m) {
        Hallazgo h;
        h.error = error;
        if (r_) {
            h.registro = r_->numero;
            h.offset = r_->offset;
            h.tipo = r_->tipo;
        }
        h.campo = campo;
        h.mensaje = m;
        inf_.hallazgos.push_back(h);
    }
    void Mal(const std::string& campo, const std::string& m) { Nuevo(true, campo, m); }
    void Aviso(const std::string& campo, const std::string& m) { Nuevo(false, campo, m); }
    // Reports a missing or unpaired record. The record number is the current record's when one is
    // being checked, otherwise one past the count. The offset is the last position recorded.
    void Final(const std::string& tipo, const std::string& m) {
        Hallazgo h;
        h.registro = r_ ? r_->numero : inf_.contenido.registros + 1;
        h.tipo = tipo;
        h.campo = "Record Type";
        h.mensaje = m;
        h.offset = fin_offset_;
        inf_.hallazgos.push_back(h);
    }
    // Reads the named field of the current record's type. It must only be called while `r_` is
    // set.
    std::string F(const char* campo) const { return LeerCampo(r_->texto, r_->tipo, campo); }
    void Ruta(const char* campo) {
        const std::string v = F(campo);
        if (!RutaValida(v)) Mal(campo, "routing number \"" + v + "\" fails its 3-7-1 check digit");
    }
    // An unreadable number gives a negative value. Igual skips negative values, so a bad field
    // gives one finding, not also a count mismatch.
    int64_t Numero(const char* campo) {
        const int64_t v = Cifra(F(campo));
        if (v < 0) Mal(campo, std::string(campo) + " \"" + F(campo) + "\" is not a number");
        return v;
    }
    void Igual(const char* campo, int64_t leido, int64_t cuenta, const char* que) {
        if (leido >= 0 && leido != cuenta)
            Mal(campo, std::string(campo) + " " + std::to_string(leido) + " but the file holds " +
                           std::to_string(cuenta) + " " + que);
    }
    void Orden(bool bien, const std::string& m) {
        if (!bien) Mal("Record Type", m);
    }

    void Cabecera01() {
        // The file header must be the first record.
        Orden(inf_.contenido.registros == 1, "file header record 01 not at the start of the file");
        vio01_ = true;
        inf_.contenido.nivel = F("Standard Level");
        if (inf_.contenido.nivel != "35" && inf_.contenido.nivel != "03" && inf_.contenido.nivel != "30")
            Aviso("Standard Level", "standard level \"" + inf_.contenido.nivel + "\"");
        const std::string p = F("Test File Indicator");
        if (p != "T" && p != "P") Mal("Test File Indicator", "\"" + p + "\" (T or P expected)");
        Ruta("Immediate Destination Routing Number");
        Ruta("Immediate Origin Routing Number");
    }
    void Cabecera10() {
        // A cash letter needs a file header before it and must not already be open.
        Orden(vio01_ && !en_carta_, en_carta_ ? "cash letter header 10 inside an open cash letter (90 missing)"
                                              : "cash letter header 10 before the file header");
        en_carta_ = true;
        // The cash letter's totals start again from zero.
        carta_ = {};
        ++inf_.contenido.cartas;
        Ruta("Destination Routing Number");
        Ruta("ECE Institution Routing Number");
    }
    void Cabecera20() {
        // Any open item is closed before the new bundle, so its checks and callback belong to the
        // old bundle.
        CerrarItem();
        Orden(en_carta_ && !en_lote_, en_lote_ ? "bundle header 20 inside an open bundle (70 missing)"
                                               : "bundle header 20 outside a cash letter");
        en_lote_ = true;
        lote_ = {};
        ++carta_.lotes;
        ++inf_.contenido.lotes;
        secuencia_lote_ = F("Bundle Sequence Number");
        Ruta("Destination Routing Number");
        Ruta("ECE Institution Routing Number");
    }
    void Item25() {
        CerrarItem();
        Orden(en_lote_, "check detail 25 outside a bundle");
        abierto_ = true;
        item_ = ItemLeido{};
        item_.registro = r_->numero;
        offset25_ = r_->offset;
        item_.registro25 = r_->texto;
        addenda_ = 0;
        // This may be -1 when the count is unreadable. CerrarItem then skips the addenda count
        // check.
        addenda_esperadas_ = Numero("Check Detail Record Addendum Count");
        secuencia_ = F("ECE Institution Item Sequence Number");
        const int64_t importe = Numero("Item Amount");
        const std::string micr = F("MICR Valid Indicator");
        // The indicator is compared as a one-character string. A blank is only a warning, and
        // anything outside "1" to "4" is an error.
        if (micr == " ") Aviso("MICR Valid Indicator", "blank MICR Valid Indicator");
        else if (micr < "1" || micr > "4") Mal("MICR Valid Indicator", "\"" + micr + "\" (1 to 4 or blank expected)");
        const std::string ruta = F("Payor Bank Routing Number") + F("Payor Bank Routing Number Check Digit");
        if (!RutaValida(ruta)) {
            // A routing number containing '*' with an indicator of 3 or 4 is only a warning. Any
            // other failed check digit is an error.
            if (ruta.find('*') != std::string::npos && micr >= "3")
                Aviso("Payor Bank Routing Number Check Digit", "routing number \"" + ruta + "\" read with errors, as its MICR Valid Indicator says");
            else
                Mal("Payor Bank Routing Number Check Digit", "payor routing number \"" + ruta + "\" fails its 3-7-1 check digit");
        }
        ++lote_.items;
        ++inf_.contenido.items;
        // Only positive amounts are summed, so an unreadable amount (negative) adds nothing.
        if (importe > 0) {
            lote_.importe += importe;
            inf_.contenido.importe += importe;
            if (micr == "1") lote_.importe_micr += importe;
        }
    }
    void Addendum() {
        // An addendum must follow its 25 or another addendum, before any image view of the item
        // and while no 50 is waiting for its 52.
        Orden(abierto_ && item_.vistas.empty() && !pendiente_,
              "addendum record " + r_->tipo + " not directly after its check detail 25 or another addendum");
        ++addenda_;
        item_.addenda.push_back(r_->texto);
        if (r_->tipo == "26") Ruta("Return Location Routing Number");
        if (r_->tipo == "28") Ruta("Endorsing Bank Routing Number");
    }
    void Vista50() {
        // Reported when two 50 records come in a row, before the new view replaces the pending
        // one.
        if (pendiente_) Mal("Record Type", "image view detail 50 follows a 50 without its image view data 52 (order 50 50 52 52?)");
        Orden(abierto_, "image view detail 50 without a check detail 25 before it");
        pendiente_ = true;
        vista_ = Vista{};
        vista_.registro50 = r_->texto;
        registro50_ = r_->numero;
        const std::string tam = F("Image View Data Size");
        // Negative when blank or not a number. Datos52 then skips the size comparison.
        tamano50_ = Cifra(tam);
        if (Recortar(tam).empty()) Aviso("Image View Data Size", "blank Image View Data Size");
        else if (tamano50_ < 0) Mal("Image View Data Size", "\"" + tam + "\" is not a number");
        if (F("Image View Format Indicator") != "00") Mal("Image View Format Indicator", "\"" + F("Image View Format Indicator") + "\": not TIFF (00)");
        if (F("Image View Compression Algorithm Identifier") != "00")
            Mal("Image View Compression Algorithm Identifier", "\"" + F("Image View Compression Algorithm Identifier") + "\": not Group 4 (00)");
        Ruta("Image Creator Routing Number");
    }
    void Datos52() {
        // A 52 with no pending 50 is an error, but it is still checked and counted.
        if (!pendiente_) {
            Mal("Record Type", "image view data 52 without its image view detail 50 directly before it");
        }
        pendiente_ = false;
        const int64_t n = int64_t(r_->imagen.size());
        if (r_->digitos_largo_imagen == 6) Aviso("Length of Image Data", "Length of Image Data in 6 digits (7 expected)");
        // A negative length field means the reader could not parse it. Otherwise it must equal the
        // number of bytes actually read.
        if (r_->largo_imagen_campo < 0) Mal("Length of Image Data", "record 52 with unreadable length fields");
        else if (r_->largo_imagen_campo != n)
            Mal("Length of Image Data", "Length of Image Data " + std::to_string(r_->largo_imagen_campo) +
                                            " but the record holds " + std::to_string(n) + " image bytes");
        if (tamano50_ >= 0 && tamano50_ != n)
            Mal("Image View Data Size", "record " + std::to_string(registro50_) + "'s Image View Data Size " +
                                            std::to_string(tamano50_) + " differs from the " + std::to_string(n) +
                                            " image bytes of its 52");
        // Reset, so a later 52 without its own 50 is not compared with an old size.
        tamano50_ = -1;
        // The raw sequence numbers are compared. The message shows them trimmed.
        if (abierto_ && F("ECE Institution Item Sequence Number") != secuencia_)
            Mal("ECE Institution Item Sequence Number",
                "\"" + Recortar(F("ECE Institution Item Sequence Number")) + "\" does not pair with its check detail 25's \"" +
                    Recortar(secuencia_) + "\"");
        ++lote_.imagenes;
        ++inf_.contenido.imagenes;
        if (n > 0) {
            std::vector<Observacion> obs;
            // Observations from the image analysis become findings, with "Image Data: " put before
            // the field name.
            vista_.tiff = AnalizarTiff(r_->imagen.data(), r_->imagen.size(), obs, true, bool(cada_));
            for (const Observacion& o : obs) Nuevo(o.error, "Image Data: " + o.campo, o.mensaje);
        } else if (F("Image Indicator") != "0") {
            Mal("Length of Image Data", "image view data 52 without image bytes");
        }
        // The image bytes are moved into the item only when there is a per-item callback.
        // Otherwise an empty view is still pushed, so `vistas` shows that a view arrived, which
        // the addendum order check relies on.
        if (abierto_ && cada_) {
            vista_.imagen = std::move(r_->imagen);
            item_.vistas.push_back(std::move(vista_));
        } else if (abierto_) {
            item_.vistas.emplace_back();
        }
    }
    void CerrarItem() {
        // A 50 still waiting when the item closes never got its 52.
        if (pendiente_) {
            Final("50", "image view detail 50 (record " + std::to_string(registro50_) + ") without its image view data 52");
            pendiente_ = false;
        }
        if (!abierto_) return;
        abierto_ = false;
        // A mismatch is reported at the 25 record's number and offset, not at the record that
        // closed the item.
        if (addenda_esperadas_ >= 0 && addenda_esperadas_ != addenda_) {
            Hallazgo h;
            h.registro = item_.registro;
            h.tipo = "25";
            h.campo = "Check Detail Record Addendum Count";
            h.mensaje = "says " + std::to_string(addenda_esperadas_) + " addenda but " + std::to_string(addenda_) + " follow";
            h.offset = offset25_;
            inf_.hallazgos.push_back(h);
        }
        // The callback gets the finished item by non-const reference, once per closed item.
        if (cada_) cada_(item_);
    }
    void Control70() {
        CerrarItem();
        Orden(en_lote_, "bundle control 70 without an open bundle");
        Igual("Items Within Bundle Count", Numero("Items Within Bundle Count"), lote_.items, "items in the bundle");
        Igual("Bundle Total Amount", Numero("Bundle Total Amount"), lote_.importe, "cents in the bundle's items");
        // Read without Numero, so an unreadable MICR total gives no finding and no comparison.
        const int64_t micr = Cifra(F("MICR Valid Total Amount"));
        if (micr >= 0) Igual("MICR Valid Total Amount", micr, lote_.importe_micr, "cents in the bundle's items with MICR Valid Indicator 1");
        Igual("Images Within Bundle Count", Numero("Images Within Bundle Count"), lote_.imagenes, "image views in the bundle");
        en_lote_ = false;
        // The bundle's totals are added into the cash letter for the 90 check.
        carta_.items += lote_.items;
        carta_.importe += lote_.importe;
        carta_.imagenes += lote_.imagenes;
    }
    void Control90() {
        CerrarItem();
        Orden(en_carta_ && !en_lote_, en_lote_ ? "cash letter control 90 inside an open bundle (70 missing)"
                                               : "cash letter control 90 without an open cash letter");
        // A bundle left open still has its totals added, so the cash letter counts do not report
        // the same missing 70 a second time.
        if (en_lote_) {
            en_lote_ = false;
            carta_.items += lote_.items;
            carta_.importe += lote_.importe;
            carta_.imagenes += lote_.imagenes;
        }
        Igual("Bundle Count", Numero("Bundle Count"), carta_.lotes, "bundles in the cash letter");
        Igual("Items Within Cash Letter Count", Numero("Items Within Cash Letter Count"), carta_.items, "items in the cash letter");
        Igual("Cash Letter Total Amount", Numero("Cash Letter Total Amount"), carta_.importe, "cents in the cash letter's items");
        Igual("Images Within Cash Letter Count", Numero("Images Within Cash Letter Count"), carta_.imagenes, "image views in the cash letter");
        en_carta_ = false;
    }
    void Control99() {
        CerrarItem();
        Orden(vio01_ && !en_carta_ && !en_lote_, en_carta_ ? "file control 99 inside an open cash letter (90 missing)"
                                                           : "file control 99 without a file header");
        // Records after this one are reported by Registro.
        fin_ = true;
        Igual("Cash Letter Count", Numero("Cash Letter Count"), inf_.contenido.cartas, "cash letters");
        // Because of the order in Registro, the count read here already includes the 99 record.
        Igual("Total Record Count", Numero("Total Record Count"), inf_.contenido.registros, "records (01 and 99 included)");
        Igual("Total Item Count", Numero("Total Item Count"), inf_.contenido.items, "items");
        Igual("File Total Amount", Numero("File Total Amount"), inf_.contenido.importe, "cents in the file's items");
    }

    Informe& inf_;
    // Holds a reference to the caller's function, so that function must outlive the checker.
    const std::function<void(ItemLeido&)>& cada_;
    RegistroLeido* r_ = nullptr;
    bool vio01_ = false, en_carta_ = false, en_lote_ = false, abierto_ = false, pendiente_ = false, fin_ = false;
    Totales lote_, carta_;
    ItemLeido item_;
    Vista vista_;
    std::string secuencia_, secuencia_lote_;
    // -1 means unknown or not set, and it turns off the comparisons that use these values.
    int64_t addenda_esperadas_ = -1, tamano50_ = -1, offset25_ = 0, fin_offset_ = 0;
    long addenda_ = 0, registro50_ = 0;
};

}  // namespace

Informe Comprobar(std::FILE* f, int64_t tamano, const std::function<void(ItemLeido&)>& cada_item) {
    Informe inf;
    LectorRemesa lector(f, tamano);
    Comprobador c(inf, cada_item);
    RegistroLeido r;
    long n = 0;
    // `n` keeps the last record number, so a read failure is placed at n + 1.
    while (lector.Siguiente(r)) {
        n = r.numero;
        c.Registro(r);
    }
    // The encoding and prefix flags are taken after reading, once the reader has seen the file.
    inf.contenido.ebcdic = lector.Ebcdic();
    inf.contenido.prefijo = lector.ConPrefijo();
    c.Fin(lector, n + 1);
    return inf;
}

Informe ComprobarFichero(const std::string& ruta, const std::function<void(ItemLeido&)>& cada_item) {
    std::FILE* f = std::fopen(ruta.c_str(), "rb");
    struct stat st;
    // Only regular files are accepted, so a directory or device is refused. The stat size becomes
    // the reader's length.
    if (f == nullptr || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f) std::fclose(f);
        throw std::runtime_error("cannot be opened as a file");
    }
    // The file is closed whether checking returns or throws.
    try {
        Informe i = Comprobar(f, int64_t(st.st_size), cada_item);
        std::fclose(f);
        return i;
    } catch (...) {
        std::fclose(f);
        throw;
    }
}

}  // namespace remesa
