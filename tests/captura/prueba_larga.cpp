// Long runs in a child process (its own file-size limit, SIGXFSZ ignored):
// 2,000 documents in one session with scripted device faults every few
// dozen feeds, then a full disk on the capture batch file. Afterwards every
// document whose call returned 0 is in a batch file, whole, with the bytes
// the device wrote, each record was on disk when its call returned, and no
// batch file ends in a partial record.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>

#include "apoyo_captura.h"

using namespace captura;

namespace {

uint64_t Huella(const std::vector<uint8_t>& b) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

// What the child saw of one call.
struct Llamada {
    std::string identificador;
    int resultado = 0;
    int linea = 0;
    int codigo = 0;
    uint64_t huella_anverso = 0, huella_reverso = 0;
    long tam_anverso = 0, tam_reverso = 0;
    long tam_lote = 0;  // the batch file's size on disk right after the call
};

class Larga : public SesionCaptura {
protected:
    // Runs `cuerpo` in a child process that notes one line per call and,
    // its file-size limit lifted again, writes them into "resultados.txt";
    // returns the calls.
    template <class F>
    std::vector<Llamada> EnHijo(F&& cuerpo) {
        const fs::path salida = dir_ / "resultados.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit antes{};
            ::getrlimit(RLIMIT_FSIZE, &antes);
            std::string notas;
            const int rc = cuerpo(notas);
            ::setrlimit(RLIMIT_FSIZE, &antes);
            std::ofstream(salida) << notas;
            ::_exit(rc);
        }
        int estado = 0;
        EXPECT_EQ(::waitpid(pid, &estado, 0), pid);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
        std::vector<Llamada> v;
        std::ifstream in(salida);
        Llamada l;
        while (in >> l.identificador >> l.resultado >> l.linea >> l.codigo >> l.huella_anverso >> l.huella_reverso >>
               l.tam_anverso >> l.tam_reverso >> l.tam_lote)
            v.push_back(l);
        return v;
    }

