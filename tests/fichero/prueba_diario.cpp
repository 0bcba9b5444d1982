// The journal of in-place rewrites: a journal left behind by a rewrite whose
// bytes in place failed is replayed before the next rewrite writes its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KSM_Diario.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Leer(const std::string& r) {
    std::ifstream f(r, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The journal bytes as KSM_EscribirConDiario writes them.
std::vector<uint8_t> Diario(uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> j = {'K', 'E', 'S', 'M', 'O', '_', 'D', 'I', 'A', 'R', 'I', 'O'};
    for (int i = 0; i < 8; ++i) j.push_back(uint8_t(offset >> (8 * i)));
    for (int i = 0; i < 4; ++i) j.push_back(uint8_t(uint32_t(bytes.size()) >> (8 * i)));
    j.insert(j.end(), bytes.begin(), bytes.end());
    uint32_t h = 2166136261u;
    for (uint8_t b : j) h = (h ^ b) * 16777619u;
    for (int i = 0; i < 4; ++i) j.push_back(uint8_t(h >> (8 * i)));
    return j;
}

class DiarioPrueba : public ::testing::Test {
protected:
    void SetUp() override {
        carpeta_ = fs::temp_directory_path() / ("kesmo-diario-" + std::to_string(::getpid()));
        fs::create_directories(carpeta_);
        contenedor_ = (carpeta_ / "c.img").string();
        std::ofstream(contenedor_, std::ios::binary) << std::string(64, 'a');
    }
    void TearDown() override { fs::remove_all(carpeta_); }
    fs::path carpeta_;
    std::string contenedor_;
};

TEST_F(DiarioPrueba, UnDiarioPendienteSeCompletaAntesDelSiguiente) {
    // An earlier rewrite of bytes 8..11 got its journal on disk but not its
    // bytes in place.
    const std::vector<uint8_t> pendiente = {'P', 'P', 'P', 'P'};
    {
        const auto j = Diario(8, pendiente);
        std::ofstream(KSM_NombreDiario(contenedor_), std::ios::binary)
            .write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
    }
    const int fd = ::open(contenedor_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const std::vector<uint8_t> nuevo = {'N', 'N'};
    EXPECT_TRUE(KSM_EscribirConDiario(contenedor_, fd, 40, nuevo.data(), nuevo.size()));
    ::close(fd);

    std::vector<uint8_t> esperado(64, 'a');
    std::copy(pendiente.begin(), pendiente.end(), esperado.begin() + 8);
    std::copy(nuevo.begin(), nuevo.end(), esperado.begin() + 40);
    EXPECT_EQ(Leer(contenedor_), esperado);
    EXPECT_FALSE(fs::exists(KSM_NombreDiario(contenedor_)));
}

TEST_F(DiarioPrueba, UnDiarioCortadoSeDescartaSinTocarElContenedor) {
    auto j = Diario(8, {'P', 'P', 'P', 'P'});
    j.resize(j.size() - 3);  // cut before its checksum: the rewrite never began
    std::ofstream(KSM_NombreDiario(contenedor_), std::ios::binary)
        .write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
    KSM_RecuperarDiario(contenedor_);
    EXPECT_EQ(Leer(contenedor_), std::vector<uint8_t>(64, 'a'));
    EXPECT_FALSE(fs::exists(KSM_NombreDiario(contenedor_)));
}

}  // namespace
