// Crash-point tables of the commands that write containers and capture
// batch files (comun/choques.h): each run is killed, or refused by a full
// disk, at each of its writes; afterwards the documents stored before are
// the same bytes, every document reads whole (its sides and user data) or
// the tail is reported, and the next append either refuses, naming the
// cure (kesmo reparar), or adds a readable document. Then several writers
// at once: three processes append 40 documents each to one container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LoteCaptura.h"
#include "comun/choques.h"
#include "escaner_prueba.h"
#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace {

namespace fs = std::filesystem;
using comun::Comillas;
using prueba::Json;
using prueba::Kesmo;

class Choques : public EscanerPrueba {
protected:
    void SetUp() override {
        EscanerPrueba::SetUp();
        Guion("documentos 2\n");
        // Small pictures, each side of its own size.
        for (int i = 0; i < 6; ++i) {
            const std::string tam = std::to_string(60 + 8 * i) + "x" + std::to_string(40 + 4 * i);
            ASSERT_EQ(comun::Ejecutar("convert -size " + tam + " gradient:white-gray40 -quality 85 " +
                                      Comillas(Ruta("p" + std::to_string(i) + ".jpg")) + " 2>&1"),
                      "");
        }
        ASSERT_EQ(comun::Ejecutar("convert -size 360x160 xc:white -fill black -draw 'rectangle 40,40 200,90' "
                                  "-draw 'rectangle 230,100 330,130' -depth 8 " +
                                  Comillas(Ruta("escaneo.png")) + " 2>&1"),
                  "");
    }
    std::string Q(const std::string& n) const { return Comillas(Ruta(n)); }
    static std::string K() { return KESMO_EXE; }

    // Documents of a container as `kesmo info --json` reads them (every
    // image decoded), and whether it found nothing wrong but a tail.
    struct Lectura {
        nlohmann::json documentos = nlohmann::json::array();
        bool limpia = false;      // exit 0
        bool solo_cola = true;    // every complaint is about the tail
        std::string error;
    };
    Lectura Leer(const std::string& c) {
        Lectura l;
        const prueba::Resultado r = Kesmo("info --json " + Comillas(c));
        l.limpia = r.estado == 0;
        l.error = r.error;
        std::istringstream e(r.error);
        for (std::string linea; std::getline(e, linea);)
            if (linea.find("are not a whole record") == std::string::npos) l.solo_cola = false;
        const nlohmann::json j = Json(r.salida);
        if (j.is_array() && !j.empty() && j[0].contains("documents")) l.documentos = j[0]["documents"];
        return l;
    }

    // The checks after one interrupted run of a writer that appends
    // documents of `imagenes` images (and user data `clave`) to `c`, which
    // held `base` before.
    void Comprobar(const std::string& c, const std::vector<uint8_t>& base, size_t docs_base, int imagenes,
                   const std::string& clave, int nuevos, int estado, const std::string& punto) {
        SCOPED_TRACE(punto);
        const std::vector<uint8_t> ahora = comun::LeerBytes(c);
        ASSERT_GE(ahora.size(), base.size());
        ASSERT_TRUE(std::equal(base.begin(), base.end(), ahora.begin())) << "earlier documents changed";
        Lectura l = Leer(c);
        EXPECT_TRUE(l.solo_cola) << l.error;
        ASSERT_GE(l.documentos.size(), docs_base);
        for (size_t d = docs_base; d < l.documentos.size(); ++d) {
            EXPECT_EQ(l.documentos[d]["images"].size(), size_t(imagenes)) << "document " << d + 1;
            if (!clave.empty()) {
                EXPECT_TRUE(l.documentos[d]["user_data"].contains(clave)) << "document " << d + 1;
            }
        }
        if (estado == 0) {
            EXPECT_TRUE(l.limpia) << l.error;
            EXPECT_EQ(l.documentos.size(), docs_base + size_t(nuevos)) << "exit 0 with documents missing";
        }
        ++puntos_;
        if (!l.limpia) ++colas_;
        // The next append: refused with the cure, or one more readable document.
        const size_t antes = l.documentos.size();
        prueba::Resultado r = Kesmo("importar " + Comillas(c) + " " + Q("p5.jpg"));
        if (r.estado != 0) {
            ++rechazos_;
            EXPECT_NE(r.error.find("kesmo reparar"), std::string::npos) << r.error;
            EXPECT_EQ(comun::LeerBytes(c), ahora) << "a refused append changed the file";
            r = Kesmo("reparar " + Comillas(c));
            ASSERT_EQ(r.estado, 0) << r.error;
            r = Kesmo("importar " + Comillas(c) + " " + Q("p5.jpg"));
            ASSERT_EQ(r.estado, 0) << r.error;
        }
        const Lectura despues = Leer(c);
        EXPECT_TRUE(despues.limpia) << despues.error;
        EXPECT_GE(despues.documentos.size(), docs_base + 1);
        if (l.limpia) {
            EXPECT_EQ(despues.documentos.size(), antes + 1);
        }
    }

