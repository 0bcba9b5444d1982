// KESMOFirma: the four exports of libKESMOFirma.so (see kesmo/KESMOFirma.h).
// Each loads the key, opens its file, works through KSM_Fichero_Resumen and
// closes it; every failure, whatever raised it, becomes -1. OpenSSL errors
// raised during a call are taken off the thread's error queue again.
#include "KESMOFirma.h"

#include <openssl/err.h>

#include <cstring>
#include <string>

#include "KSM_ClaveFirma.h"
#include "KSM_Fichero_Resumen.h"
#include "KSM_TiposFichero.h"

namespace {

template <class F>
int Proteger(F&& trabajo) {
    ERR_set_mark();
    int r = -1;
    try {
        r = trabajo();
    } catch (...) {
        r = -1;
    }
    ERR_pop_to_mark();
    return r;
}

// Opens `fichero` with `modo`, runs `trabajo` on it and closes it.
template <class F>
int ConFichero(const char* fichero, int modo, F&& trabajo) {
    return Proteger([&] {
        if (fichero == nullptr) return -1;
        const KSM_ClaveFirma clave(KSM_ClaveFirma::Ruta());
        KSM_Fichero_Resumen f;
        f.Abrir(fichero, modo, f_null);
        const int r = trabajo(f, clave);
        f.Cerrar();
        return r;
    });
}

}  // namespace

extern "C" {

KSMFIRMA_API int KSMFirma_FirmarFicheroImagen(const char* fichero, int offset, int anv_rev, const char* campo) {
    if (campo == nullptr || anv_rev < KSM_Fichero_Resumen::kAnverso || anv_rev > KSM_Fichero_Resumen::kAmbos)
        return -1;
    return ConFichero(fichero, a_leer_anadir, [&](KSM_Fichero_Resumen& f, const KSM_ClaveFirma& clave) {
        f.Resumir(offset, anv_rev, campo, clave);
        return 0;
    });
}

// Only read: a sealed file kept read-only can still be checked.
KSMFIRMA_API int KSMFirma_ComprobarFicheroImagen(const char* fichero, int offset, const char* campo) {
    if (campo == nullptr) return -1;
    return ConFichero(fichero, a_leer, [&](KSM_Fichero_Resumen& f, const KSM_ClaveFirma& clave) {
        return f.ComprobarResumen(offset, campo, clave) ? 1 : 0;
    });
}

KSMFIRMA_API int KSMFirma_GenerarFirma(const unsigned char* datos, int longitud, unsigned char* firma,
                                       int* longitud_firma) {
    if (longitud < 0 || (datos == nullptr && longitud > 0) || firma == nullptr || longitud_firma == nullptr)
        return -1;
    return Proteger([&] {
        const KSM_ClaveFirma clave(KSM_ClaveFirma::Ruta());
        clave.Firmar(datos, std::size_t(longitud), firma);
        *longitud_firma = int(KSM_ClaveFirma::kLargoFirma);
        return 0;
    });
}

KSMFIRMA_API int KSMFirma_DevolverFirmas(const char* fichero, int offset, int anv_rev, unsigned char* firma_anverso,
                                         unsigned char* firma_reverso) {
    if (anv_rev < KSM_Fichero_Resumen::kAnverso || anv_rev > KSM_Fichero_Resumen::kAmbos) return -1;
    return ConFichero(fichero, a_leer, [&](KSM_Fichero_Resumen& f, const KSM_ClaveFirma& clave) {
        f.Firmas(offset, anv_rev, clave, firma_anverso, firma_reverso);
        return 0;
    });
}

}  // extern "C"
