// VS_Ciclo.cpp: the capture cycle: VORNSCAN_InicializarScanner,
// VORNSCAN_ConfigurarScanner, VORNSCAN_ProcesarDocumento,
// VORNSCAN_PararDigitalizacion, VORNSCAN_LiberarScanner,
// VORNSCAN_CerrarFicherosTemporales and VORNSCAN_ConsultarMarcajeLeido.
#include "VS_Ciclo.h"

#include <cstring>

#include "VS_Configuracion.h"
#include "VS_Dispositivo.h"
#include "VS_Error.h"
#include "VS_Estado.h"
#include "VS_Lote.h"
#include "VS_Mensajes.h"
#include "VS_Pausa.h"
#include "VS_Traza.h"

namespace vornscan {

namespace {

// Labels passed to LevantarTrazado to tag each raised error with the export it belongs to.
constexpr const char* kEtiquetaInicio = "** VORNSCAN_DGSB500_InicializarScanner ** StartUp";
constexpr const char* kEtiquetaConfigurar = "** VORNSCAN_DGSB500_ConfigurarScanner **";
constexpr const char* kEtiquetaProcesar = "** VORNSCAN_DGSB500_ProcesarDocumento **";
constexpr const char* kEtiquetaAlimentar = "** VORNSCAN_DGSB500_ProcesarDocumento ** StartFeeding";
constexpr const char* kEtiquetaParar = "** VORNSCAN_DGSB500_PararDigitalizacion **";

// How many times a status of -622 ("ask again") is read again before the
// device is taken as failed.
constexpr int kRelecturasEstado = 1000;
// Own site: an image file too long for a capture record.
constexpr short kSitioImagenGrande = 2025;
// Sites of the errors raised here, each with the site of its trace line.
constexpr short kSitioInicio = 897, kTrazaInicio = 900;
constexpr short kSitioSinIni = 1783, kTrazaSinIni = 1786;
constexpr short kSitioConfigurarSinDispositivo = 1810, kTrazaConfigurarSinDispositivo = 1814;
constexpr short kSitioSinNombres = 1863, kTrazaSinNombres = 1867;
constexpr short kSitioEstado = 1892, kTrazaEstado = 1896;
constexpr short kSitioParada = 1930, kTrazaParada = 1933;
constexpr short kSitioSinIdentificador = 1944, kTrazaSinIdentificador = 1947;
constexpr short kSitioAlimentar = 2017, kTrazaAlimentar = 2020;
constexpr short kSitioProcesarSinDispositivo = 2075, kTrazaProcesarSinDispositivo = 2078;
constexpr short kSitioPararSinIniciar = 2137, kTrazaPararSinIniciar = 2140;
constexpr short kSitioPararConCola = 2164, kTrazaPararConCola = 2167;

// The device counts as loaded when its operations table has a status entry; device calls outside
// start-up check this first.
bool DispositivoCargado() { return Dispositivo().estado != nullptr; }

// The folder part of the configuration file name: up to its last "/", or
// the whole name when it holds none.
std::string CarpetaConfiguracion() {
    // For example "/cfg/scan.ini" gives "/cfg", "scan.ini" gives "scan.ini" itself, and
    // "/scan.ini" gives an empty folder.
    const std::string& nombre = Ajustes().fichero_configuracion;
    const size_t barra = nombre.rfind('/');
    return barra == std::string::npos ? nombre : nombre.substr(0, barra);
}

void LimpiarTrack() {
    TrazarSi("** bLimpiarTrack **\n");
    // Skipped when the status is 0 (not started, or simulation), in simulation, or with no device
    // loaded; a negative status with a loaded device still clears.
    if (EstadoDispositivo() == 0 || Simulacion() || !DispositivoCargado()) return;
    Dispositivo().limpiar_track();
}

// The result code of a device code, clearing the paper path when it asks.
short Clasificar(int codigo) {
    if (EsAtasco(codigo)) LimpiarTrack();
    return ResultadoDeCodigo(codigo);
}

// Any number other than 30, 240 or 500, 0 included, is reported as TS230.
std::string ModeloDeNumero(int numero) {
    switch (numero) {
        case 30: return "CX30";
        case 240: return "TS240";
        case 500: return "SB500";
        default: return "TS230";
    }
}

void PasosLiberar() {
    TrazarSi("** VORNSCAN_DGSB500_LiberarScanner **\n");
    if (ConTrazas()) TrazarFormato("VORNSCAN_DGSB500_LiberarScanner %d", EstadoDispositivo());
    const char* despues = "** VORNSCAN_TELLERV40DW_LiberarScanner despues de todo**\n";
    // A negative status means already released or failed, so only the trace is written; setting -1
    // after releasing makes a second call take this branch and never release the device twice.
    if (EstadoDispositivo() < 0) {
        TrazarSi(despues);
    } else if (Simulacion()) {
        CerrarSimulacion();
        TrazarSi(despues);
    } else {
        if (DispositivoCargado()) Dispositivo().liberar();
        EstadoDispositivo() = -1;
        Pausa(5000);
        TrazarSi("** VORNSCAN_DGSB500_LiberarScanner , SCANNER LIBERADO **\n");
        TrazarSi(despues);
    }
    // These run in every branch: the queue is always emptied, but the buffers are cleared only
    // without conditioning or in simulation.
    VaciarCola();
    if (Configuracion().acondicionar_imagenes == 0 || Simulacion()) LimpiarBuffers();
}

// Device start-up (steps 4 to 9); 0, or 3 after the failure path.
short ArrancarDispositivo() {
    const std::string carpeta = CarpetaConfiguracion();
    TrazarSi("Ruta de Ejecucion = " + carpeta);
    std::string motivo;
    // When the device cannot be loaded the status becomes -1 before PasosLiberar runs, so that
    // call only traces and empties the queue.
    if (!CargarDispositivo(motivo)) {
        EstadoDispositivo() = -1;
        if (ConTrazas()) TrazarFormato(" - Dispositivo no disponible: %s\n", motivo.c_str());
        LevantarTrazado(kEtiquetaInicio, kSitioInicio, kTrazaInicio, -1, kMensajeCrearDispositivo);
        PasosLiberar();
        return 3;
    }
    const OperacionesDispositivo& d = Dispositivo();
    const std::string firmware = carpeta + "/ts220firmware.bin", fuente = carpeta + "/ts200_IJASCIIFont.bin";
    d.poner_ajuste_texto(135, Ajustes().fichero_configuracion.c_str());
    d.poner_ajuste_texto(159, "US");
    d.poner_ajuste_texto(137, carpeta.c_str());
    d.poner_ajuste_texto(138, firmware.c_str());
    d.poner_ajuste_texto(113, fuente.c_str());
    const int ultimo = d.poner_ajuste_texto(158, "200");
    if (ConTrazas()) {
        Trazar(firmware);
        Trazar(fuente);
        Trazar(carpeta);
        TrazarFormato("Fichero de Configuraion  = %s %d", Ajustes().fichero_configuracion.c_str(), ultimo);
        TrazarFormato("Comprobamos ID Scanner %d", EstadoDispositivo());
    }
    Pausa(2000);
    int& estado = EstadoDispositivo();
    // The status first takes the start result, then, on success, the result of the final setting,
    // which is the value EstadoDispositivo keeps while started.
    estado = d.arrancar();
    if (ConTrazas()) TrazarFormato("Inicializado el scanner %d", estado);
    if (estado >= 0) {
        Identidad& id = IdentidadEscaner();
        id.numero_modelo = d.leer_ajuste(167);
        if (ConTrazas()) TrazarFormato("Tipo de scanner =%d", id.numero_modelo);
        // The buffer starts zeroed and strnlen stops one short of its size, so the identification
        // holds at most DISP_LONGITUD_IDENTIFICACION - 1 characters even if the device leaves no
        // NUL.
        char texto[DISP_LONGITUD_IDENTIFICACION] = {};
        int v1 = 0, v2 = 0;
        d.identificacion(texto, &v1, &v2);
        id.marca = "DGSB500";
        id.modelo = ModeloDeNumero(id.numero_modelo);
        id.identificacion.assign(texto, strnlen(texto, sizeof texto - 1));
        d.poner_ajuste(111, 0);
        estado = d.poner_ajuste(104, 1);
    }
    if (estado >= 0) return 0;
    // On failure the code is classified first (clearing the paper path on a jam), the device
    // status is read and discarded, the error is raised with the code's message, and the release
    // steps run with the status still negative.
    const int fallo = estado;
    Clasificar(fallo);
    d.estado();
    LevantarTrazado(kEtiquetaInicio, kSitioInicio, kTrazaInicio, fallo, MensajeDeCodigo(fallo));
    PasosLiberar();
    return 3;
}

// A name holding a "/" is used as it is; any other goes to the image
// folder, or to "./" when that is empty.
std::string NombreCompleto(const char* nombre) {
    // The folder is joined with no separator added here: with an empty folder "a.tif" becomes
    // "./a.tif", with "/img/" it becomes "/img/a.tif".
    if (std::strchr(nombre, '/') != nullptr) return nombre;
    const std::string& carpeta = Ajustes().dir_img;
    return (carpeta.empty() ? std::string("./") : carpeta) + nombre;
}

// Step 4 of a document: the device status before feeding; 0 to go on.
short ComprobarEstado() {
    int estado = Dispositivo().estado();
    // Only -622 is read again, up to kRelecturasEstado more times, so at most 1001 reads; any
    // other value ends the loop.
    for (int i = 0; estado == -622 && i < kRelecturasEstado; ++i) estado = Dispositivo().estado();
    if (estado >= 0) return 0;
    // Both negative outcomes raise the generic device error first, then a second error with the
    // status; a status still -622 returns 3 without classification.
    LevantarTrazado(kEtiquetaProcesar, kSitioEstado, kTrazaEstado, -100, kMensajeErrorDispositivo);
    if (estado == -622) {
        // Still "ask again" after the bound: the status cannot be had.
        Levantar(1902, estado, 42);
        return 3;
    }
    Levantar(1902, estado, MensajeDeCodigo(estado));
    return Clasificar(estado);
}

// Steps 9 to 14 of a document in device mode.
short CapturarDocumento(const char* anverso, const char* reverso) {
    // Clearing before feeding means a failed capture leaves none of the previous document's images
    // behind.
    LimpiarBuffers();
    const std::string a = NombreCompleto(anverso), r = NombreCompleto(reverso);
    BuffersDocumento& b = Buffers();
    const bool tiff = Configuracion().formato == 1;
    int v1 = 0, v2 = 0;
    char respuesta[DISP_LONGITUD_RESPUESTA] = {};
    // With format 1 the two names go in the TIFF slots and the other pair is null; any other
    // format fills the other pair instead. The code line lands in b.datos; the other outputs are
    // not used.
    const int16_t resultado = Dispositivo().alimentar_capturar(
        tiff ? a.c_str() : nullptr, tiff ? r.c_str() : nullptr, tiff ? nullptr : a.c_str(), tiff ? nullptr : r.c_str(),
        b.datos, &v1, &v2, respuesta);
    if (resultado != 0) {
        LevantarTrazado(kEtiquetaAlimentar, kSitioAlimentar, kTrazaAlimentar, resultado, MensajeDeCodigo(resultado));
        Pausa(2000);
        return Clasificar(resultado);
    }
    // The || stops at a too-long front, so the rear is then not read; any other reading result
    // lets the document go on.
    if (LeerImagen(a, b.anverso) == Lectura::demasiado_grande ||
        LeerImagen(r, b.reverso) == Lectura::demasiado_grande) {
        LevantarTrazado(kEtiquetaProcesar, kSitioImagenGrande, kSitioImagenGrande, kMensajeSinImagen,
                        kMensajeSinImagen);
        LimpiarBuffers();
        return 2;
    }
    // Conditioning above 0 queues the document, 0 writes the images back, and below 0 neither
    // registers nor counts it. A failed queue write still waits before returning 3; a failed
    // write-back returns 3 at once.
    const short acondicionar = Configuracion().acondicionar_imagenes;
    short fin = 0;
    if (acondicionar > 0) {
        RegistrarDocumento(true);
        if (!EscribirCola()) fin = 3;
    } else if (acondicionar == 0) {
        RegistrarDocumento(false);
        if (!EscribirDeVuelta(a, r)) return 3;
    }
    Pausa(2000);
    return fin;
}

}  // namespace

// Function-local statics, created on first use and shared by every caller.
int& EstadoDispositivo() {
    static int estado = 0;
    return estado;
}

Identidad& IdentidadEscaner() {
    static Identidad id;
    return id;
}

uint32_t& ContadorDocumentos() {
    static uint32_t contador = 0;
    return contador;
}

short PasoConfiguracion() {
    TrazarSi("** VORNSCAN_DGSB500_ConfigurarScanner **\n");
    // A negative status returns 3 before the sections are read, and modo_aplicado stays as it was.
    if (EstadoDispositivo() < 0) {
        LevantarTrazado(kEtiquetaConfigurar, kSitioConfigurarSinDispositivo, kTrazaConfigurarSinDispositivo, -1,
                        kMensajeDispositivoNoValido);
        return 3;
    }
    const bool encontrado = LeerSecciones();
    LeerAcondicionado();
    // LeerSecciones' result matters only in simulation, where the call also returns before
    // modo_aplicado is set, so there every feed-mode change that differs from it reruns this step.
    if (Simulacion()) {
        if (encontrado) return 0;
        LevantarTrazado(kEtiquetaConfigurar, kSitioSinIni, kTrazaSinIni, -1, kMensajeSinIni);
        return 3;
    }
    // Without a loaded device the fixed settings are skipped, yet the feed mode is still recorded
    // as applied and 0 returned.
    if (DispositivoCargado()) {
        const OperacionesDispositivo& d = Dispositivo();
        d.poner_ajuste(7, 0);
        d.poner_ajuste(50, 0);
        d.poner_ajuste(32, 0);
        d.poner_ajuste(161, 0);
        d.poner_ajuste(45, 1);
    }
    Ajustes().modo_aplicado = Ajustes().modo_alimentacion;
    return 0;
}

std::string Traducir(const std::string& linea, short fuente) {
    int tabla = fuente;
    // Source 3 picks table 1 for a line starting with 'E' and table 0 otherwise; any source other
    // than 0, 1 or 3 yields an empty string. Table 0 turns "12:<=>" into "12c-ed"; table 1 turns
    // "E:<=>" into "Edc->", leaving '>' as it is.
    if (fuente == 3) tabla = !linea.empty() && linea[0] == 'E' ? 1 : 0;
    if (tabla != 0 && tabla != 1) return {};
    std::string t = linea;
    for (char& c : t) {
        switch (c) {
            case ':': c = tabla == 0 ? 'c' : 'd'; break;
            case ';': c = 'b'; break;
            case '<': c = tabla == 0 ? '-' : 'c'; break;
            case '=': c = tabla == 0 ? 'e' : '-'; break;
            case '>': if (tabla == 0) c = 'd'; break;
            case '?': c = '!'; break;
            default: break;
        }
    }
    return t;
}

void RegistrarDocumento(bool encolar) {
    // The counter rises before anything else, so the first document after start-up is number 1,
    // and that number goes into its queue entry. The code line stops at the first NUL or
    // kLimiteMarcaje bytes.
    ++ContadorDocumentos();
    BuffersDocumento& b = Buffers();
    const char* datos = reinterpret_cast<const char*>(b.datos);
    b.marcaje_leido.assign(datos, strnlen(datos, kLimiteMarcaje));
    b.marcaje_traducido = Traducir(b.marcaje_leido, Configuracion().fuente);
    if (encolar) AnadirEntrada(Ajustes().identificador_doc, ContadorDocumentos());
}

}  // namespace vornscan