    // The crash-point table of one writer: `preparar` puts the container (and
    // whatever the command needs) in place before every run.
    // `rutas`: the files whose writes are crash points (the container first).
    void Tabla(const std::string& nombre, const std::function<void()>& preparar, const std::string& orden,
               const std::vector<std::string>& rutas, int imagenes, const std::string& clave, int nuevos,
               int muestra) {
        const std::string& c = rutas.front();
        preparar();
        const std::vector<uint8_t> base = comun::LeerBytes(c);
        const size_t docs_base = Leer(c).documentos.size();
        const auto escrituras = choques::Escrituras(orden, rutas);
        int intentos = 0;
        bool muestreo = false;
        for (const char* llamada : choques::kLlamadas) {
            const auto n = escrituras.find(llamada);
            if (n == escrituras.end()) continue;
            muestreo |= n->second > muestra;
            for (choques::Forma forma : {choques::Forma::kMatar, choques::Forma::kDiscoLleno}) {
                for (int punto : choques::Puntos(n->second, muestra)) {
                    preparar();
                    const int estado = choques::Interrumpir(orden, rutas, llamada, punto, forma);
                    ++intentos;
                    if (forma == choques::Forma::kDiscoLleno) {
                        EXPECT_TRUE(estado == 0 || estado == 1) << estado;
                    }
                    Comprobar(c, base, docs_base, imagenes, clave, nuevos, estado,
                              nombre + ": " + llamada + " " + std::to_string(punto) +
                                  (forma == choques::Forma::kMatar ? " killed" : " ENOSPC"));
                    if (HasFatalFailure()) return;
                }
            }
        }
        std::string cuenta;
        for (const auto& [llamada, n] : escrituras) cuenta += " " + llamada + "=" + std::to_string(n);
        std::printf(
            "[choques] %s: calls%s; %d crash points tried (killed and ENOSPC, %s), %d left a tail, %d "
            "next appends refused and cured\n",
            nombre.c_str(), cuenta.c_str(), intentos,
            muestreo ? ("at most " + std::to_string(muestra) + " calls of each kind, spread evenly").c_str()
                     : "every call",
            colas_, rechazos_);
        EXPECT_GT(intentos, 0);
    }

    int puntos_ = 0, colas_ = 0, rechazos_ = 0;
};

TEST_F(Choques, Importar) {
    const std::string c = Ruta("c.img");
    auto preparar = [&] {
        fs::remove(c);
        ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p0.jpg")).estado, 0);
    };
    Tabla("importar", preparar, K() + " importar " + Comillas(c) + " " + Q("p1.jpg") + " " + Q("p2.jpg"), {c}, 1, "",
          2, 40);
}

