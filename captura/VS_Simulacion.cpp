// VS_Simulacion.cpp: simulation mode: code lines from "Sim.dat" and the
// sample images "AnversoB" and "ReversoB" of the simulation folder, no
// device call.
#include <cstdio>
#include <cstring>

#include "VS_Ciclo.h"
#include "VS_Error.h"
#include "VS_Estado.h"
#include "VS_Lote.h"
#include "VS_Mensajes.h"

namespace vornscan {

namespace {

// Sites of the errors raised here: no sample left to feed (with the site of
// its trace line), an image file too long for a capture record.
constexpr short kSitioSinMuestras = 1744, kTrazaSinMuestras = 1747;
constexpr short kSitioImagenGrande = 2025;

struct FicheroSimulacion {
    std::FILE* f = nullptr;
    ~FicheroSimulacion() { Cerrar(); }
    void Cerrar() {
        if (f != nullptr) std::fclose(f);
        f = nullptr;
    }
};

FicheroSimulacion& Sim() {
    static FicheroSimulacion s;
    return s;
}

// The next line, at most 99 characters, without its line end; the rest of
// a longer line is skipped. False when the file is missing or exhausted.
bool SiguienteLinea(std::string& linea) {
    std::FILE* f = Sim().f;
    if (f == nullptr) return false;
    char b[kLimiteMarcaje + 1];
    if (std::fgets(b, sizeof b, f) == nullptr) return false;
    size_t n = std::strlen(b);
    const bool entera = n > 0 && b[n - 1] == '\n';
    if (entera) b[--n] = '\0';
    if (n > 0 && b[n - 1] == '\r') b[--n] = '\0';
    if (!entera) {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    linea.assign(b, n);
    return true;
}

std::string Muestra(const char* nombre) {
    return Ajustes().ruta_simulacion + nombre + (Configuracion().formato == 1 ? ".tif" : ".jpg");
}

}  // namespace

void AbrirSimulacion() {
    Sim().Cerrar();
    Sim().f = std::fopen((Ajustes().ruta_simulacion + "./Sim.dat").c_str(), "r");
}

void CerrarSimulacion() { Sim().Cerrar(); }

short Simular() {
    BuffersDocumento& b = Buffers();
    std::string linea;
    if (SiguienteLinea(linea)) {
        std::memset(b.datos, 0, sizeof b.datos);
        std::memcpy(b.datos, linea.data(), linea.size());
        RegistrarDocumento(true);
    } else {
        LevantarTrazado("** Simulador **", kSitioSinMuestras, kTrazaSinMuestras, -212, kMensajeAlimentadorVacio);
    }
    const std::string anverso = Muestra("AnversoB"), reverso = Muestra("ReversoB");
    if (LeerImagen(anverso, b.anverso) == Lectura::demasiado_grande ||
        LeerImagen(reverso, b.reverso) == Lectura::demasiado_grande) {
        LevantarTrazado("** Simulador **", kSitioImagenGrande, kSitioImagenGrande, kMensajeSinImagen,
                        kMensajeSinImagen);
        VaciarCola();
        LimpiarBuffers();
        return 2;
    }
    if (Configuracion().acondicionar_imagenes > 0) return EscribirCola() ? 0 : 3;
    EscribirDeVuelta(anverso, reverso);
    return 0;
}

}  // namespace vornscan