using namespace vornscan;

extern "C" {

// The error state, status and queue are reset, then the simulation file is opened or the device
// started; a failed device start returns 3 before conditioning is read and the counter reset.
short VORNSCAN_InicializarScanner(void) {
    LimpiarEstadoError();
    EstadoDispositivo() = 0;
    TrazarSi("** VORNSCAN_DGSB500_InicializarScanner  **\n");
    VaciarCola();
    if (Simulacion()) {
        AbrirSimulacion();
    } else if (ArrancarDispositivo() != 0) {
        return 3;
    }
    LeerAcondicionado();
    VaciarDocumentosEnProceso();
    ContadorDocumentos() = 0;
    return 0;
}

short VORNSCAN_ConfigurarScanner(void) {
    LimpiarEstadoError();
    return PasoConfiguracion();
}

short VORNSCAN_ProcesarDocumento(const char* anverso, const char* reverso) {
    LimpiarEstadoError();
    const AjustesHost& a = Ajustes();
    TrazarSi("** VORNSCAN_DGSB500_ProcesarDocumento **\n");
    if (ConTrazas())
        TrazarFormato(" - Id Documento = %s  Cajetin = %d  Alim. = %d\n", a.identificador_doc.c_str(), a.cajetin,
                      a.modo_alimentacion);
    // Checks run in a fixed order: missing names (2), unusable device (3), device status (device
    // mode only). These early returns come before the code line is cleared, so
    // ConsultarMarcajeLeido still gives the previous document's line after them.
    if (anverso == nullptr || *anverso == '\0' || reverso == nullptr || *reverso == '\0') {
        LevantarTrazado(kEtiquetaProcesar, kSitioSinNombres, kTrazaSinNombres, -2, kMensajeParametroIncorrecto);
        return 2;
    }
    if (EstadoDispositivo() < 0 || (!Simulacion() && !DispositivoCargado())) {
        LevantarTrazado(kEtiquetaProcesar, kSitioProcesarSinDispositivo, kTrazaProcesarSinDispositivo, -2,
                        kMensajeDispositivoNoValido);
        return 3;
    }
    if (!Simulacion()) {
        const short r = ComprobarEstado();
        if (r != 0) return r;
    }
    if (a.alimentacion_multiple > 0) TomarDocumentoEnProceso();
    Buffers().marcaje_leido.clear();
    Buffers().marcaje_traducido.clear();
    // With conditioning on, a pending stop or an empty document identifier refuses the document
    // before simulation or capture.
    if (Configuracion().acondicionar_imagenes > 0) {
        if (Parada()) {
            LevantarTrazado(kEtiquetaProcesar, kSitioParada, kTrazaParada, kMensajeSinImagen, kMensajeSinImagen);
            return 3;
        }
        if (a.identificador_doc.empty()) {
            LevantarTrazado(kEtiquetaProcesar, kSitioSinIdentificador, kTrazaSinIdentificador,
                            kMensajeParametroIncorrecto, kMensajeParametroIncorrecto);
            return 2;
        }
    }
    if (Simulacion()) {
        const short r = Simular();
        Pausa(2000);
        return r;
    }
    return CapturarDocumento(anverso, reverso);
}

short VORNSCAN_PararDigitalizacion(void) {
    LimpiarEstadoError();
    TrazarSi("** VORNSCAN_DGSB500_PararDigitalizacion **\n");
    // Status 0 covers never started and simulation, so stopping always fails there with 3.
    if (EstadoDispositivo() == 0) {
        LevantarTrazado(kEtiquetaParar, kSitioPararSinIniciar, kTrazaPararSinIniciar, kMensajeDispositivoNoValido,
                        kMensajeDispositivoNoValido);
        return 3;
    }
    // The device status is polled up to 10 times, pausing 50 each time, until it reads 409; the
    // outcome does not change what follows.
    for (int i = 0; i < 10 && DispositivoCargado(); ++i) {
        Pausa(50);
        if (Dispositivo().estado() == 409) break;
    }
    // Fewer than two queued entries count as stopped; otherwise the queue gets 10 more pauses to
    // drain before the stop is raised and 3 returned.
    if (EntradasEnCola() < 2) return 0;
    for (int i = 0; i < 10; ++i) {
        Pausa(50);
        if (EntradasEnCola() == 0) return 0;
    }
    LevantarParada();
    LevantarTrazado(kEtiquetaParar, kSitioPararConCola, kTrazaPararConCola, kMensajeSinImagen, kMensajeSinImagen);
    return 3;
}

short VORNSCAN_LiberarScanner(void) {
    LimpiarEstadoError();
    PasosLiberar();
    return 0;
}

short VORNSCAN_CerrarFicherosTemporales(void) {
    LimpiarEstadoError();
    PedirCierre();
    return 0;
}

// This gives the translated code line, not the raw one, and does not clear the error state.
short VORNSCAN_ConsultarMarcajeLeido(char* texto) {
    DevolverTexto(Buffers().marcaje_traducido, texto);
    return 0;
}

}  // extern "C"
