// semillas_main: the entry point of a fuzz target in the test build (no
// libFuzzer): runs LLVMFuzzerTestOneInput once over every file of the folders
// or files given, so a target that no longer builds or fails on its own seed
// corpus fails `make test`. Prints how many inputs it ran.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n);

namespace fs = std::filesystem;

namespace {

bool Ejecutar(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "%s: cannot be read\n", ruta.c_str());
        return false;
    }
    const std::vector<uint8_t> datos((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(datos.data(), datos.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int ejecutadas = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> rutas;
        if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file()) rutas.push_back(e.path());
        } else {
            rutas.emplace_back(argv[i]);
        }
        for (const fs::path& r : rutas) {
            if (!Ejecutar(r)) return 1;
            ++ejecutadas;
        }
    }
    std::printf("%d inputs run\n", ejecutadas);
    return ejecutadas > 0 ? 0 : 1;
}
