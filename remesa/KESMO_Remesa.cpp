// KESMO_Remesa: the C exports of libKESMO_Remesa.so (KESMORemesa.h).
#include "KESMORemesa.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "KSM_Excepcion.h"
#include "KSM_RemesaComprobar.h"
#include "KSM_RemesaEscritor.h"
#include "KSM_RemesaImportar.h"

// Exports each function with C linkage and default visibility, so the symbols stay unmangled and
// visible even when the rest of the library hides its symbols.
#define KESMOREMESA_EXPORTAR extern "C" __attribute__((visibility("default")))

namespace {

// Each thread keeps its own last error text, so calls made at the same time on different threads
// do not overwrite each other's messages.
thread_local std::string ultimo_error;

// Stores the text and returns the code, so a failure can be reported in a single `return
// Fallar(...)`.
int Fallar(int codigo, const std::string& texto) {
    ultimo_error = texto;
    return codigo;
}

// Wraps the C callback and its context as a std::function. When no callback is given, messages are
// dropped. The string passed to the callback is valid only during the call.
std::function<void(const std::string&)> Avisador(KESMOREMESA_Aviso aviso, void* contexto) {
    return [aviso, contexto](const std::string& l) {
        if (aviso) aviso(contexto, l.c_str());
    };
}

// Runs `f`, turning what it raises into a code and the thread's error text.
template <class F>
int Proteger(F&& f) {
    // Cleared first, so after a successful call the error text is empty.
    ultimo_error.clear();
    try {
        // Handlers are matched in order. `invalid_argument` comes before `std::exception`, so
        // argument errors keep their own code instead of the generic file code.
        return f();
    } catch (const std::invalid_argument& e) {
        return Fallar(KESMOREMESA_ERROR_ARGUMENTO, e.what());
    } catch (const std::bad_alloc&) {
        // Running out of memory gets a fixed text and the file error code.
        return Fallar(KESMOREMESA_ERROR_FICHERO, "out of memory");
    } catch (const std::exception& e) {
        return Fallar(KESMOREMESA_ERROR_FICHERO, e.what());
    } catch (const KSM_Excepcion& e) {
        return Fallar(KESMOREMESA_ERROR_FICHERO, e.detalles);
    }
}

}  // namespace

KESMOREMESA_EXPORTAR int KESMOREMESA_Crear(const char* contenedor, const char* fichero, const char* perfil,
                                           const char* const* ajustes, size_t n_ajustes, const long* documentos,
                                           size_t n_documentos, int banderas, KESMOREMESA_Resultado* resultado,
                                           KESMOREMESA_Aviso aviso, void* contexto) {
    return Proteger([&]() {
        // The arrays may be null only when their counts are zero. Any other null input is an
        // argument error.
        if (!contenedor || !fichero || (n_ajustes && !ajustes) || (n_documentos && !documentos))
            return Fallar(KESMOREMESA_ERROR_ARGUMENTO, "null argument");
        std::vector<std::string> a;
        for (size_t i = 0; i < n_ajustes; ++i) {
            // Each setting string is checked on its own, so one null entry fails the whole call
            // before any work is done.
            if (!ajustes[i]) return Fallar(KESMOREMESA_ERROR_ARGUMENTO, "null setting");
            a.emplace_back(ajustes[i]);
        }
        remesa::OpcionesCrear o;
        // A null profile is treated as the empty name.
        o.perfil = remesa::LeerPerfil(perfil ? perfil : "", a);
        o.documentos.assign(documentos, documentos + n_documentos);
        // Each flag is a bit test on `banderas`, stored as a bool.
        o.parar_en_rechazo = banderas & KESMOREMESA_PARAR_EN_RECHAZO;
        o.escribir_no_validos = banderas & KESMOREMESA_ESCRIBIR_NO_VALIDOS;
        const remesa::ResultadoCrear r = remesa::Crear(contenedor, fichero, o, Avisador(aviso, contexto));
        // The result struct is optional. It is zeroed first, so any field not set here reads 0.
        if (resultado) {
            *resultado = KESMOREMESA_Resultado{};
            resultado->items = r.items;
            resultado->imagenes = r.imagenes;
            resultado->rechazados = r.rechazados;
            resultado->lotes = r.lotes;
            resultado->registros = r.registros;
            resultado->importe = r.importe;
        }
        // The counts are still filled in above when documents were refused, but the call then
        // returns the content error.
        if (r.rechazados > 0)
            return Fallar(KESMOREMESA_ERROR_CONTENIDO, std::to_string(r.rechazados) + " document(s) refused");
        return KESMOREMESA_OK;
    });
}

