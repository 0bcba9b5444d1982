// bench_calidad: the image-quality tests on the defect generator
// (tests/calidad/defectos.h): per test, the detection rate on its own defect
// class, the false alarms on 1,000 clean cheques, which other tests fire on
// each class, the error of each measure against the truth; then the cost of
// the tests per document as a ratio to decoding the document's Group 4
// front (the peer: KSM_CodecG4::Decodificar).
//
// Geometric classes (size, corners, edges, framing, piggyback, front-rear)
// are made on black backgrounds when 1-bit (a 1-bit side on white shows no
// paper edge), on black or white when grey; focus only on grey.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "KSM_Calidad.h"
#include "KSM_CodecG4.h"
#include "comun.h"
#include "defectos.h"

namespace {

using defectos::Clase;

// Built once on first call and shared by Evaluar and CasoDe; each pair is passed to Capturar as
// the two papers of one cheque, so callers index it by position (CasoDe needs at least 17
// entries).
const std::vector<std::pair<defectos::Papel, defectos::Papel>>& Limpios() {
    static const auto p = defectos::PapelesLimpios();
    return p;
}

// The side images are borrowed with get(), so the document `d` keeps ownership; every evaluation
// and the timed BM_Calidad run the default profile only.
KSM_InformeCalidad Analizar(const defectos::Documento& d) {
    KSM_LadoCalidad a, r;
    a.imagen = d.anverso.get();
    a.bytes = d.bytes_anverso;
    r.imagen = d.reverso.get();
    r.bytes = d.bytes_reverso;
    return AnalizarCalidad(a, r, KSM_PerfilCalidad::PorDefecto());
}

// Classes whose 1-bit captures Evaluar forces onto a black background; the list also holds
// inclinacion.
bool Geometrica(Clase c) {
    return c == Clase::pequeno || c == Clase::esquina || c == Clase::borde || c == Clase::encuadre ||
           c == Clase::grande || c == Clase::superpuesto || c == Clase::distintos || c == Clase::inclinacion;
}

// One defect class: its strength t is drawn uniformly from [minimo, maximo], so classes with 0, 0
// are always captured at strength 0.
struct Rango {
    Clase clase;
    double minimo, maximo;
    // measure of the class's test and the truth it is compared with
    std::vector<std::pair<std::string, std::string>> medidas;
};

// Rows are printed in this order; a class with no measure pairs gets a detection rate but no error
// column.
const std::vector<Rango>& Rangos() {
    static const std::vector<Rango> r = {
        {Clase::pequeno, 3.5, 4.8, {{"ancho_pulgadas", "ancho_pulgadas"}}},
        {Clase::esquina, 0.45, 0.9, {{"ancho_pulgadas", "ancho_pulgadas"}, {"alto_pulgadas", "alto_pulgadas"},
                                     {"lado_cuadrado_pulgadas", "lado_cuadrado_pulgadas"}}},
        {Clase::borde, 0.12, 0.3, {{"longitud_pulgadas", "longitud_pulgadas"},
                                   {"profundidad_pulgadas", "profundidad_pulgadas"}}},
        {Clase::encuadre, 0.3, 0.8, {{"margen_pulgadas", "margen_pulgadas"}}},
        {Clase::inclinacion, 3.5, 8.0, {{"angulo_grados", "angulo_grados"}}},
        {Clase::grande, 9.5, 11.0, {{"ancho_pulgadas", "ancho_pulgadas"}}},
        {Clase::superpuesto, 0.15, 0.5, {{"escalon_pulgadas", "escalon_pulgadas"}}},
        {Clase::desvaido, 0.8, 0.95, {}},
        {Clase::oscurecido, 0.45, 0.75, {}},
        {Clase::rayas, 1, 4, {{"bandas", "bandas"}}},
        {Clase::comprimido_minimo, 0, 0, {{"bytes", "bytes"}}},
        {Clase::comprimido_maximo, 0, 0, {{"bytes", "bytes"}}},
        {Clase::motas, 40, 100, {{"motas_por_pulgada_cuadrada", "motas_por_pulgada_cuadrada"}}},
        {Clase::distintos, 0.3, 0.8, {{"diferencia_ancho_pulgadas", "diferencia_ancho_pulgadas"}}},
        {Clase::calco, 0.2, 0.6, {{"alto_maximo_pulgadas", "alto_maximo_pulgadas"}}},
        {Clase::desenfoque, 2.5, 4.0, {}},
    };
    return r;
}

// Indexed by o.donde (i % 4) to build the test's measure name, e.g. donde 2 and ancho_pulgadas
// give "inferior_izquierda_ancho_pulgadas".
const char* const kZonaEsquina[4] = {"superior_izquierda", "superior_derecha", "inferior_izquierda",
                                     "inferior_derecha"};
// Also used for encuadre, whose key is built whole, e.g. donde 1 gives "margen_inferior_pulgadas".
const char* const kZonaBorde[4] = {"superior", "inferior", "izquierdo", "derecho"};

// Absolute errors only; the mean is suma / n, and printers show 0 when n is 0.
struct Error {
    double suma = 0, maximo = 0;
    int n = 0;
    void Anadir(double e) {
        e = std::fabs(e);
        suma += e, ++n;
        if (e > maximo) maximo = e;
    }
};

// Every document comes from one generator seeded with 2026, drawn in a fixed order over both
// phases, so a draw added anywhere changes every later document.
void Evaluar() {
    const auto& papeles = Limpios();
    std::mt19937 azar(2026);
    std::uniform_real_distribution<double> u01(0, 1);
    // Clean cheques.
    constexpr int kLimpios = 1000;
    int falsas = 0;
    std::map<int, int> falsas_por_prueba;
    Error inclinacion_limpia;
    // Papers are cycled; with 20 papers, i 0-19 are 1-bit on black, 20-39 grey on black, 40-59
    // 1-bit on white, 60-79 grey on white, then repeat.
    for (int i = 0; i < kLimpios; ++i) {
        const auto& p = papeles[static_cast<size_t>(i) % papeles.size()];
        defectos::Opciones o;
        o.gris = (i / papeles.size()) % 2 == 1;
        o.fondo_negro = (i / (2 * papeles.size())) % 2 == 0;
        // Clean cheques still get a random skew within ±1.5 and small margins.
        o.angulo = (u01(azar) * 2 - 1) * 1.5;
        for (double& m : o.margen) m = u01(azar) * 0.1;
        o.semilla = static_cast<uint32_t>(i + 1);
        const auto d = defectos::Capturar(p.first, p.second, Clase::limpio, 0, o);
        const auto inf = Analizar(d);
        // A document counts once as a false alarm however many tests fail on it.
        falsas += !inf.Pasa();
        // The map dedups ids, so a test failing on both faces counts one document.
        std::map<int, bool> vistas;
        for (const auto& t : inf.pruebas)
            if (t.resultado == KSM_ResultadoCalidad::falla) vistas[t.id] = true;
        for (const auto& [id, _] : vistas) ++falsas_por_prueba[id];
        // Test 5 on the front is compared with the applied angle, and only when it measured at
        // least one edge.
        const auto* s = inf.Prueba(5, KSM_CaraCalidad::anverso);
        if (s && s->Medida("bordes_medidos", 0) > 0) inclinacion_limpia.Anadir(s->Medida("angulo_grados") - o.angulo);
    }
    // Defect classes.
    constexpr int kPorClase = 24;
    std::printf("\nImage-quality tests on the defect generator (default profile; %d documents a class)\n", kPorClase);
    std::printf("%-3s %-27s %-18s %9s %8s  %-34s %s\n", "id", "test", "class", "detected", "false", "other tests firing (documents)",
                "error against the truth: mean / max");
    for (const Rango& r : Rangos()) {
        // The test that should catch this class; its id also seeds the documents and picks the
        // report row.
        const int id = defectos::PruebaDeClase(r.clase);
        int detectadas = 0;
        std::map<int, int> otras;
        std::map<std::string, Error> errores;
        for (int i = 0; i < kPorClase; ++i) {
            const auto& p = papeles[static_cast<size_t>(azar()) % papeles.size()];
            defectos::Opciones o;
            // desenfoque is always grey; other classes alternate 1-bit and grey by i.
            o.gris = r.clase == Clase::desenfoque || i % 2 == 1;
            // Black for i/2 even (i = 0, 1 black, 2, 3 white), except 1-bit geometric classes,
            // always on black.
            o.fondo_negro = (Geometrica(r.clase) && !o.gris) || (i / 2) % 2 == 0;
            // 1-bit oscurecido documents are always on white.
            if (r.clase == Clase::oscurecido && !o.gris) o.fondo_negro = false;
            o.angulo = (u01(azar) * 2 - 1) * 1.0;
            for (double& m : o.margen) m = u01(azar) * 0.08;
            o.semilla = static_cast<uint32_t>(5000 + 100 * id + i);
            o.donde = i % 4;
            double t = r.minimo + u01(azar) * (r.maximo - r.minimo);
            // Stripe counts are whole, 1 to 4.
            if (r.clase == Clase::rayas) t = std::round(t);
            // Odd documents get a negative skew so both directions are tried.
            if (r.clase == Clase::inclinacion && i % 2) t = -t;
            const auto d = defectos::Capturar(p.first, p.second, r.clase, t, o);
            const auto inf = Analizar(d);
            // distintos compares front with rear, so its result sits on the pair face.
            const KSM_CaraCalidad cara = r.clase == Clase::distintos ? KSM_CaraCalidad::par : KSM_CaraCalidad::anverso;
            const KSM_PruebaCalidad* prueba = inf.Prueba(id, cara);
            // A test missing from the report counts as a miss.
            detectadas += prueba && prueba->resultado == KSM_ResultadoCalidad::falla;
            std::map<int, bool> vistas;
            for (const auto& x : inf.pruebas)
                if (x.resultado == KSM_ResultadoCalidad::falla && x.id != id) vistas[x.id] = true;
            for (const auto& [k, _] : vistas) ++otras[k];
            // Errors are taken only when the test reported measures.
            if (!prueba || prueba->medidas.empty()) continue;
            for (const auto& [medida, verdad] : r.medidas) {
                std::string clave = medida;
                if (r.clase == Clase::esquina) clave = std::string(kZonaEsquina[o.donde]) + "_" + medida;
                if (r.clase == Clase::borde) clave = std::string(kZonaBorde[o.donde]) + "_" + medida;
                if (r.clase == Clase::encuadre) clave = std::string("margen_") + kZonaBorde[o.donde] + "_pulgadas";
                const double m = prueba->Medida(clave, NAN);
                // The NaN default skips a measure the test did not report; a truth the generator
                // did not record is also skipped.
                if (!std::isnan(m) && d.verdad.count(verdad)) errores[medida].Anadir(m - d.verdad.at(verdad));
            }
        }
        std::string texto_otras;
        for (const auto& [k, n] : otras) texto_otras += std::to_string(k) + "(" + std::to_string(n) + ") ";
        if (texto_otras.empty()) texto_otras = "none";
        std::string texto_err;
        for (const auto& [m, e] : errores) {
            char b[128];
            // Each measure's text is cut at 127 characters.
            std::snprintf(b, sizeof b, "%s %.4f / %.4f; ", m.c_str(), e.n ? e.suma / e.n : 0.0, e.maximo);
            texto_err += b;
        }
        // falsas_por_prueba[id] reads 0 for a test that never failed on clean cheques.
        std::printf("%-3d %-27s %-18s %8.1f%% %4d/%d  %-34s %s\n", id, NombrePrueba(id), defectos::NombreClase(r.clase),
                    100.0 * detectadas / kPorClase, falsas_por_prueba[id], kLimpios, texto_otras.c_str(),
                    texto_err.c_str());
    }
    std::printf("clean cheques failing the default profile: %d of %d\n", falsas, kLimpios);
    std::printf("skew of clean cheques with visible edges (%d): error mean %.4f, max %.4f degrees\n",
                inclinacion_limpia.n, inclinacion_limpia.n ? inclinacion_limpia.suma / inclinacion_limpia.n : 0.0,
                inclinacion_limpia.maximo);
}

// Cost: a captured 1-bit cheque (real, on black) and a grey one.
struct Caso {
    defectos::Documento doc;
    std::vector<uint8_t> g4;
};

// Each case is built on its first request and kept; std::map keeps its nodes in place, so the
// returned reference stays valid across the timed runs.
Caso& CasoDe(bool gris) {
    static std::map<bool, Caso> casos;
    auto it = casos.find(gris);
    if (it == casos.end()) {
        const auto& p = gris ? Limpios()[8] : Limpios()[16];
        defectos::Opciones o;
        o.gris = gris;
        o.angulo = 0.7;
        Caso c;
        c.doc = defectos::Capturar(p.first, p.second, Clase::limpio, 0, o);
        // The front in Group 4 (a grey front thresholded as the scanner would).
        const KSM_Imagen& a = *c.doc.anverso;
        // A 1-bit copy of the front: a pixel is set where a grey front is below 128, or where a
        // 1-bit front holds its ink value.
        KSM_Imagen bn(a.Ancho(), a.Alto(), 0, 200, 200);
        for (int y = 0; y < a.Alto(); ++y)
            for (int x = 0; x < a.Ancho(); ++x)
                if (gris ? a.LeerPixel(x, y) < 128 : a.LeerPixel(x, y) == a.tinta) bn.EscribirPixel(x, y, 1);
        // Encoded once here so BM_DecodificarG4 times decoding alone.
        c.g4 = KSM_CodecG4::Codificar(bn.datos, bn.Ancho(), bn.Alto(), static_cast<size_t>(bn.bytes_por_fila));
        it = casos.emplace(gris, std::move(c)).first;
    }
    return it->second;
}

void BM_Calidad(benchmark::State& st) {
    // Arg(0) is the 1-bit case and Arg(1) the grey one; main looks the runs up as "BM_Calidad/0"
    // and "/1".
    const Caso& c = CasoDe(st.range(0) == 1);
    for (auto _ : st) benchmark::DoNotOptimize(Analizar(c.doc).Pasa());
}
void BM_DecodificarG4(benchmark::State& st) {
    const Caso& c = CasoDe(st.range(0) == 1);
    const KSM_Imagen& a = *c.doc.anverso;
    // Rows padded to whole 32-bit words: a width of 1700 gives (1731 / 32) * 4 = 54 * 4 = 216
    // bytes.
    const size_t paso = static_cast<size_t>((a.Ancho() + 31) / 32 * 4);
    std::vector<uint8_t> destino(paso * a.Alto());
    for (auto _ : st) {
        KSM_CodecG4::Decodificar(c.g4.data(), c.g4.size(), a.Ancho(), a.Alto(), destino.data(), paso);
        benchmark::DoNotOptimize(destino.data());
    }
}
BENCHMARK(BM_Calidad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodificarG4)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    comun::ImprimirModo();
    // The cold mode skips the evaluation and only times.
    if (!comun::Frio()) Evaluar();
    benchmark::Initialize(&argc, argv);
    comun::Tiempos informe(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&informe);
    // Each ratio is the tests' CPU time over the Group 4 decode of the same case.
    std::printf("\nCost of the sixteen tests per document, as a ratio to decoding its Group 4 front (goal < 2):\n");
    std::printf("  1-bit cheque (real, on black): %s\n",
                informe.RatioTexto("BM_Calidad/0", "BM_DecodificarG4/0").c_str());
    std::printf("  grey cheque (virtual scanner):  %s\n",
                informe.RatioTexto("BM_Calidad/1", "BM_DecodificarG4/1").c_str());
    benchmark::Shutdown();
    return 0;
}
