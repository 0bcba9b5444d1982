// KSM_Info: user-data map, and its conversion to and from the KSM_DATO records.
#include "KSM_Info.h"

#include <cstring>
#include <iterator>

#include "KSM_DATO.h"
#include "KSM_Excepcion.h"

namespace {

// Keys and values travel as C strings through the KSM_DATO records, so an embedded zero byte would
// cut them short; the length cap is KSM_Info::kMaxTexto.
bool TextoValido(const std::string& t) {
    return t.size() <= KSM_Info::kMaxTexto && t.find('\0') == std::string::npos;
}

}  // namespace

KSM_Info::~KSM_Info() = default;

void KSM_Info::LeerDato(const std::string& clave, std::string& valor) const {
    const auto it = datos.find(clave);
    // A missing key raises and leaves `valor` untouched.
    if (it == datos.end())
        throw KSM_Excepcion("KSM_Info", "LeerDato(string,string)", "El campo que se intenta leer no exite");
    valor = it->second;
}

void KSM_Info::PonDato(const std::string& clave, const std::string& valor) {
    if (!TextoValido(clave) || !TextoValido(valor))
        throw KSM_Excepcion("KSM_Info", "PonDato(string,string)",
                            "El campo y su valor deben tener como mucho 255 caracteres y ningun caracter 0");
    // A key already present gets the new value, so each key appears once.
    datos.insert_or_assign(clave, valor);
}

long KSM_Info::NumeroDatos() const { return static_cast<long>(datos.size()); }

void KSM_Info::DameDato(long i, std::string& clave, std::string& valor) const {
    if (i < 0 || i >= NumeroDatos())
        throw KSM_Excepcion("KSM_Info", "DameDato(long,string,string)", "No existe el dato indicado");
    // Index i follows the iteration order of `datos`, reached by stepping i times from the start.
    const auto it = std::next(datos.begin(), i);
    clave = it->first;
    valor = it->second;
}

void KSM_Info::LimpiaDatos() {
    // Keeps every key and empties only its value.
    for (auto& par : datos) par.second.clear();
}

void KSM_InfoARegistros(const KSM_Info& info, std::vector<uint8_t>& caremesa,
                        std::vector<uint8_t>& caremere) {
    const int sa = SizeOfCaremesa(), sr = SizeOfCaremere();
    // A non-positive record size gives an empty buffer, and that record is then not filled.
    caremesa.assign(sa > 0 ? static_cast<size_t>(sa) : 0, 0);
    caremere.assign(sr > 0 ? static_cast<size_t>(sr) : 0, 0);
    // Clears the KSM_DATO map first, so entries from an earlier call are not written again.
    VaciaMapa();
    for (const auto& [clave, valor] : info.Datos()) {
        if (PonPrimeroMapa(clave.c_str(), valor.c_str()) != KSM_DATO_HECHO)
            throw KSM_Excepcion("KSM_Fichero", "EscribirDatosIMG", "Dato de usuario no valido");
    }
    int r = KSM_DATO_HECHO;
    if (sa > 0 && RellenaCaremesa(caremesa.data()) != KSM_DATO_HECHO) r = KSM_DATO_NO_CABE;
    // Both records are filled before checking, and a failure in either raises "no caben".
    if (sr > 0 && RellenaCaremere(caremere.data()) != KSM_DATO_HECHO) r = KSM_DATO_NO_CABE;
    if (r != KSM_DATO_HECHO)
        throw KSM_Excepcion("KSM_Fichero", "EscribirDatosIMG",
                            "Los datos de usuario no caben en el bloque de datos");
}

void KSM_InfoDeRegistros(KSM_Info& info, const uint8_t* caremesa, const uint8_t* caremere) {
    VaciaMapa();
    if (InicioRellenoMapa(caremesa, caremere) != KSM_DATO_HECHO)
        throw KSM_Excepcion("KSM_Fichero", "CargarDatosIMG", "Datos de usuario corruptos");
    // Works on a copy that starts from `info`'s entries, so a record refused by PonDato leaves
    // `info` unchanged.
    KSM_Info leida(info);
    char clave[KSM_DATO_MAX_TEXTO + 1];
    char valor[KSM_DATO_MAX_TEXTO + 1];
    while (DamePrimeroMapa(clave, valor) == KSM_DATO_HECHO) leida.PonDato(clave, valor);
    info = std::move(leida);
}
