// KSM_Etiquetado: connected-component labelling of 1-bit images by runs.
#include "KSM_Etiquetado.h"

#include <algorithm>
#include <limits>
#include <new>

#include "KSM_Bandas.h"
#include "KSM_FilaBits.h"

namespace {

const char* const kObjeto = "KSM_Imagen";
const char* const kSinMemoria = "No se ha podido hacer new";

// Root of a label in the equivalence table, halving the path on the way.
// Every entry points at a label no larger than itself.
inline int32_t Raiz(int32_t* padre, int32_t a) {
    while (padre[a] != a) {
        padre[a] = padre[padre[a]];
        a = padre[a];
    }
    return a;
}

// Labels rows ya ... yb - 1 of the image on their own (the band's first
// row sees no row above): appends their runs to rachas, sets inicio[k] to
// where row ya + k starts in rachas (inicio has yb - ya + 1 entries), and
// grows padre, the equivalence table, from its current size.
void EtiquetarFilas(const KSM_Imagen& imagen, int64_t ya, int64_t yb, int32_t d, bool invertir,
                    std::vector<KSM_Etiquetado::Racha>& rachas, int64_t* inicio, std::vector<int32_t>& padre) {
    const int64_t w = imagen.Ancho();
    std::vector<uint64_t> fila(static_cast<size_t>((w + 63) / 64));
    inicio[0] = static_cast<int64_t>(rachas.size());
    for (int64_t y = ya; y < yb; ++y) {
        ksm_bits::LeerBits(imagen.filas[y], imagen.bytes_por_fila, 0, w, invertir, fila.data());
        const int64_t k = y - ya;
        const int64_t fin_prev = inicio[k];
        int64_t j = k > 0 ? inicio[k - 1] : fin_prev;
        int64_t x = ksm_bits::SiguienteUno(fila.data(), 0, w);
        while (x < w) {
            const int64_t e = ksm_bits::SiguienteCero(fila.data(), x, w) - 1;
            int32_t etiqueta = 0;
            // Runs of the row above that end before this one's reach are done.
            while (j < fin_prev && rachas[j].x1 + d < x) ++j;
            for (int64_t q = j; q < fin_prev && rachas[q].x0 <= e + d; ++q) {
                const int32_t r = Raiz(padre.data(), rachas[q].etiqueta);
                if (etiqueta == 0) {
                    etiqueta = r;
                } else if (r < etiqueta) {
                    padre[etiqueta] = r;
                    etiqueta = r;
                } else if (r > etiqueta) {
                    padre[r] = etiqueta;
                }
            }
            if (etiqueta == 0) {
                etiqueta = static_cast<int32_t>(padre.size());
                padre.push_back(etiqueta);
            }
            rachas.push_back({static_cast<int32_t>(x), static_cast<int32_t>(e), etiqueta});
            x = ksm_bits::SiguienteUno(fila.data(), e + 1, w);
        }
        inicio[k + 1] = static_cast<int64_t>(rachas.size());
    }
}

// Joins the sets of two labels: the larger root points at the smaller.
inline void Unir(int32_t* padre, int32_t a, int32_t b) {
    a = Raiz(padre, a);
    b = Raiz(padre, b);
    if (a < b) padre[b] = a;
    else if (b < a) padre[a] = b;
}

}  // namespace

