// VS_Ajustes.cpp: the exports that set and query the settings kept between
// calls, and the ones kept for the host's compatibility that do nothing.
#include "VS_Ciclo.h"
#include "VS_Estado.h"
#include "VS_Traza.h"
#include "VornScan.h"

using namespace vornscan;

namespace {

// Stores the value unconditionally and always reports success, so the setters built on it never
// reject a value.
short Guardar(short& destino, short valor) {
    destino = valor;
    return VORNSCAN_NO_ERROR;
}

// A null destination is skipped rather than written, and the call still reports success, so a
// query can never fail.
short Dar(short valor, short* destino) {
    if (destino != nullptr) *destino = valor;
    return VORNSCAN_NO_ERROR;
}

// The limit is passed on to CopiarTexto, so each kind of text keeps its own bound: paths use
// kLimiteRuta, the endorsement and marking strings kLimiteCadena, the document identifier
// kLimiteIdentificador.
short GuardarTexto(std::string& destino, const char* texto, size_t limite) {
    CopiarTexto(destino, texto, limite);
    return VORNSCAN_NO_ERROR;
}

short DarTexto(const std::string& texto, char* destino) {
    DevolverTexto(texto, destino);
    return VORNSCAN_NO_ERROR;
}

}  // namespace

extern "C" {

// Unlike the data folder, the image folder goes through CopiarCarpeta, and the trace call follows
// the store; success is reported whatever the text was.
short VORNSCAN_PonerDirImg(const char* texto) {
    CopiarCarpeta(Ajustes().dir_img, texto);
    TrazarError("VORNSCAN_PonerDirImg", 1223, 0, 0);
    return VORNSCAN_NO_ERROR;
}
short VORNSCAN_ConsultarDirImg(char* texto) { return DarTexto(Ajustes().dir_img, texto); }

short VORNSCAN_PonerDirDatos(const char* texto) { return GuardarTexto(Ajustes().dir_datos, texto, kLimiteRuta); }
short VORNSCAN_ConsultarDirDatos(char* texto) { return DarTexto(Ajustes().dir_datos, texto); }

short VORNSCAN_PonerCadenaEndoso(const char* texto) {
    return GuardarTexto(Ajustes().cadena_endoso, texto, kLimiteCadena);
}
short VORNSCAN_ConsultarCadenaEndoso(char* texto) { return DarTexto(Ajustes().cadena_endoso, texto); }

short VORNSCAN_PonerCadenaMarcaje(const char* texto) {
    return GuardarTexto(Ajustes().cadena_marcaje, texto, kLimiteCadena);
}
short VORNSCAN_ConsultarCadenaMarcaje(char* texto) { return DarTexto(Ajustes().cadena_marcaje, texto); }

short VORNSCAN_PonerIdentificadorDoc(const char* texto) {
    return GuardarTexto(Ajustes().identificador_doc, texto, kLimiteIdentificador);
}
short VORNSCAN_ConsultarIdentificadorDoc(char* texto) { return DarTexto(Ajustes().identificador_doc, texto); }

short VORNSCAN_PonerSellarDoc(short valor) { return Guardar(Ajustes().sellar_doc, valor); }
short VORNSCAN_ConsultarSellarDoc(short* valor) { return Dar(Ajustes().sellar_doc, valor); }
short VORNSCAN_PonerEndosarDoc(short valor) { return Guardar(Ajustes().endosar_doc, valor); }
short VORNSCAN_ConsultarEndosarDoc(short* valor) { return Dar(Ajustes().endosar_doc, valor); }
short VORNSCAN_PonerMarcarDoc(short valor) { return Guardar(Ajustes().marcar_doc, valor); }
short VORNSCAN_ConsultarMarcarDoc(short* valor) { return Dar(Ajustes().marcar_doc, valor); }
short VORNSCAN_PonerCajetin(short valor) { return Guardar(Ajustes().cajetin, valor); }
short VORNSCAN_ConsultarCajetin(short* valor) { return Dar(Ajustes().cajetin, valor); }

short VORNSCAN_PonerDigitalizacionGris(short valor) {
    Ajustes().digitalizacion_gris = valor;
    TrazarError("VORNSCAN_PonerDigitalizacionGris", 1485, 0, 0);
    return VORNSCAN_NO_ERROR;
}
short VORNSCAN_ConsultarDigitalizacionGris(short* valor) { return Dar(Ajustes().digitalizacion_gris, valor); }

// The timer interval is read from Configuracion() rather than from the host settings, and no
// export here sets it.
short VORNSCAN_ConsultarIntervaloTimer(short* valor) { return Dar(Configuracion().intervalo_timer, valor); }

// Any value other than the two feed modes is ignored yet reported as success. A valid value is
// stored, and the configuration step runs only when it differs from modo_aplicado, which
// PasoConfiguracion updates when it completes outside simulation; so setting manual while
// automatic is applied runs it once, and setting manual again returns at once. The step's result
// becomes this call's result.
short VORNSCAN_PonerModoAlimentacion(short valor) {
    if (valor != VORNSCAN_ALIMENTACION_AUTOMATICA && valor != VORNSCAN_ALIMENTACION_MANUAL) return VORNSCAN_NO_ERROR;
    Ajustes().modo_alimentacion = valor;
    if (valor == Ajustes().modo_aplicado) return VORNSCAN_NO_ERROR;
    return PasoConfiguracion();
}
short VORNSCAN_ConsultarModoAlimentacion(short* valor) { return Dar(Ajustes().modo_alimentacion, valor); }

// The value is stored even when zero; zero skips the configuration step, while every non-zero
// value, even one equal to the current setting, runs it again and returns its result.
short VORNSCAN_PonerAlimentacionMultiple(short valor) {
    Ajustes().alimentacion_multiple = valor;
    if (valor == 0) return VORNSCAN_NO_ERROR;
    return PasoConfiguracion();
}
short VORNSCAN_ConsultarAlimentacionMultiple(short* valor) { return Dar(Ajustes().alimentacion_multiple, valor); }

short VORNSCAN_PonerProceso(char codigo) {
    Ajustes().proceso = static_cast<uint8_t>(codigo);
    return VORNSCAN_NO_ERROR;
}

// A null or empty text keeps the previous path and still reports success.
short VORNSCAN_RutaFicheroConfiguracion(const char* texto) {
    if (texto != nullptr && *texto != '\0') CopiarTexto(Ajustes().fichero_configuracion, texto, kLimiteRuta);
    return VORNSCAN_NO_ERROR;
}

short VORNSCAN_RutaSimulacion(const char* texto) {
    if (texto != nullptr && *texto != '\0') CopiarCarpeta(Ajustes().ruta_simulacion, texto);
    return VORNSCAN_NO_ERROR;
}

// These take and ignore their arguments and report success without touching any setting; the query
// returns no value.
short VORNSCAN_RutaFicheroCstconfi(const char*) { return VORNSCAN_NO_ERROR; }
short VORNSCAN_PonerAcondicionadorImagenes(int32_t) { return VORNSCAN_NO_ERROR; }
short VORNSCAN_ConsultarAcondicionadorImagenes(void) { return VORNSCAN_NO_ERROR; }
short VORNSCAN_InsertarImagenVirtual(int32_t, int32_t) { return VORNSCAN_NO_ERROR; }

}  // extern "C"
