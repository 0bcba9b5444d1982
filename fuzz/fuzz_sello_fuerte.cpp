// libFuzzer target: the strong seal's walk and digest on arbitrary files,
// and its value parser on arbitrary texts.
//
// The input is the whole file (an anonymous in-memory file). The strong
// seal's walk starts at every image offset the container walk finds and at
// an offset taken from the input, for each side choice, and digests with
// some user data; the input's first 112 bytes (and all of it) go to the
// value parser, whose result must compose back to the same text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"
#include "KSM_SelloFuerte.h"

namespace {

void Sellar(int fd, long offset, const KSM_Info& info) {
    for (int lados = 1; lados <= 3; ++lados) {
        try {
            const KSM_SelloFuerte s(fd, offset, lados);
            s.Resumen(info, "FIRMA");
        } catch (const KSM_Excepcion&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    const std::string texto(reinterpret_cast<const char*>(datos), n);
    KSM_SelloFuerte::Valor v;
    for (const std::string& t : {texto, texto.substr(0, 112)})
        if (KSM_SelloFuerte::Analizar(t, v) && KSM_SelloFuerte::Componer(v.lados, v.huella, v.firma.data()) != t)
            std::abort();

    const int fd = memfd_create("sello", 0);
    if (fd < 0) return 0;
    if (n > 0 && write(fd, datos, n) != ssize_t(n)) {
        close(fd);
        return 0;
    }
    KSM_Info info;
    info.PonDato("CMC7", "<0049 1500 27 0100123456<");
    info.PonDato("FIRMA", "x");
    info.PonDato("OTRO.FUERTE", "y");
    if (n >= 4) Sellar(fd, long(ksm_contenedor::Leer32(datos) % (n + 1)), info);
    std::FILE* f = fdopen(dup(fd), "rb");
    if (f != nullptr) {
        KSM_Contenedor c;
        c.Asociar(f, KSM_Contenedor::kLeer);
        for (int32_t i = 0; i < 16; ++i) {
            int32_t o = -1;
            try {
                o = c.DameOffset(i);
            } catch (const KSM_Excepcion&) {
            }
            if (o < 0) break;
            Sellar(fd, o, info);
        }
        std::fclose(f);
    }
    close(fd);
    return 0;
}
