// KSM_Fichero_Resumen: sealing and checking a document's images (see
// KSM_Fichero_Resumen.h).
#include "KSM_Fichero_Resumen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "KSM_ClaveFirma.h"
#include "KSM_ClaveSello.h"
#include "KSM_SelloFuerte.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"

namespace {

constexpr const char* kObjeto = "KSM_Fichero_Resumen";
constexpr std::size_t kF = KSM_ClaveFirma::kLargoFirma;
// Bytes 1 and 2 of a record hold kPresente, the firma length (28), for a signed side and kAusente
// otherwise; kAusente also fills the firma slot of an unsigned side.
constexpr uint8_t kMarca = 0x1B, kPresente = uint8_t(kF), kAusente = 0xFF;
constexpr std::size_t kFirmaAnverso = 3, kFirmaReverso = kFirmaAnverso + kF;  // 3 and 31
constexpr std::size_t kLargoTexto = KSM_Fichero_Resumen::kLargoRegistro - 1;  // 59

[[noreturn]] void Fallo(const char* metodo, const char* detalle) { throw KSM_Excepcion(kObjeto, metodo, detalle); }

void ComprobarLados(int anv_rev, const char* metodo) {
    // Only 1, 2 and 3 pass, and each of them has at least one of the kAnverso and kReverso bits
    // set, so a valid anv_rev always selects a side.
    if (anv_rev < KSM_Fichero_Resumen::kAnverso || anv_rev > KSM_Fichero_Resumen::kAmbos)
        Fallo(metodo, "AnvRev debe ser 1 (anverso), 2 (reverso) o 3 (ambos)");
}

}  // namespace

// Every public operation on a document starts here. CalculaOffsetsIMG derives the front, rear and
// user-data offsets from the front offset, and ComprobarDatosIMG checks the user-data offset
// before any side is read or signed.
KSM_Fichero_Resumen::Documento KSM_Fichero_Resumen::Localizar(long offset) {
    if (ObtenerTipo() != f_vorn) Fallo("Localizar(long)", "El fichero no es un contenedor");
    Documento d{};
    CalculaOffsetsIMG(offset, d.anverso, d.reverso, d.datos_usuario);
    ComprobarDatosIMG(d.datos_usuario);
    return d;
}

void KSM_Fichero_Resumen::LeerLado(const Documento& d, int lado, std::vector<uint8_t>& datos) {
    if (lado != kAnverso && lado != kReverso) Fallo("CargarDatosImagen(long,int)", "Lado no valido");
    // Only 1 or 2 reach this point. A negative rear offset raises instead of being read.
    const long o = lado == kAnverso ? d.anverso : d.reverso;
    if (o < 0) Fallo("CargarDatosImagen(long,int)", "El documento no tiene reverso");
    LeerDatosIMG(o, datos);
}

std::vector<uint8_t> KSM_Fichero_Resumen::CargarDatosImagen(long offset, int lado) {
    std::vector<uint8_t> datos;
    LeerLado(Localizar(offset), lado, datos);
    return datos;
}

// Builds all 60 bytes in memory. For anv_rev 2, bytes 1 and 3..30 stay 0xFF, byte 2 becomes 28 and
// bytes 31..58 take the rear firma. Each side is read into the reused datos_, front before rear.
KSM_Fichero_Resumen::Registro KSM_Fichero_Resumen::Construir(const Documento& d, int anv_rev,
                                                             const KSM_ClaveFirma& clave) {
    ComprobarLados(anv_rev, "Resumir(long,int,string)");
    Registro r;
    r.fill(kAusente);
    r[0] = kMarca;
    for (int lado : {kAnverso, kReverso}) {
        if ((anv_rev & lado) == 0) continue;
        LeerLado(d, lado, datos_);
        r[std::size_t(lado)] = kPresente;
        clave.Firmar(datos_.data(), datos_.size(), &r[lado == kAnverso ? kFirmaAnverso : kFirmaReverso]);
    }
    // Byte 59 is not part of the stored text. ComprobarResumen's zero-filled record also holds 0
    // there, so the full-array comparison is not upset by it.
    r[kLargoTexto] = 0;
    return r;
}

void KSM_Fichero_Resumen::Firmas(long offset, int anv_rev, const KSM_ClaveFirma& clave, uint8_t* anverso,
                                 uint8_t* reverso) {
    ComprobarLados(anv_rev, "Firmas(long,int,uint8_t*,uint8_t*)");
    if (((anv_rev & kAnverso) && anverso == nullptr) || ((anv_rev & kReverso) && reverso == nullptr))
        Fallo("Firmas(long,int,uint8_t*,uint8_t*)", "Falta donde dejar la firma");
    // Both destinations are checked before any reading, and Construir finishes every requested
    // side before the copies. If the rear fails, the caller's front buffer is left untouched.
    const Registro r = Construir(Localizar(offset), anv_rev, clave);
    if (anv_rev & kAnverso) std::memcpy(anverso, &r[kFirmaAnverso], kF);
    if (anv_rev & kReverso) std::memcpy(reverso, &r[kFirmaReverso], kF);
}

void KSM_Fichero_Resumen::Resumir(long offset, int anv_rev, const std::string& campo, const KSM_ClaveFirma& clave) {
    ComprobarLados(anv_rev, "Resumir(long,int,string)");
    const Documento d = Localizar(offset);
    const Registro r = Construir(d, anv_rev, clave);
    const std::string texto(r.begin(), r.begin() + kLargoTexto);
    ActualizarDatosIMG(d.datos_usuario, [&](KSM_Info& info) { info.PonDato(campo, texto); });
}

