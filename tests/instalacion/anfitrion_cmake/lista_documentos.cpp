// lista_documentos: lists the documents of a container through the file and
// image components of an installed KESMO, created by ProgID from the
// registry (KESMO_REGISTRO).
//
//   lista_documentos CONTENEDOR
//
// One line per document (number, offset of its front, images, the front's
// size, depth and resolution), its user data below it, then the count.
// Exit status 0, or 1 with the reason on standard error.
#include <cstdio>
#include <string>

#include "IKSM_Fichero_COM.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_Plataforma.h"

namespace {

// The client object of LeerInfo: prints each pair it is handed.
class Datos final : public IKSM_InfoCliente {
public:
    HRESULT QueryInterface(REFIID, void** o) override {
        *o = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Operacion1() override { return S_OK; }
    HRESULT PonerDato(BSTR clave, BSTR valor) override {
        std::printf("  %s = %s\n", KSM_Utf8DeBstr(clave).c_str(), KSM_Utf8DeBstr(valor).c_str());
        return S_OK;
    }
    HRESULT Operacion3() override { return S_OK; }
    HRESULT DameInfo(long*) override { return E_NOTIMPL; }
};

// A component reference released at the end of its scope.
template <class I>
struct Ref {
    I* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p != nullptr) p->Release();
    }
    I* operator->() const { return p; }
};

bool Bien(HRESULT hr, const char* que) {
    if (SUCCEEDED(hr)) return true;
    KSM_InfoError info;
    KSM_ObtenerInfoError(info);
    std::fprintf(stderr, "lista_documentos: %s: error 0x%08X %s\n", que, static_cast<unsigned>(hr),
                 info.descripcion.c_str());
    return false;
}

bool Listar(const char* ruta) {
    Ref<IKSM_Fichero_COM> fichero;
    Ref<IKSM_Imagen_COM> imagen;
    if (!Bien(KSM_CrearInstanciaProgId(PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM, (void**)&fichero.p),
              PROGID_KSM_Fichero_COM) ||
        !Bien(KSM_CrearInstanciaProgId(PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM, (void**)&imagen.p),
              PROGID_KSM_Imagen_COM))
        return false;
    KSM_Bstr nombre(ruta);
    // The first image (-1 when there is none), then document by document:
    // each front's offset, past its images to the next one.
    long offset = -1, documentos = 0;
    if (!Bien(fichero->Abrir(nombre.get(), a_leer, f_vorn), ruta) ||
        !Bien(fichero->put_RecorrerPorItem(VARIANT_FALSE), "RecorrerPorItem") ||
        !Bien(fichero->DameOffset(0, &offset), "DameOffset") ||
        !Bien(fichero->put_RecorrerPorItem(VARIANT_TRUE), "RecorrerPorItem"))
        return false;
    for (; offset >= 0; ++documentos) {
        long imagenes = 0, ancho = 0, alto = 0, bits = 0, dpi = 0;
        Datos datos;
        if (!Bien(fichero->NumeroImagenesDocumento(offset, &imagenes), "NumeroImagenesDocumento") ||
            !Bien(fichero->LeerImagen(offset, reinterpret_cast<IUnknown*>(imagen.p), 0), "LeerImagen") ||
            !Bien(imagen->get_Ancho(&ancho), "Ancho") || !Bien(imagen->get_Alto(&alto), "Alto") ||
            !Bien(imagen->get_BitsPorPixel(&bits), "BitsPorPixel") || !Bien(imagen->get_DPI(&dpi), "DPI"))
            return false;
        std::printf("documento %ld: offset %ld, %ld imagenes, anverso %ldx%ld, %ld bits, %ld ppp\n", documentos,
                    offset, imagenes, ancho, alto, bits, dpi);
        if (!Bien(fichero->LeerInfo(offset, reinterpret_cast<IUnknown*>(&datos)), "LeerInfo")) return false;
        for (long i = 0; i < imagenes && offset >= 0; ++i)
            if (!Bien(fichero->OffsetSiguienteImagen(offset, &offset), "OffsetSiguienteImagen")) return false;
    }
    std::printf("documentos: %ld\n", documentos);
    return Bien(fichero->Cerrar(), "Cerrar");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CONTENEDOR\n", argv[0]);
        return 2;
    }
    if (!Bien(KSM_Inicializar(), "KSM_Inicializar")) return 1;
    const bool bien = Listar(argv[1]);
    KSM_Desinicializar();
    return bien ? 0 : 1;
}