KSM_Etiquetado::KSM_Etiquetado(const KSM_Imagen& imagen, int conectividad, const char* objeto,
                               const char* metodo) {
    if (conectividad != 4 && conectividad != 8)
        throw KSM_Excepcion(objeto, metodo, "La conectividad debe ser 4 u 8");
    const bool con_pixeles =
        ksm_bits::ExigirBN(imagen, objeto, metodo, "La imagen no está en blanco y negro");
    const int64_t w = std::max(0, imagen.Ancho()), h = std::max(0, imagen.Alto());
    if (w * h > std::numeric_limits<int32_t>::max())
        throw KSM_Excepcion(objeto, metodo, "La imagen es demasiado grande para etiquetarla");
    ancho_ = static_cast<int>(w);
    alto_ = static_cast<int>(h);
    try {
        inicio_fila_.assign(static_cast<size_t>(h) + 1, 0);
        if (!con_pixeles) return;

        const bool invertir = ksm_bits::Tinta(imagen) == 0;
        const int32_t d = conectividad == 8 ? 1 : 0;  // reach of a run towards the row above
        std::vector<int32_t> padre;
        const int bandas = KSM_Bandas(h, w * h);
        if (bandas == 1) {
            padre.reserve(4096);
            padre.push_back(0);
            // A row holds at most (w + 1) / 2 runs.
            rachas_.reserve(static_cast<size_t>(h) * static_cast<size_t>(std::min<int64_t>(8, (w + 1) / 2)));
            EtiquetarFilas(imagen, 0, h, d, invertir, rachas_, inicio_fila_.data(), padre);
        } else {
            // Each band labels its rows on its own, with labels 1 ... n_b of
            // its own; they become n_0 + ... + n_(b-1) + 1 ..., which keeps
            // labels in the raster order of their first run, and the runs
            // that meet across a band's first row are joined.
            struct Banda {
                int64_t ya = 0;
                std::vector<Racha> rachas;
                std::vector<int64_t> inicio;
                std::vector<int32_t> padre;
            };
            std::vector<Banda> b(static_cast<size_t>(bandas));
            KSM_EnBandas(bandas, h, [&](int i, int64_t ya, int64_t yb) {
                Banda& k = b[static_cast<size_t>(i)];
                k.ya = ya;
                k.inicio.resize(static_cast<size_t>(yb - ya) + 1);
                k.padre.push_back(0);
                k.rachas.reserve(static_cast<size_t>(yb - ya) * static_cast<size_t>(std::min<int64_t>(8, (w + 1) / 2)));
                EtiquetarFilas(imagen, ya, yb, d, invertir, k.rachas, k.inicio.data(), k.padre);
            });
            size_t total_rachas = 0, total_etiquetas = 1;
            for (const Banda& k : b) {
                total_rachas += k.rachas.size();
                total_etiquetas += k.padre.size() - 1;
            }
            rachas_.reserve(total_rachas);
            padre.reserve(total_etiquetas);
            padre.push_back(0);
            for (const Banda& k : b) {
                const int32_t desplazamiento = static_cast<int32_t>(padre.size()) - 1;
                const int64_t primera = static_cast<int64_t>(rachas_.size());
                for (size_t l = 1; l < k.padre.size(); ++l) padre.push_back(k.padre[l] + desplazamiento);
                for (const Racha& r : k.rachas) rachas_.push_back({r.x0, r.x1, r.etiqueta + desplazamiento});
                for (size_t y = 0; y + 1 < k.inicio.size(); ++y)
                    inicio_fila_[static_cast<size_t>(k.ya) + y + 1] = primera + k.inicio[y + 1];
                if (k.ya == 0) continue;
                // The band's first row against the row above it.
                int64_t j = inicio_fila_[static_cast<size_t>(k.ya) - 1];
                const int64_t fin_prev = inicio_fila_[static_cast<size_t>(k.ya)];
                for (int64_t q = fin_prev; q < inicio_fila_[static_cast<size_t>(k.ya) + 1]; ++q) {
                    const Racha& r = rachas_[static_cast<size_t>(q)];
                    while (j < fin_prev && rachas_[static_cast<size_t>(j)].x1 + d < r.x0) ++j;
                    for (int64_t t = j; t < fin_prev && rachas_[static_cast<size_t>(t)].x0 <= r.x1 + d; ++t)
                        Unir(padre.data(), r.etiqueta, rachas_[static_cast<size_t>(t)].etiqueta);
                }
            }
        }

        // Representatives are the smallest label of each set and come first
        // in raster order: number them upwards, the others take their root's.
        std::vector<int32_t> final_(padre.size(), 0);
        int32_t n = 0;
        for (size_t l = 1; l < padre.size(); ++l) {
            if (padre[l] == static_cast<int32_t>(l)) {
                final_[l] = ++n;
            } else {
                padre[l] = padre[padre[l]];
                final_[l] = final_[padre[l]];
            }
        }
        for (Racha& r : rachas_) r.etiqueta = final_[r.etiqueta];
        num_componentes_ = n;
    } catch (const std::bad_alloc&) {
        throw KSM_Excepcion(objeto, metodo, kSinMemoria);
    }
}

