// KESMOFirma: the exports of libKESMOFirma.so (see kesmo/KESMOFirma.h).
// Each loads the key, opens its file, works through KSM_Fichero_Resumen and
// closes it; every failure, whatever raised it, becomes -1, and its reason
// is kept for KSMFirma_Motivo (per thread). OpenSSL errors raised during a
// call are taken off the thread's error queue again.
#include "KESMOFirma.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "KSM_ClaveFirma.h"
#include "KSM_ClaveSello.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero_Resumen.h"
#include "KSM_TiposFichero.h"

namespace {

// The reason of the last call of this thread.
thread_local int motivo_codigo = KSMFIRMA_HECHO;
thread_local std::string motivo_texto;

// Code and text are always set together here, so KSMFirma_Motivo never pairs one call's code with
// another call's text.
void Motivo(int codigo, std::string texto) {
    motivo_codigo = codigo;
    motivo_texto = std::move(texto);
}

// -1 for a bad argument, its reason kept.
int Rechazar(const char* texto) {
    Motivo(KSMFIRMA_ERROR_ARGUMENTO, texto);
    return -1;
}

// Where in the call a failure happened; inside the file work the exception
// tells a damaged file, a failed write and a bad document apart.
enum class Fase { kClave, kFichero, kTrabajo };

// The phase decides first: any failure while the key loads is a key error, and any failure while
// the file opens is a file error, whatever raised it. Within the work the tests run in order and
// the first match wins. rfind(..., 0) == 0 is a prefix test, so every KSM_Info method whose name
// starts with LeerDato counts as a document without a seal.
int Codigo(Fase fase, const KSM_Excepcion& e) {
    if (fase == Fase::kClave) return KSMFIRMA_ERROR_CLAVE;
    if (fase == Fase::kFichero || e.metodo == "Localizar(long)") return KSMFIRMA_ERROR_FICHERO;
    if (e.objeto == "KSM_Info" && e.metodo.rfind("LeerDato", 0) == 0) return KSMFIRMA_ERROR_SIN_SELLO;
    if ((e.objeto == "KSM_SelloFuerte" && e.metodo == "Registros") || e.metodo == "LeerDatosIMG" ||
        e.detalles == "Datos de usuario corruptos")
        return KSMFIRMA_ERROR_DANADO;
    // Failures of the image-data writers count as a failed write; anything still unmatched falls
    // through to a document error.
    if (e.metodo == "EscribirDatosIMG" || e.metodo == "ActualizarDatosIMG") return KSMFIRMA_ERROR_ESCRITURA;
    return KSMFIRMA_ERROR_DOCUMENTO;
}

template <class F>
int Proteger(Fase& fase, F&& trabajo) {
    // The mark is set before any work so that the pop below drops only what this call queued,
    // leaving errors queued earlier in place.
    ERR_set_mark();
    // Cleared first, so a call that succeeds reports KSMFIRMA_HECHO with no reason left over from
    // an earlier call; the work may still set its own reason, as the checks do when they return 0.
    Motivo(KSMFIRMA_HECHO, "");
    int r = -1;
    try {
        r = trabajo();
    } catch (const KSM_Excepcion& e) {
        Motivo(Codigo(fase, e), e.detalles);
        r = -1;
    } catch (...) {
        Motivo(fase == Fase::kClave ? KSMFIRMA_ERROR_CLAVE : KSMFIRMA_ERROR_DOCUMENTO, "Error inesperado");
        r = -1;
    }
    ERR_pop_to_mark();
    return r;
}

// Opens `fichero` with `modo`, runs `trabajo` on it and closes it.
template <class F>
int ConFichero(const char* fichero, int modo, F&& trabajo) {
    if (fichero == nullptr) return Rechazar("Falta el nombre del fichero");
    // Captured by reference and advanced inside the work, so the catch in Proteger sees how far
    // the call got when it failed.
    Fase fase = Fase::kClave;
    return Proteger(fase, [&] {
        // The key loads before the file opens, so a missing or bad key is reported as
        // KSMFIRMA_ERROR_CLAVE without the file being opened.
        const KSM_ClaveFirma clave(KSM_ClaveFirma::Ruta());
        fase = Fase::kFichero;
        KSM_Fichero_Resumen f;
        f.Abrir(fichero, modo, f_null);
        fase = Fase::kTrabajo;
        const int r = trabajo(f, clave);
        f.Cerrar();
        return r;
    });
}

// Accepts every value from kAnverso to kAmbos inclusive; the refusal messages give these as 1, 2
// and 3.
bool LadosValidos(int anv_rev) {
    return anv_rev >= KSM_Fichero_Resumen::kAnverso && anv_rev <= KSM_Fichero_Resumen::kAmbos;
}

}  // namespace