    // One document in the child: the call, then what it left.
    static int Documento(std::string& notas, const std::string& id) {
        VORNSCAN_PonerIdentificadorDoc(id.c_str());
        const short r = VORNSCAN_ProcesarDocumento("a.tif", "r.tif");
        const auto a = comun::LeerBytes("a.tif"), b = comun::LeerBytes("r.tif");
        struct stat st {};
        const std::string lote = "2" + id.substr(0, 7) + ".img";
        const long tam = ::stat(lote.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
        char linea[200];
        std::snprintf(linea, sizeof linea, "%s %d %d %d %llu %llu %zu %zu %ld\n", id.c_str(), r,
                      VORNSCAN_Consultar_LineaError(), VORNSCAN_Consultar_CodError(),
                      static_cast<unsigned long long>(Huella(a)), static_cast<unsigned long long>(Huella(b)), a.size(),
                      b.size(), tam);
        notas += linea;
        return r;
    }

    static void Limite(rlim_t bytes) {
        rlimit l{};
        ::getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }

    // Every call that returned 0 is a whole record, in order, with the
    // device's bytes, and was on disk when the call returned.
    void Comprobar(const std::vector<Llamada>& llamadas) {
        std::map<std::string, std::vector<const Llamada*>> por_lote;
        for (const Llamada& l : llamadas)
            if (l.resultado == 0) por_lote[l.identificador.substr(0, 7)].push_back(&l);
        size_t registros = 0;
        for (const auto& [base, docs] : por_lote) {
            bool entero = false;
            const auto lote = LeerLote(dir_ / ("2" + base + ".img"), &entero);
            EXPECT_TRUE(entero) << base;
            ASSERT_EQ(lote.size(), docs.size()) << base;
            long fin = 0;
            for (size_t i = 0; i < lote.size(); ++i) {
                EXPECT_EQ(lote[i].marcador, "CABECERA_VORNSCAN");
                EXPECT_EQ(lote[i].identificador, docs[i]->identificador);
                EXPECT_EQ(lote[i].longitud_anverso, docs[i]->tam_anverso);
                EXPECT_EQ(lote[i].longitud_reverso, docs[i]->tam_reverso);
                EXPECT_EQ(Huella(lote[i].anverso), docs[i]->huella_anverso) << docs[i]->identificador;
                EXPECT_EQ(Huella(lote[i].reverso), docs[i]->huella_reverso) << docs[i]->identificador;
                fin += 61 + lote[i].longitud_anverso + lote[i].longitud_reverso;
                EXPECT_EQ(docs[i]->tam_lote, fin) << docs[i]->identificador;
            }
            registros += lote.size();
        }
        EXPECT_GT(registros, 0u);
    }
};

TEST_F(Larga, DosMilDocumentosConFallos) {
    // A fault every few dozen feeds.
    std::string guion;
    for (int k = 1; k <= 2600; ++k) {
        if (k % 97 == 0)
            guion += "estado " + std::to_string(k) + " -542\n";
        else if (k % 71 == 0)
            guion += "estado " + std::to_string(k) + " -212\n";
        else if (k % 37 == 0)
            guion += "estado " + std::to_string(k) + " -622 " + std::to_string(3 + k % 5) + "\n";
        if (k % 53 == 0) guion += "atasco " + std::to_string(k) + (k % 2 ? " -215\n" : "\n");
        if (k % 89 == 0) guion += "lleno " + std::to_string(k) + "\n";
    }
    Guion(guion);
    ::unsetenv("VORNSCAN_LLAMADAS");
    Ini("[GENERAL]\nTrazas=0\n[IMAGEN]\nFormato=1\n");
    Cstconfi(1);
    const auto llamadas = EnHijo([this](std::string& f) {
        if (Iniciar() != 0 || VORNSCAN_InicializarScanner() != 0 || VORNSCAN_ConfigurarScanner() != 0) return 1;
        int capturados = 0, n = 0;
        char id[40];
        while (capturados < 2000 && n < 3000) {
            std::snprintf(id, sizeof id, "L%03dXYZ%09d", capturados / 100, ++n);
            capturados += Documento(f, id) == 0;
        }
        // Then a full disk: no file may grow past 30,000 bytes, so a new
        // batch file fills up after a few records.
        Limite(30000);
        for (int i = 0; i < 40; ++i) {
            std::snprintf(id, sizeof id, "FINALXY%09d", ++n);
            if (Documento(f, id) == 3 && VORNSCAN_Consultar_LineaError() == 1930) break;
        }
        VORNSCAN_CerrarFicherosTemporales();
        VORNSCAN_LiberarScanner();
        VORNSCAN_Terminar();
        return 0;
    });
    std::map<int, int> por_resultado;
    std::map<int, int> por_linea;
    for (const Llamada& l : llamadas) {
        ++por_resultado[l.resultado];
        ++por_linea[l.linea];
    }
    EXPECT_GE(por_resultado[0], 2000);
    EXPECT_GT(por_resultado[1], 0);     // empty feeder (status -212)
    EXPECT_GT(por_resultado[2], 0);     // jams
    EXPECT_GT(por_resultado[3], 0);     // disk full for the device, then for the batch file
    EXPECT_GT(por_linea[1902], 0);      // status faults
    EXPECT_GT(por_linea[2017], 0);      // feed faults
    EXPECT_EQ(por_linea[2566], 1);      // the record that did not fit
    EXPECT_EQ(por_linea[1930], 1);      // and the stop after it
    // The call that could not write its record did not report success.
    for (const Llamada& l : llamadas)
        if (l.linea == 2566) {
            EXPECT_EQ(l.resultado, 3);
            EXPECT_EQ(l.codigo, 118);
        }
    Comprobar(llamadas);
}

// A record that does not fit: result 3 with message 118, the file cut back
// to its last whole record, later documents refused.
TEST_F(Larga, RegistroCortadoAlLlenarseElDisco) {
    Ini("[GENERAL]\nTrazas=1\n[IMAGEN]\nFormato=1\n");
    Cstconfi(1);
    const auto llamadas = EnHijo([this](std::string& f) {
        if (Iniciar() != 0 || VORNSCAN_InicializarScanner() != 0 || VORNSCAN_ConfigurarScanner() != 0) return 1;
        if (Documento(f, "DISCO00001") != 0) return 2;
        struct stat st {};
        ::stat("2DISCO00.img", &st);
        Limite(static_cast<rlim_t>(st.st_size) * 5 / 2);  // room for 2.5 records
        for (int i = 2; i <= 5; ++i) Documento(f, "DISCO0000" + std::to_string(i));
        return 0;
    });
    ASSERT_GE(llamadas.size(), 5u);
    EXPECT_EQ(llamadas[0].resultado, 0);
    EXPECT_EQ(llamadas[1].resultado, 0);
    EXPECT_EQ(llamadas[2].resultado, 3);
    EXPECT_EQ(llamadas[2].linea, 2566);
    EXPECT_EQ(llamadas[2].codigo, 118);
    EXPECT_EQ(llamadas[2].tam_lote, llamadas[1].tam_lote);  // the partial record is gone
    EXPECT_EQ(llamadas[3].resultado, 3);
    EXPECT_EQ(llamadas[3].linea, 1930);
    EXPECT_TRUE(Contiene(LineasTraza(traza_),
                         "ERROR: Funcion: ** bObtener_Imagen ** - Linea: 2566 - Codigo: 118 - Descripcion: Error al "
                         "grabar el fichero de imagen "));
    Comprobar(llamadas);
}

}  // namespace