KESMOREMESA_EXPORTAR int KESMOREMESA_Comprobar(const char* fichero, KESMOREMESA_Contenido* contenido,
                                               KESMOREMESA_CadaHallazgo cada, void* contexto) {
    return Proteger([&]() {
        if (!fichero) return Fallar(KESMOREMESA_ERROR_ARGUMENTO, "null argument");
        remesa::Informe inf;
        // A runtime_error from opening or reading the file is reported with the file name in
        // front.
        try {
            inf = remesa::ComprobarFichero(fichero);
        } catch (const std::runtime_error& e) {
            return Fallar(KESMOREMESA_ERROR_FICHERO, std::string(fichero) + ": " + e.what());
        }
        long errores = 0, avisos = 0;
        for (const remesa::Hallazgo& h : inf.hallazgos) {
            (h.error ? errores : avisos)++;
            if (cada) {
                // The strings point into the finding. They are valid only while the callback runs.
                const KESMOREMESA_Hallazgo c{h.error, h.registro, h.offset, h.tipo.c_str(), h.campo.c_str(),
                                             h.mensaje.c_str()};
                cada(contexto, &c);
            }
        }
        if (contenido) {
            *contenido = KESMOREMESA_Contenido{};
            const remesa::Contenido& c = inf.contenido;
            contenido->ebcdic = c.ebcdic;
            contenido->prefijo = c.prefijo;
            // At most two characters of the level are copied into the zeroed field.
            std::strncpy(contenido->nivel, c.nivel.c_str(), 2);
            contenido->registros = c.registros;
            contenido->cartas = c.cartas;
            contenido->lotes = c.lotes;
            contenido->items = c.items;
            contenido->imagenes = c.imagenes;
            contenido->importe = c.importe;
            contenido->errores = errores;
            contenido->avisos = avisos;
        }
        // Only errors change the return code. A file with warnings alone still returns OK.
        if (errores > 0)
            return Fallar(KESMOREMESA_ERROR_CONTENIDO, std::string(fichero) + ": " + std::to_string(errores) + " error(s)");
        return KESMOREMESA_OK;
    });
}

KESMOREMESA_EXPORTAR int KESMOREMESA_Importar(const char* fichero, const char* contenedor,
                                              KESMOREMESA_Resultado* resultado, KESMOREMESA_Aviso aviso,
                                              void* contexto) {
    return Proteger([&]() {
        if (!fichero || !contenedor) return Fallar(KESMOREMESA_ERROR_ARGUMENTO, "null argument");
        const long n = remesa::Importar(fichero, contenedor, Avisador(aviso, contexto));
        if (resultado) {
            *resultado = KESMOREMESA_Resultado{};
            // Import reports only the number of items, in `items`.
            resultado->items = n;
        }
        return KESMOREMESA_OK;
    });
}

KESMOREMESA_EXPORTAR int KESMOREMESA_Extraer(const char* fichero, const char* carpeta, KESMOREMESA_Resultado* resultado,
                                             KESMOREMESA_Aviso aviso, void* contexto) {
    return Proteger([&]() {
        if (!fichero || !carpeta) return Fallar(KESMOREMESA_ERROR_ARGUMENTO, "null argument");
        const long n = remesa::Extraer(fichero, carpeta, Avisador(aviso, contexto));
        if (resultado) {
            *resultado = KESMOREMESA_Resultado{};
            // Extraction reports only the number of images, in `imagenes`.
            resultado->imagenes = n;
        }
        return KESMOREMESA_OK;
    });
}

// Points to this thread's text. It is empty after a successful call and changes on the thread's
// next exported call.
KESMOREMESA_EXPORTAR const char* KESMOREMESA_UltimoError(void) { return ultimo_error.c_str(); }
