// libFuzzer target: the TIFF page reader of the file class on any file.
//
// The input is the whole file (an anonymous in-memory file, opened by name
// through /proc as the file class opens TIFFs). Pages 0 to 3 are read; a page
// that reads must write as an uncompressed page and read back to the same
// pixel bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "KSM_Excepcion.h"
#include "KSM_Tiff.h"

namespace {

struct Memfd {
    int fd = ::memfd_create("fuzz_tiff", 0);
    ~Memfd() {
        if (fd >= 0) ::close(fd);
    }
    std::string Nombre() const { return "/proc/self/fd/" + std::to_string(fd); }
};

struct CerrarTiff {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, CerrarTiff>;

bool MismosPixeles(const KSM_Imagen& a, const KSM_Imagen& b) {
    if (a.Ancho() != b.Ancho() || a.Alto() != b.Alto() || a.BitsPorPixel() != b.BitsPorPixel()) return false;
    const size_t util = a.BitsPorPixel() == 1 ? (size_t(a.Ancho()) + 7) / 8 : size_t(a.Ancho()) * (a.BitsPorPixel() / 8);
    for (int y = 0; y < a.Alto(); ++y)
        if (std::memcmp(a.filas[y], b.filas[y], util) != 0) return false;
    return true;
}

void Reescribir(const KSM_Imagen& img) {
    Memfd otro;
    if (otro.fd < 0) return;
    {
        Tiff t(KSM_TiffAbrir(otro.Nombre(), "w"));
        if (!t) return;
        KSM_TiffGuardarPagina(t.get(), img, 0, 0);  // a page that was read must write
    }
    Tiff t(KSM_TiffAbrir(otro.Nombre(), "r"));
    if (!t) __builtin_trap();
    uint8_t c = 0;
    const auto vuelta = KSM_TiffLeerPagina(t.get(), 0, c);
    if (!MismosPixeles(img, *vuelta)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    Memfd m;
    if (m.fd < 0 || ::write(m.fd, datos, n) != static_cast<ssize_t>(n)) return 0;
    Tiff t(KSM_TiffAbrir(m.Nombre(), "r"));
    if (!t) return 0;
    for (long pagina = 0; pagina < 4; ++pagina) {
        std::unique_ptr<KSM_Imagen> img;
        uint8_t compresion = 0;
        try {
            img = KSM_TiffLeerPagina(t.get(), pagina, compresion);
        } catch (const KSM_Excepcion&) {
            continue;
        }
        if (int64_t(img->Ancho()) * img->Alto() <= 4000000) Reescribir(*img);
    }
    return 0;
}