TEST_F(Choques, ImportarPares) {
    const std::string c = Ruta("c.img");
    auto preparar = [&] {
        fs::remove(c);
        ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p0.jpg")).estado, 0);
    };
    Tabla("importar --pares", preparar,
          K() + " importar --pares " + Comillas(c) + " " + Q("p1.jpg") + " " + Q("p2.jpg") + " " + Q("p3.jpg") + " " +
              Q("p4.jpg"),
          {c}, 2, "", 2, 40);
}

TEST_F(Choques, LimpiarAnadiendo) {
    const std::string c = Ruta("c.img");
    auto preparar = [&] {
        fs::remove(c);
        ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p0.jpg")).estado, 0);
    };
    Tabla("limpiar -a", preparar,
          K() + " limpiar -j 1 --reverso -a -o " + Comillas(c) + " " + Q("escaneo.png") + " " + Q("p1.jpg"), {c}, 2,
          "ORIGEN", 1, 40);
}

TEST_F(Choques, CapturarGuardando) {
    const std::string c = Ruta("c.img");
    auto preparar = [&] {
        fs::remove_all(Ruta("cap"));
        fs::remove(c);
        ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p0.jpg")).estado, 0);
    };
    // The capture batch file's writes are crash points too.
    Tabla("capturar -c", preparar, K() + " capturar --bn " + Q("cap") + " -n 2 -c " + Comillas(c),
          {c, Ruta("cap/2CAPTURA.img")}, 2, "CMC7", 2, 30);
}

TEST_F(Choques, LoteDeCaptura) {
    const std::string c = Ruta("c.img");
    ASSERT_EQ(Kesmo("capturar --bn " + Q("cap") + " -n 2").estado, 0);
    const std::string lote = Ruta("cap/2CAPTURA.img");
    ASSERT_TRUE(fs::exists(lote));
    auto preparar = [&] {
        fs::remove(c);
        ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p0.jpg")).estado, 0);
    };
    Tabla("lote", preparar, K() + " lote " + Comillas(lote) + " -o " + Comillas(c), {c}, 2, "ID", 2, 30);
}

// Group sync (KESMO_GRUPO): traced, no report reaches stdout while a
// commit byte written before it is not synced, and the syncs are fewer
// than with a sync after every commit; killed as it prints its second
// group, the documents of the first are in the container, whole.
TEST_F(Choques, GrupoSincronizado) {
    const std::string c = Ruta("c.img"), salida = Ruta("salida.txt"), traza = Ruta("traza.strace");
    std::string ficheros;
    for (int i = 0; i < 7; ++i) ficheros += " " + Q("p" + std::to_string(i % 6) + ".jpg");
    struct Cuenta {
        int syncs = 0, commits = 0, informes = 0, lineas = 0;
    };
    auto trazar = [&](const std::string& grupo) {
        fs::remove(c);
        comun::Ejecutar(choques::Strace("-o " + Comillas(traza) + " -s 4096 -e trace=pwrite64,fdatasync,write" +
                                            choques::Rutas({c, salida}),
                                        grupo + " " + K() + " importar " + Comillas(c) + ficheros) +
                        " >" + Comillas(salida) + " 2>/dev/null");
        Cuenta n;
        bool sin_sync = false;
        std::ifstream f(traza);
        for (std::string l; std::getline(f, l);) {
            if (l.find("fdatasync(") != std::string::npos) {
                ++n.syncs;
                sin_sync = false;
            } else if (l.find("pwrite64(") != std::string::npos && l.find(", \"D\", 1,") != std::string::npos) {
                ++n.commits;
                sin_sync = true;
            } else if (l.find(" write(1, ") != std::string::npos) {
                ++n.informes;
                for (size_t p = l.find("\\n"); p != std::string::npos; p = l.find("\\n", p + 1)) ++n.lineas;
                EXPECT_FALSE(sin_sync) << "reported before its commit was synced: " << l;
            }
        }
        EXPECT_EQ(Leer(c).documentos.size(), 7u);
        return n;
    };
    const Cuenta uno = trazar("");
    const Cuenta grupo = trazar("env KESMO_GRUPO=3");
    EXPECT_EQ(uno.commits, 7);
    EXPECT_EQ(grupo.commits, 7);
    EXPECT_EQ(uno.lineas, 7);
    EXPECT_EQ(grupo.lineas, 7);
    EXPECT_EQ(uno.informes, 7);
    EXPECT_EQ(grupo.informes, 3);  // 3 + 3 + 1
    EXPECT_EQ(uno.syncs, 2 * 7);
    EXPECT_EQ(grupo.syncs, 7 + 3);  // before each commit byte, and one per group
    std::printf(
        "[choques] group sync: importar of 7 documents, KESMO_GRUPO=3: %d fdatasync calls, %d report "
        "writes (per document: %d and %d)\n",
        grupo.syncs, grupo.informes, uno.syncs, uno.informes);

    // Killed when it writes its second group's reports.
    fs::remove(c);
    const int estado = choques::Interrumpir("sh -c \"exec env KESMO_GRUPO=3 " + K() + " importar " + Comillas(c) +
                                                ficheros + " >" + Comillas(salida) + "\"",
                                            {salida}, "write", 2, choques::Forma::kMatar);
    EXPECT_EQ(estado, 137);
    const std::vector<uint8_t> informe = comun::LeerBytes(salida);
    EXPECT_EQ(std::count(informe.begin(), informe.end(), '\n'), 3);
    const Lectura l = Leer(c);
    ASSERT_GE(l.documentos.size(), 3u);
    for (size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(l.documentos[d]["images"].size(), 1u);
        EXPECT_EQ(l.documentos[d]["images"][0]["width"], 60 + 8 * int(d));
    }
}

