// lista_pkgconfig: lists the documents of a container with an installed
// KESMO found through pkg-config (kesmo-plataforma, kesmo-vorntiff): the
// file component, created by ProgID, walks the documents; the conversion
// library's C functions (cabecera.c) read each front's stored header.
//
//   lista_pkgconfig CONTENEDOR
//
// One line per document (number, offset of its front, images, the front's
// stored size and resolution), then the count. Exit status 0, or 1 with the
// reason on standard error.
#include <cstdio>

#include "IKSM_Fichero_COM.h"
#include "KSM_Plataforma.h"
#include "cabecera.h"

namespace {

bool Bien(HRESULT hr, const char* que) {
    if (SUCCEEDED(hr)) return true;
    std::fprintf(stderr, "lista_pkgconfig: %s: error 0x%08X\n", que, static_cast<unsigned>(hr));
    return false;
}

bool Listar(IKSM_Fichero_COM* fichero, const char* ruta) {
    // The first image (-1 when there is none), then past each document's
    // images to the next front.
    KSM_Bstr nombre(ruta);
    long offset = -1, documentos = 0;
    if (!Bien(fichero->Abrir(nombre.get(), a_leer, f_vorn), ruta) ||
        !Bien(fichero->DameOffset(0, &offset), "DameOffset") || AbrirContenedor(ruta) != 0)
        return false;
    bool bien = true;
    for (; bien && offset >= 0; ++documentos) {
        long imagenes = 0;
        int ancho = 0, alto = 0, dpi = 0;
        bien = Bien(fichero->NumeroImagenesDocumento(offset, &imagenes), "NumeroImagenesDocumento") &&
               CabeceraRegistro(offset, &ancho, &alto, &dpi) == 0;
        if (!bien) break;
        std::printf("documento %ld: offset %ld, %ld imagenes, registro %dx%d, %d ppp\n", documentos, offset,
                    imagenes, ancho, alto, dpi);
        for (long i = 0; bien && i < imagenes && offset >= 0; ++i)
            bien = Bien(fichero->OffsetSiguienteImagen(offset, &offset), "OffsetSiguienteImagen");
    }
    CerrarContenedor();
    if (bien) std::printf("documentos: %ld\n", documentos);
    return bien && Bien(fichero->Cerrar(), "Cerrar");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CONTENEDOR\n", argv[0]);
        return 2;
    }
    if (!Bien(KSM_Inicializar(), "KSM_Inicializar")) return 1;
    IKSM_Fichero_COM* fichero = nullptr;
    bool bien = Bien(KSM_CrearInstanciaProgId(PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM, (void**)&fichero),
                     PROGID_KSM_Fichero_COM);
    if (bien) {
        bien = Listar(fichero, argv[1]);
        fichero->Release();
    }
    KSM_Desinicializar();
    return bien ? 0 : 1;
}