extern "C" {

KSMFIRMA_API int KSMFirma_FirmarFicheroImagen(const char* fichero, int offset, int anv_rev, const char* campo) {
    if (campo == nullptr) return Rechazar("Falta el nombre del campo");
    if (!LadosValidos(anv_rev)) return Rechazar("AnvRev debe ser 1 (anverso), 2 (reverso) o 3 (ambos)");
    return ConFichero(fichero, a_leer_anadir, [&](KSM_Fichero_Resumen& f, const KSM_ClaveFirma& clave) {
        f.Resumir(offset, anv_rev, campo, clave);
        return 0;
    });
}

// Only read: a sealed file kept read-only can still be checked.
KSMFIRMA_API int KSMFirma_ComprobarFicheroImagen(const char* fichero, int offset, const char* campo) {
    if (campo == nullptr) return Rechazar("Falta el nombre del campo");
    return ConFichero(fichero, a_leer, [&](KSM_Fichero_Resumen& f, const KSM_ClaveFirma& clave) {
        // A digest that does not match raises no exception, so the reason is set here and 0 is
        // returned, which keeps it apart from -1 for failures.
        if (f.ComprobarResumen(offset, campo, clave)) return 1;
        Motivo(KSMFIRMA_NO_VERIFICA, "El sello no corresponde al documento o se hizo con otra clave");
        return 0;
    });
}

KSMFIRMA_API int KSMFirma_GenerarFirma(const unsigned char* datos, int longitud, unsigned char* firma,
                                       int* longitud_firma) {
    // datos may be null only for an empty block. firma must have room for
    // KSM_ClaveFirma::kLargoFirma bytes, and *longitud_firma receives that count.
    if (longitud < 0 || (datos == nullptr && longitud > 0) || firma == nullptr || longitud_firma == nullptr)
        return Rechazar("Argumentos no validos");
    Fase fase = Fase::kClave;
    return Proteger(fase, [&] {
        const KSM_ClaveFirma clave(KSM_ClaveFirma::Ruta());
        clave.Firmar(datos, std::size_t(longitud), firma);
        *longitud_firma = int(KSM_ClaveFirma::kLargoFirma);
        return 0;
    });
}

KSMFIRMA_API int KSMFirma_DevolverFirmas(const char* fichero, int offset, int anv_rev, unsigned char* firma_anverso,
                                         unsigned char* firma_reverso) {
    if (!LadosValidos(anv_rev)) return Rechazar("AnvRev debe ser 1 (anverso), 2 (reverso) o 3 (ambos)");
    return ConFichero(fichero, a_leer, [&](KSM_Fichero_Resumen& f, const KSM_ClaveFirma& clave) {
        f.Firmas(offset, anv_rev, clave, firma_anverso, firma_reverso);
        return 0;
    });
}

KSMFIRMA_API int KSMFirma_SellarFicheroImagen(const char* fichero, int offset, int anv_rev, const char* campo) {
    if (campo == nullptr) return Rechazar("Falta el nombre del campo");
    if (!LadosValidos(anv_rev)) return Rechazar("AnvRev debe ser 1 (anverso), 2 (reverso) o 3 (ambos)");
    // The field name plus seven characters must fit in 255. The missing-seal message below names
    // the strong seal's field as campo.FUERTE, and ".FUERTE" is seven characters.
    if (std::strlen(campo) + 7 > 255) return Rechazar("El nombre del campo es demasiado largo");
    return ConFichero(fichero, a_leer_anadir, [&](KSM_Fichero_Resumen& f, const KSM_ClaveFirma& clave) {
        f.Sellar(offset, anv_rev, campo, clave);
        return 0;
    });
}

KSMFIRMA_API int KSMFirma_ComprobarSelloFuerte(const char* fichero, int offset, const char* campo,
                                               const char* clave_publica, int* lados) {
    // Zeroed before any check, so callers read 0 sides on every early refusal.
    if (lados != nullptr) *lados = 0;
    if (fichero == nullptr) return Rechazar("Falta el nombre del fichero");
    if (campo == nullptr) return Rechazar("Falta el nombre del campo");
    Fase fase = Fase::kClave;
    return Proteger(fase, [&] {
        std::unique_ptr<KSM_ClaveSello> sello;
        // When a public key file is given, the seal is only verified against that key; otherwise
        // the key is derived from the installation's RSA key file.
        if (clave_publica != nullptr) {
            sello = std::make_unique<KSM_ClaveSello>(std::string(clave_publica));
        } else {
            const KSM_ClaveFirma clave(KSM_ClaveFirma::Ruta());
            sello = std::make_unique<KSM_ClaveSello>(clave);
        }
        fase = Fase::kFichero;
        KSM_Fichero_Resumen f;
        f.Abrir(fichero, a_leer, f_null);
        fase = Fase::kTrabajo;
        const KSM_Fichero_Resumen::Fuerte r = f.ComprobarSelloFuerte(offset, campo, *sello, lados);
        f.Cerrar();
        // Returns 1 when the seal verifies. Returns 0 for a seal that does not hold, was made with
        // another key, or is not a strong seal. Returns -1 when the field has no strong seal, the
        // same as any failure.
        switch (r) {
            case KSM_Fichero_Resumen::Fuerte::kVerifica: return 1;
            case KSM_Fichero_Resumen::Fuerte::kSinSello:
                Motivo(KSMFIRMA_ERROR_SIN_SELLO, "El documento no tiene sello fuerte en el campo " +
                                                     std::string(campo) + ".FUERTE");
                return -1;
            case KSM_Fichero_Resumen::Fuerte::kOtraClave:
                Motivo(KSMFIRMA_OTRA_CLAVE, "El sello fuerte se hizo con otra clave");
                return 0;
            case KSM_Fichero_Resumen::Fuerte::kNoEsSello:
                Motivo(KSMFIRMA_NO_VERIFICA, "El campo no guarda un sello fuerte");
                return 0;
            default:
                Motivo(KSMFIRMA_NO_VERIFICA, "El documento o su sello cambiaron desde que se sello");
                return 0;
        }
    });
}

KSMFIRMA_API int KSMFirma_Motivo(char* texto, int largo) {
    if (texto != nullptr && largo > 0) {
        // Copies at most largo - 1 bytes and always ends with a NUL: with reason "abc" and largo 2
        // the buffer gets "a". The code is returned even when texto is null, so a caller can ask
        // for the code alone.
        const std::size_t n = std::min(motivo_texto.size(), std::size_t(largo - 1));
        std::memcpy(texto, motivo_texto.data(), n);
        texto[n] = '\0';
    }
    return motivo_codigo;
}

}  // extern "C"