// A capture batch file whose last record an interrupted capture cut short:
// kesmo lote stores every whole record, names the cut one and exits 1.
TEST_F(Choques, LoteCortado) {
    ASSERT_EQ(Kesmo("capturar --bn " + Q("cap") + " -n 2").estado, 0);
    const std::string lote = Ruta("cap/2CAPTURA.img");
    bool entero = false;
    std::vector<uint8_t> bytes = comun::LeerBytes(lote);
    const auto registros = LeerLoteCaptura(bytes, &entero);
    ASSERT_TRUE(entero);
    ASSERT_EQ(registros.size(), 2u);
    const size_t primero = 61 + size_t(registros[0].longitud_anverso) + size_t(registros[0].longitud_reverso);
    bytes.resize(primero + (bytes.size() - primero) / 2);
    comun::EscribirBytes(lote, bytes);
    const std::string c = Ruta("c.img");
    const prueba::Resultado r = Kesmo("lote " + Comillas(lote) + " -o " + Comillas(c));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("ends inside a record"), std::string::npos) << r.error;
    const Lectura l = Leer(c);
    EXPECT_TRUE(l.limpia) << l.error;
    ASSERT_EQ(l.documentos.size(), 1u);
    EXPECT_EQ(l.documentos[0]["user_data"]["ID"], registros[0].identificador);
    EXPECT_EQ(l.documentos[0]["images"].size(), 2u);
}