bool KSM_Fichero_Resumen::ComprobarResumen(long offset, const std::string& campo, const KSM_ClaveFirma& clave) {
    const Documento d = Localizar(offset);
    KSM_Info info;
    CargarDatosIMG(info, d.datos_usuario);
    std::string texto;
    info.LeerDato(campo, texto);

    // The first 59 characters, then a zero; missing characters stay zero,
    // which no record built here holds.
    Registro guardado{};
    std::copy_n(texto.begin(), std::min(texto.size(), kLargoTexto), guardado.begin());
    if (guardado[0] != kMarca) return false;
    const bool anverso = guardado[kAnverso] == kPresente, reverso = guardado[kReverso] == kPresente;
    if (!anverso && !reverso) return false;
    // A side the stored flags do not name gets its slot set to 0xFF, the value Construir leaves
    // there, so whatever was stored in that slot cannot decide the result.
    if (!reverso) std::fill_n(&guardado[kFirmaReverso], kF, kAusente);
    if (!anverso) std::fill_n(&guardado[kFirmaAnverso], kF, kAusente);
    // The flags pick anv_rev: 28 and 0xFF rebuild with 1, 0xFF and 28 with 2, and 28 and 28 with
    // 3. All 60 bytes are then compared.
    return guardado == Construir(d, (anverso ? kAnverso : 0) | (reverso ? kReverso : 0), clave);
}

KSM_Fichero_Resumen::~KSM_Fichero_Resumen() {
    if (fd_ >= 0) ::close(fd_);
}

void KSM_Fichero_Resumen::Abrir(const std::string& nombre, int modo, int formato) {
    // The old descriptor is closed and fd_ reset before the base Abrir, which may raise, so the
    // destructor never closes a stale descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    KSM_Fichero::Abrir(nombre, modo, formato);
    // A second, read-only descriptor on the same name, through which KSM_SelloFuerte reads the
    // image records.
    fd_ = ::open(nombre.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        Cerrar();
        Fallo("Abrir(string,int,int)", "No se puede abrir el fichero para leer");
    }
}

void KSM_Fichero_Resumen::Sellar(long offset, int anv_rev, const std::string& campo, const KSM_ClaveFirma& clave) {
    static const char* const kMetodo = "Sellar(long,int,string)";
    ComprobarLados(anv_rev, kMetodo);
    if (fd_ < 0) Fallo(kMetodo, "El fichero no esta abierto");
    const std::string campo_fuerte = KSM_SelloFuerte::Campo(campo);
    if (campo_fuerte.size() > KSM_Info::kMaxTexto) Fallo(kMetodo, "El nombre del campo es demasiado largo");
    const Documento d = Localizar(offset);
    const Registro r = Construir(d, anv_rev, clave);
    const std::string texto(r.begin(), r.begin() + kLargoTexto);
    const KSM_ClaveSello sello(clave);
    const KSM_SelloFuerte fuerte(fd_, d.anverso, anv_rev);
    // The user data as they are under the lock are what the strong seal covers.
    ActualizarDatosIMG(d.datos_usuario, [&](KSM_Info& info) {
        info.PonDato(campo, texto);
        // Cubierto leaves out campo and campo + ".FUERTE", so writing the legacy text first and
        // the strong value afterwards does not change the digest being signed. The other pairs are
        // digested as they stand inside the update.
        const KSM_SelloFuerte::Resumen_t h = fuerte.Resumen(info, campo);
        uint8_t firma[KSM_ClaveSello::kLargoFirma];
        sello.Firmar(h.data(), h.size(), firma);
        info.PonDato(campo_fuerte, KSM_SelloFuerte::Componer(anv_rev, sello.Huella(), firma));
    });
}

KSM_Fichero_Resumen::Fuerte KSM_Fichero_Resumen::ComprobarSelloFuerte(long offset, const std::string& campo,
                                                                      const KSM_ClaveSello& clave, int* lados) {
    if (lados) *lados = 0;
    if (fd_ < 0) Fallo("ComprobarSelloFuerte(long,string)", "El fichero no esta abierto");
    const Documento d = Localizar(offset);
    KSM_Info info;
    CargarDatosIMG(info, d.datos_usuario);
    const auto it = info.Datos().find(KSM_SelloFuerte::Campo(campo));
    if (it == info.Datos().end()) return Fuerte::kSinSello;
    KSM_SelloFuerte::Valor v;
    if (!KSM_SelloFuerte::Analizar(it->second, v)) return Fuerte::kNoEsSello;
    if (lados) *lados = v.lados;
    // The digest is rebuilt over the sides the stored value names. A stored 2 or 3 on a document
    // without a rear raises in the constructor.
    const KSM_SelloFuerte fuerte(fd_, d.anverso, v.lados);
    const KSM_SelloFuerte::Resumen_t h = fuerte.Resumen(info, campo);
    if (clave.Comprobar(h.data(), h.size(), v.firma.data())) return Fuerte::kVerifica;
    // A failed check under the key's own fingerprint means the covered data changed. Any other
    // fingerprint means another key sealed it.
    return v.huella == clave.Huella() ? Fuerte::kCambiado : Fuerte::kOtraClave;
}