void KSM_Etiquetado::EscribirMapa(std::vector<int32_t>& mapa) const {
    const size_t w = static_cast<size_t>(ancho_);
    mapa.resize(w * static_cast<size_t>(alto_));
    KSM_EnBandas(KSM_Bandas(alto_, int64_t{ancho_} * alto_), alto_, [&](int, int64_t ya, int64_t yb) {
        for (int64_t y = ya; y < yb; ++y) EscribirFila(static_cast<int>(y), mapa.data() + static_cast<size_t>(y) * w);
    });
}

void KSM_Etiquetado::EscribirFila(int y, int32_t* p) const {
    int cuantas = 0;
    const Racha* r = RachasFila(y, cuantas);
    int32_t x = 0;
    for (int i = 0; i < cuantas; ++i) {
        std::fill(p + x, p + r[i].x0, 0);
        std::fill(p + r[i].x0, p + r[i].x1 + 1, r[i].etiqueta);
        x = r[i].x1 + 1;
    }
    std::fill(p + x, p + ancho_, 0);
}

std::vector<KSM_Rect> KSM_Etiquetado::Cajas() const {
    struct Caja {
        int32_t x0, y0, x1, y1;
    };
    std::vector<Caja> c(static_cast<size_t>(num_componentes_), Caja{-1, -1, -1, -1});
    for (int y = 0; y < alto_; ++y) {
        int cuantas = 0;
        const Racha* r = RachasFila(y, cuantas);
        for (int i = 0; i < cuantas; ++i) {
            Caja& k = c[static_cast<size_t>(r[i].etiqueta - 1)];
            if (k.y0 < 0) {
                k = Caja{r[i].x0, y, r[i].x1, y};
            } else {
                k.x0 = std::min(k.x0, r[i].x0);
                k.x1 = std::max(k.x1, r[i].x1);
                k.y1 = y;
            }
        }
    }
    std::vector<KSM_Rect> cajas;
    cajas.reserve(c.size());
    for (const Caja& k : c) cajas.emplace_back(k.x0, k.y0, k.x1, k.y1);
    return cajas;
}

std::vector<int64_t> KSM_Etiquetado::Areas() const {
    std::vector<int64_t> a(static_cast<size_t>(num_componentes_), 0);
    for (const Racha& r : rachas_) a[static_cast<size_t>(r.etiqueta - 1)] += r.x1 - r.x0 + 1;
    return a;
}

int Etiquetar(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>& mapa) {
    const KSM_Etiquetado e(imagen, conectividad, kObjeto, "Etiquetar");
    try {
        e.EscribirMapa(mapa);
    } catch (const std::bad_alloc&) {
        throw KSM_Excepcion(kObjeto, "Etiquetar", kSinMemoria);
    }
    return e.NumComponentes();
}

int EtiquetarConCajas(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>& mapa,
                      std::vector<KSM_Rect>& cajas) {
    const KSM_Etiquetado e(imagen, conectividad, kObjeto, "EtiquetarConCajas");
    try {
        e.EscribirMapa(mapa);
        cajas = e.Cajas();
    } catch (const std::bad_alloc&) {
        throw KSM_Excepcion(kObjeto, "EtiquetarConCajas", kSinMemoria);
    }
    return e.NumComponentes();
}