// kesmo reparar itself interrupted: the container is either as it was or
// cut, and the bytes cut off are in a file beside it whenever it is cut.
TEST_F(Choques, Reparar) {
    const std::string c = Ruta("c.img");
    ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p0.jpg") + " " + Q("p1.jpg")).estado, 0);
    const std::vector<uint8_t> entero = comun::LeerBytes(c);
    ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p2.jpg")).estado, 0);
    std::vector<uint8_t> roto = comun::LeerBytes(c);
    roto.resize(entero.size() + (roto.size() - entero.size()) / 2);  // the third document cut in half
    auto preparar = [&] {
        for (const auto& f : fs::directory_iterator(dir_.Ruta()))
            if (f.path().filename().string().rfind("c.img.cortado", 0) == 0) fs::remove(f.path());
        comun::EscribirBytes(c, roto);
    };
    preparar();
    const std::string orden = K() + " reparar " + Comillas(c);
    const std::vector<std::string> rutas = {c, c + ".cortado-" + std::to_string(entero.size())};
    const auto escrituras = choques::Escrituras(orden, rutas);
    int intentos = 0, cortados = 0;
    for (const char* llamada : choques::kLlamadas) {
        const auto n = escrituras.find(llamada);
        if (n == escrituras.end()) continue;
        for (choques::Forma forma : {choques::Forma::kMatar, choques::Forma::kDiscoLleno}) {
            for (int punto = 1; punto <= n->second; ++punto) {
                SCOPED_TRACE(std::string(llamada) + " " + std::to_string(punto));
                preparar();
                choques::Interrumpir(orden, rutas, llamada, punto, forma);
                ++intentos;
                const std::vector<uint8_t> ahora = comun::LeerBytes(c);
                ASSERT_TRUE(ahora == roto || ahora == entero) << ahora.size();
                if (ahora == entero) {
                    ++cortados;
                    const std::vector<uint8_t> cola(roto.begin() + long(entero.size()), roto.end());
                    EXPECT_EQ(comun::LeerBytes(c + ".cortado-" + std::to_string(entero.size())), cola);
                }
                // Run again, it ends whole; the next append is readable.
                ASSERT_EQ(Kesmo("reparar " + Comillas(c)).estado, 0);
                EXPECT_EQ(comun::LeerBytes(c), entero);
                ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p3.jpg")).estado, 0);
                EXPECT_EQ(Leer(c).documentos.size(), 3u);
            }
        }
    }
    std::printf("[choques] reparar: %d crash points tried (killed and ENOSPC), %d had cut the container\n", intentos,
                cortados);
    EXPECT_GT(intentos, 0);
}

