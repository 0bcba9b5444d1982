// libFuzzer target: the cash letter reader and checker on arbitrary files.
//
// The input is the whole file, read through a memory stream; every record
// is read and checked (images decoded), and each item's code line rebuilt as
// the importer does.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "KSM_RemesaComprobar.h"
#include "KSM_RemesaFormato.h"
#include "KSM_RemesaMarcaje.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    if (n == 0) return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(datos), n, "rb");
    if (f == nullptr) return 0;
    const remesa::Informe inf = remesa::Comprobar(f, int64_t(n), [](remesa::ItemLeido& it) {
        remesa::CamposMicr m;
        m.auxiliar = remesa::LeerCampo(it.registro25, "25", "Auxiliary On-Us");
        m.ruta = remesa::LeerCampo(it.registro25, "25", "Payor Bank Routing Number");
        m.cuenta = remesa::LeerCampo(it.registro25, "25", "On-Us");
        m.importe = remesa::LeerCampo(it.registro25, "25", "Item Amount");
        const std::string l = remesa::Reconstruir(m, true);
        std::string motivo;
        remesa::Analizar(l, m, motivo);
    });
    std::fclose(f);
    return int(inf.hallazgos.size() > 1000000);
}
