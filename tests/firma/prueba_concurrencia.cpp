// Sealing from several processes at once: processes signing different
// documents of one container, and the same document under different fields,
// many times, lose nothing; a seal and the file component's GrabarInfo wait
// for the advisory lock another process holds on the container.
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apoyo_firma.h"

using namespace firma;

namespace {

class Concurrencia : public ConComponente {
protected:
    void SetUp() override {
        ConComponente::SetUp();
        con_ = std::make_unique<ConClave>(ClaveOpenssl(dir_ / "clave.pem", 512));
        ruta_ = dir_ / "lote.img";
        std::vector<Documento> docs;
        for (int i = 0; i < 8; ++i)
            docs.push_back({apoyo::Bitonal(160 + 8 * i, 60, 200, i), mc_ccitt4, apoyo::Gris(90, 40, 200, i), mc_jpeg,
                            {{"CMC7", "<000" + std::to_string(i) + "<"}, {"LOTE", "1"}}});
        o_ = Escribir(ruta_, docs);
    }
    void TearDown() override {
        con_.reset();
        ConComponente::TearDown();
    }

    // Runs trabajo(k) in `n` child processes at once; true when every child
    // returned 0.
    template <class F>
    bool EnProcesos(int n, F&& trabajo) {
        std::vector<pid_t> hijos;
        for (int k = 0; k < n; ++k) {
            const pid_t p = ::fork();
            if (p == 0) ::_exit(trabajo(k));
            hijos.push_back(p);
        }
        bool bien = true;
        for (pid_t p : hijos) {
            int estado = 0;
            ::waitpid(p, &estado, 0);
            bien = bien && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
        }
        return bien;
    }

    apoyo::Carpeta dir_;
    fs::path ruta_;
    std::unique_ptr<ConClave> con_;
    std::vector<long> o_;
};

constexpr int kVueltas = 60;

// Two processes, each sealing its own half of the documents over and over.
TEST_F(Concurrencia, DocumentosDistintos) {
    ASSERT_TRUE(EnProcesos(2, [&](int k) {
        for (int v = 0; v < kVueltas; ++v)
            for (size_t d = size_t(k); d < o_.size(); d += 2)
                if (KSMFirma_FirmarFicheroImagen(ruta_.c_str(), int(o_[d]), 1 + (v + int(d)) % 3, "FIRMA") != 0)
                    return 1;
        return 0;
    }));
    for (size_t d = 0; d < o_.size(); ++d) {
        EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(ruta_.c_str(), int(o_[d]), "FIRMA"), 1) << d;
        const KSM_Info info = InfoDe(ruta_, o_[d]);
        EXPECT_EQ(info.NumeroDatos(), 3) << d;
    }
}

// Three processes sealing the same documents under fields of their own: a
// read-modify-write without the lock would drop the others' fields.
TEST_F(Concurrencia, MismoDocumentoCamposDistintos) {
    ASSERT_TRUE(EnProcesos(3, [&](int k) {
        const std::string campo = "FIRMA_" + std::to_string(k);
        for (int v = 0; v < kVueltas; ++v)
            for (size_t d = 0; d < 2; ++d)
                if (KSMFirma_FirmarFicheroImagen(ruta_.c_str(), int(o_[d]), 3, campo.c_str()) != 0) return 1;
        return 0;
    }));
    for (size_t d = 0; d < 2; ++d) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(
                KSMFirma_ComprobarFicheroImagen(ruta_.c_str(), int(o_[d]), ("FIRMA_" + std::to_string(k)).c_str()), 1)
                << d << " " << k;
        EXPECT_EQ(InfoDe(ruta_, o_[d]).NumeroDatos(), 5) << d;
    }
}

// The read-modify-write itself, slowed down inside: processes adding fields
// of their own to one document's user data through the file class lose none.
TEST_F(Concurrencia, ActualizarDatosNoPierdeNada) {
    ASSERT_TRUE(EnProcesos(3, [&](int k) {
        try {
            KSM_Fichero f;
            f.Abrir(ruta_, a_leer_anadir, f_null);
            for (int v = 0; v < 8; ++v)
                f.ActualizarDatosIMG(o_[5] - long(S), [&](KSM_Info& info) {
                    ::usleep(3000);
                    info.PonDato("P" + std::to_string(k) + "_" + std::to_string(v), "x");
                });
            f.Cerrar();
        } catch (...) {
            return 1;
        }
        return 0;
    }));
    EXPECT_EQ(InfoDe(ruta_, o_[5]).NumeroDatos(), 2 + 3 * 8);
}

// While another process holds the container's lock, a seal and the file
// component's GrabarInfo wait; both finish once it is released.
TEST_F(Concurrencia, EsperanAlCerrojo) {
    KSM_Bstr nombre(ruta_.string());
    ASSERT_EQ(fic_->Abrir(nombre.get(), a_leer_anadir, f_null), S_OK);
    for (int cual = 0; cual < 2; ++cual) {
        SCOPED_TRACE(cual == 0 ? "sello" : "GrabarInfo");
        const int fd = ::open(ruta_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        int tubo[2];
        ASSERT_EQ(::pipe(tubo), 0);
        const pid_t hijo = ::fork();
        if (hijo == 0) {
            ::close(fd);  // the lock stays with the parent's descriptor
            int r = 0;
            if (cual == 0) {
                r = KSMFirma_FirmarFicheroImagen(ruta_.c_str(), int(o_[3]), 3, "FIRMA");
            } else {
                InfoCliente info;
                info.datos.PonDato("NUEVO", "1");
                fic_->put_RecorrerPorItem(VARIANT_TRUE);
                r = fic_->GrabarInfo(o_[4], &info) == S_OK ? 0 : 1;
            }
            const char c = char(r == 0 ? 'b' : 'm');
            (void)!::write(tubo[1], &c, 1);
            ::_exit(0);
        }
        ::close(tubo[1]);
        pollfd p{tubo[0], POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 400), 0);  // still waiting
        ::flock(fd, LOCK_UN);
        EXPECT_EQ(::poll(&p, 1, 20000), 1);
        char c = 0;
        EXPECT_EQ(::read(tubo[0], &c, 1), 1);
        EXPECT_EQ(c, 'b');
        int estado = 0;
        ::waitpid(hijo, &estado, 0);
        ::close(tubo[0]);
        ::close(fd);
    }
    EXPECT_EQ(fic_->Cerrar(), S_OK);
    EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(ruta_.c_str(), int(o_[3]), "FIRMA"), 1);
    std::string v;
    InfoDe(ruta_, o_[4]).LeerDato("NUEVO", v);
    EXPECT_EQ(v, "1");
}

}  // namespace