// kesmo firmar interrupted at each write to the container or its journal:
// once the next opening has completed or dropped the journal, each
// document's user-data block is the old one or the new one, and verificar
// finds every document sealed (the seals verify) or without a seal, never
// unreadable; firmar run again seals them all.
TEST_F(Choques, Firmar) {
    ::setenv("KESMOFIRMA_CLAVE", Ruta("firma.pem").c_str(), 1);
    struct Clave {
        ~Clave() { ::unsetenv("KESMOFIRMA_CLAVE"); }
    } clave;
    ASSERT_EQ(Kesmo("clave --bits 1024").estado, 0);
    const std::string c = Ruta("c.img");
    ASSERT_EQ(Kesmo("importar --pares " + Comillas(c) + " " + Q("p0.jpg") + " " + Q("p1.jpg") + " " + Q("p2.jpg") +
                    " " + Q("p3.jpg"))
                  .estado,
              0);
    ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Q("p4.jpg")).estado, 0);
    const std::vector<uint8_t> viejo = comun::LeerBytes(c);
    std::vector<long> offsets;
    for (const auto& d : Leer(c).documentos) offsets.push_back(d["offset"].get<long>());
    ASSERT_EQ(offsets.size(), 3u);
    const std::string orden = K() + " firmar " + Comillas(c);
    ASSERT_EQ(Kesmo("firmar " + Comillas(c)).estado, 0);
    const std::vector<uint8_t> nuevo = comun::LeerBytes(c);
    ASSERT_EQ(nuevo.size(), viejo.size());
    ASSERT_NE(nuevo, viejo);
    auto preparar = [&] {
        fs::remove(c + ".diario");
        comun::EscribirBytes(c, viejo);
    };
    preparar();
    const std::vector<std::string> rutas = {c, c + ".diario"};
    const auto escrituras = choques::Escrituras(orden, rutas);
    int intentos = 0, firmados = 0, sin_sello = 0;
    for (const char* llamada : choques::kLlamadas) {
        const auto n = escrituras.find(llamada);
        if (n == escrituras.end()) continue;
        for (choques::Forma forma : {choques::Forma::kMatar, choques::Forma::kDiscoLleno}) {
            for (int punto = 1; punto <= n->second; ++punto) {
                SCOPED_TRACE(std::string(llamada) + " " + std::to_string(punto) +
                             (forma == choques::Forma::kMatar ? " killed" : " ENOSPC"));
                preparar();
                const int estado = choques::Interrumpir(orden, rutas, llamada, punto, forma);
                ++intentos;
                if (forma == choques::Forma::kDiscoLleno) {
                    EXPECT_EQ(estado, 1);
                }
                // verificar opens the container: a journal left is completed or dropped.
                const prueba::Resultado v = Kesmo("verificar --json " + Comillas(c));
                EXPECT_TRUE(v.estado == 0 || v.estado == 3) << v.estado << v.error;
                EXPECT_EQ(v.error.find("corrupt"), std::string::npos) << v.error;
                const nlohmann::json j = Json(v.salida);
                ASSERT_EQ(j["documents"].size(), 3u) << v.salida;
                for (const auto& d : j["documents"]) {
                    const std::string e = d["state"];
                    EXPECT_TRUE(e == "verifies" || e == "no_seal") << d.dump();
                    ++(e == "verifies" ? firmados : sin_sello);
                }
                EXPECT_FALSE(fs::exists(c + ".diario"));
                // Byte by byte: each stretch ending at a document's first
                // image (the user data before it) is wholly old or new.
                const std::vector<uint8_t> ahora = comun::LeerBytes(c);
                ASSERT_EQ(ahora.size(), viejo.size());
                long desde = 0;
                for (size_t k = 0; k <= offsets.size(); ++k) {
                    const long hasta = k < offsets.size() ? offsets[k] : long(viejo.size());
                    auto igual = [&](const std::vector<uint8_t>& b) {
                        return std::equal(ahora.begin() + desde, ahora.begin() + hasta, b.begin() + desde);
                    };
                    EXPECT_TRUE(igual(viejo) || igual(nuevo)) << "bytes " << desde << " to " << hasta;
                    desde = hasta;
                }
                // Sealing again finishes the work.
                ASSERT_EQ(Kesmo("firmar " + Comillas(c)).estado, 0);
                EXPECT_EQ(Kesmo("verificar " + Comillas(c)).estado, 0);
            }
        }
    }
    std::string cuenta;
    for (const auto& [llamada, n] : escrituras) cuenta += " " + llamada + "=" + std::to_string(n);
    std::printf(
        "[choques] firmar: calls%s; %d crash points tried (killed and ENOSPC, every call), documents "
        "after them: %d sealed, %d unsealed, none unreadable\n",
        cuenta.c_str(), intentos, firmados, sin_sello);
    EXPECT_GT(intentos, 0);
}

// Three writers at once, 40 documents each: 120 readable documents, each
// with both of its own sides (no writer's record inside another's
// document), 40 of each writer.
class Varios : public Choques {
protected:
    void Comprobar120(const std::string& c, const std::function<int(const nlohmann::json&)>& escritor) {
        const Lectura l = Leer(c);
        EXPECT_TRUE(l.limpia) << l.error;
        ASSERT_EQ(l.documentos.size(), 120u);
        int cuenta[3] = {0, 0, 0};
        for (const auto& d : l.documentos) {
            ASSERT_EQ(d["images"].size(), 2u);
            const int w = escritor(d);
            ASSERT_GE(w, 0) << d.dump();
            ASSERT_LT(w, 3) << d.dump();
            ++cuenta[w];
        }
        EXPECT_EQ(cuenta[0], 40);
        EXPECT_EQ(cuenta[1], 40);
        EXPECT_EQ(cuenta[2], 40);
    }
    // Runs the three commands at once and waits for them; all exit 0.
    void ATresBandas(const std::vector<std::string>& ordenes) {
        std::string s;
        for (size_t i = 0; i < ordenes.size(); ++i)
            s += "( " + ordenes[i] + " >/dev/null 2>" + Q("err" + std::to_string(i)) + "; echo $? > " +
                 Q("rc" + std::to_string(i)) + " ) & ";
        comun::Ejecutar(s + "wait");
        for (size_t i = 0; i < ordenes.size(); ++i) {
            const auto rc = comun::LeerBytes(Ruta("rc" + std::to_string(i)));
            const auto err = comun::LeerBytes(Ruta("err" + std::to_string(i)));
            EXPECT_EQ(std::string(rc.begin(), rc.end()), "0\n") << std::string(err.begin(), err.end());
        }
    }
};

