// libFuzzer target: the container reader and its walks on arbitrary files.
//
// The input is the whole file (held in an anonymous in-memory file, so the
// stream behaves as on disk). Every image found by the walk is read as 1-bit
// and as grey, its document's user data loaded, and the other walks run from
// it; a few operations also start at offsets taken from the input. The
// writers' tail check (RecorrerCola) walks it too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"

namespace {

template <class F>
void Probar(F&& f) {
    try {
        f();
    } catch (const KSM_Excepcion&) {
    }
}

// Decoding a huge page is legitimate (a few bytes of Group 4 can code a
// 32767 x 32767 white page) but slow; the fuzzer skips it.
bool Razonable(std::FILE* f, int32_t o) {
    using namespace ksm_contenedor;
    uint8_t c[kCabecera];
    if (fseeko(f, o, SEEK_SET) != 0 || std::fread(c, 1, kCabecera, f) != std::size_t(kCabecera)) return true;
    const int w = Leer16(c + kCampoAncho), h = Leer16(c + kCampoAlto);
    return int64_t(w) * h <= 4000000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    const int fd = memfd_create("contenedor", 0);
    if (fd < 0) return 0;
    if (n > 0 && write(fd, datos, n) != ssize_t(n)) {
        close(fd);
        return 0;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        close(fd);
        return 0;
    }
    KSM_Contenedor c;
    c.Asociar(f, KSM_Contenedor::kLeer);
    const int32_t s = KSM_Contenedor::TamanoDatosUsuario();

    // The tail check every writer runs: whole means the walk reached the end.
    const ksm_contenedor::Cola cola = ksm_contenedor::RecorrerCola(fd, 0);
    if (cola.fin < 0 || cola.fin > cola.tamano || cola.tamano != int64_t(n)) __builtin_trap();

    for (int32_t i = 0; i < 64; ++i) {
        int32_t o = -1;
        Probar([&] { o = c.DameOffset(i); });
        if (o < 0) break;
        uint8_t comp = 0;
        if (Razonable(f, o)) {
            Probar([&] { c.LeerFicheroIMG(o, false, comp); });
            Probar([&] { c.LeerFicheroIMG(o, true, comp); });
        }
        Probar([&] { c.OffsetSiguienteImagen(o); });
        Probar([&] {
            int32_t a, r, u;
            c.CalculaOffsetsIMG(o, a, r, u);
        });
        Probar([&] { c.DamePosItem(o); });
        Probar([&] {
            KSM_Info info;
            c.CargarDatosIMG(info, o - s);
        });
        Probar([&] { c.DameOffsetItem(i, i & 1); });
    }

    // Operations at offsets taken from the input, before and after a fresh cache.
    if (n >= 8) {
        int32_t a;
        std::memcpy(&a, datos + n - 4, 4);
        a = int32_t(uint32_t(a) % (n + 8));
        c.Asociar(f, KSM_Contenedor::kLeer);
        uint8_t comp = 0;
        if (Razonable(f, a)) Probar([&] { c.LeerFicheroIMG(a, (datos[0] & 1) != 0, comp); });
        Probar([&] { c.OffsetSiguienteImagen(a); });
        Probar([&] { c.DamePosItem(a); });
        Probar([&] { c.DameOffsetItem(datos[1] % 4, datos[2] % 3); });
        Probar([&] {
            int32_t x, y, z;
            c.CalculaOffsetsIMG(a, x, y, z);
        });
    }
    std::fclose(f);
    return 0;
}