// The conversion library as the writer (kesmo importar): writer k stores
// fronts p(2k) and rears p(2k+1), told apart by their widths.
TEST_F(Varios, ConversionTresProcesos) {
    const std::string c = Ruta("c.img");
    std::vector<std::string> ordenes;
    for (int k = 0; k < 3; ++k) {
        std::string o = K() + " importar --pares " + Comillas(c);
        for (int i = 0; i < 40; ++i) o += " " + Q("p" + std::to_string(2 * k) + ".jpg") + " " + Q("p" + std::to_string(2 * k + 1) + ".jpg");
        ordenes.push_back(o);
    }
    ATresBandas(ordenes);
    Comprobar120(c, [](const nlohmann::json& d) {
        const int a = d["images"][0]["width"], r = d["images"][1]["width"];
        const int k = (a - 60) / 16;
        return a == 60 + 16 * k && r == a + 8 ? k : -1;
    });
}

// The file class as the writer (kesmo lote): each writer stores the 40
// records of its own capture batch file (named after the identifier's
// first 7 characters), identifiers LOTEA..., LOTEB..., LOTEC....
TEST_F(Varios, FicheroTresProcesos) {
    Guion("documentos 40\n");
    const char* ids[3] = {"LOTEA", "LOTEB", "LOTEC"};
    std::vector<std::string> ordenes;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(Kesmo("capturar --bn " + Q(std::string("cap") + char('0' + k)) + " -n 40 -i " + ids[k]).estado, 0);
        ordenes.push_back(K() + " lote " + Q(std::string("cap") + char('0' + k) + "/2" + ids[k] + "00.img") + " -o " +
                          Q("c.img"));
    }
    ATresBandas(ordenes);
    Comprobar120(Ruta("c.img"), [](const nlohmann::json& d) {
        const std::string id = d["user_data"]["ID"];
        return id.size() > 4 ? id[4] - 'A' : -1;
    });
}

// The scanner library as the writer: three captures at once into one
// capture batch file (one folder, identifiers CAPTURAA..., CAPTURAB...,
// CAPTURAC...), each storing its own cheques in one container as it goes.
// They capture black and white, as the folder's settings file says.
TEST_F(Varios, CapturaTresProcesos) {
    Guion("documentos 40\n");
    ASSERT_EQ(Kesmo("capturar --bn " + Q("cap") + " -n 1 -i PRIMERO").estado, 0);  // the folder's settings
    std::vector<std::string> ordenes;
    for (char k : {'A', 'B', 'C'})
        ordenes.push_back(K() + " capturar --bn " + Q("cap") + " --configuracion " + Q("cap/.kesmo-VornScan.ini") +
                          " -n 40 -i CAPTURA" + k + " -c " + Q("c.img"));
    ATresBandas(ordenes);
    bool entero = false;
    const auto registros = LeerLoteCaptura(comun::LeerBytes(Ruta("cap/2CAPTURA.img")), &entero);
    EXPECT_TRUE(entero);
    EXPECT_EQ(registros.size(), 120u);
    Comprobar120(Ruta("c.img"), [](const nlohmann::json& d) {
        const std::string id = d["user_data"]["ID"];
        return id.size() > 7 ? id[7] - 'A' : -1;
    });
}

}  // namespace
