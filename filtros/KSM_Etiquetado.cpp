// KSM_Etiquetado: connected-component labelling of 1-bit images by runs.
//
// Three passes over row bands: the runs of every row are counted, so that
// the runs and the equivalence table are allocated once at their size and
// each band writes its own part of them; each band labels its rows; the
// bands are joined across their first rows and the labels numbered; each
// band then renumbers its runs and writes its rows of the map.
#include "KSM_Etiquetado.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "KSM_Bandas.h"
#include "KSM_FilaBits.h"
#include "KSM_Memoria.h"

namespace {

const char* const kObjeto = "KSM_Imagen";
const char* const kSinMemoria = "No se ha podido hacer new";

// Fresh memory is first written at a page fault per page, which on some
// machines (virtual ones above all) costs more than the labelling itself:
// work blocks and new maps of kMinimoGrandes bytes or more (a cheque's runs)
// are rounded up to whole huge pages, so that all of them can be (one fault
// per 2 MiB, for clearing at most 2 MiB more than is used).
constexpr size_t kMinimoGrandes = size_t{256} << 10;

// A map vector of n labels; memory the vector already holds is kept. A new
// large one is marked for huge pages before it is filled, with room for
// 2 MiB more so that the huge page of its last labels lies inside it (only
// the first one may be cut by where the allocator puts it).
void PrepararMapa(std::vector<int32_t>& mapa, size_t n) {
    if (mapa.capacity() < n) {
        std::vector<int32_t>().swap(mapa);
        if (n * sizeof(int32_t) >= kMinimoGrandes) {
            mapa.reserve(n + kBloqueGrande / sizeof(int32_t));
            KSM_PedirPaginasGrandes(mapa.data(), mapa.capacity() * sizeof(int32_t));
        }
    }
    mapa.resize(n);
}

// Runs of ink in a word row (bits past the width are 0).
int64_t ContarRachas(const uint64_t* bits, int64_t palabras) {
    int64_t n = 0;
    uint64_t anterior = 0;  // the previous word's last pixel, as a top bit
    for (int64_t k = 0; k < palabras; ++k) {
        const uint64_t v = bits[k];
        n += std::popcount(v & ~((v >> 1) | anterior));
        anterior = v << 63;
    }
    return n;
}

// Root of a label in the equivalence table, halving the path on the way.
// Every entry points at a label no larger than itself.
inline int32_t Raiz(int32_t* padre, int32_t a) {
    while (padre[a] != a) {
        padre[a] = padre[padre[a]];
        a = padre[a];
    }
    return a;
}

// Joins the sets of two labels: the larger root points at the smaller.
inline void Unir(int32_t* padre, int32_t a, int32_t b) {
    a = Raiz(padre, a);
    b = Raiz(padre, b);
    if (a < b) padre[b] = a;
    else if (b < a) padre[a] = b;
}

// Labels rows ya ... yb - 1 of the image on their own (the band's first row
// sees no row above): the runs of row y go to rachas[inicio[y]] on, new
// labels are ultima + 1, ultima + 2, ... with their entries in padre.
// Returns the last label given (ultima when none).
int32_t EtiquetarFilas(const KSM_Imagen& imagen, int64_t ya, int64_t yb, int32_t d, bool invertir,
                       const int64_t* inicio, KSM_Etiquetado::Racha* rachas, int32_t* padre, int32_t ultima) {
    const int64_t w = imagen.Ancho();
    std::vector<uint64_t> fila(static_cast<size_t>((w + 63) / 64));
    for (int64_t y = ya; y < yb; ++y) {
        ksm_bits::LeerBits(imagen.filas[y], imagen.bytes_por_fila, 0, w, invertir, fila.data());
        const int64_t fin_prev = inicio[y];
        int64_t j = y > ya ? inicio[y - 1] : fin_prev;
        int64_t siguiente = inicio[y];
        int64_t x = ksm_bits::SiguienteUno(fila.data(), 0, w);
        while (x < w) {
            const int64_t e = ksm_bits::SiguienteCero(fila.data(), x, w) - 1;
            int32_t etiqueta = 0;
            // Runs of the row above that end before this one's reach are done.
            while (j < fin_prev && rachas[j].x1 + d < x) ++j;
            for (int64_t q = j; q < fin_prev && rachas[q].x0 <= e + d; ++q) {
                const int32_t r = Raiz(padre, rachas[q].etiqueta);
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
                etiqueta = ++ultima;
                padre[etiqueta] = etiqueta;
            }
            rachas[siguiente++] = {static_cast<int32_t>(x), static_cast<int32_t>(e), etiqueta};
            x = ksm_bits::SiguienteUno(fila.data(), e + 1, w);
        }
    }
    return ultima;
}

}  // namespace

void KSM_Etiquetado::Liberar::operator()(void* p) const { std::free(p); }

// Every element used is written before it is read.
template <class T>
KSM_Etiquetado::Bloque<T> KSM_Etiquetado::SinRellenar(size_t n) {
    static_assert(std::is_trivial_v<T>);
    size_t bytes = std::max<size_t>(n, 1) * sizeof(T);
    if (bytes >= kMinimoGrandes) bytes = (bytes + kBloqueGrande - 1) & ~(kBloqueGrande - 1);
    void* p = KSM_ReservarPixeles(bytes, false);
    if (p == nullptr) throw std::bad_alloc();
    return Bloque<T>(static_cast<T*>(p));
}

KSM_Etiquetado::KSM_Etiquetado(const KSM_Imagen& imagen, int conectividad, const char* objeto,
                               const char* metodo)
    : KSM_Etiquetado(imagen, conectividad, nullptr, objeto, metodo) {}

KSM_Etiquetado::KSM_Etiquetado(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>* mapa,
                               const char* objeto, const char* metodo) {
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
        inicio_fila_ = SinRellenar<int64_t>(static_cast<size_t>(h) + 1);
        if (!con_pixeles) {
            std::fill(inicio_fila_.get(), inicio_fila_.get() + h + 1, 0);
            if (mapa != nullptr) EscribirMapa(*mapa);
            return;
        }

        const bool invertir = ksm_bits::Tinta(imagen) == 0;
        const int32_t d = conectividad == 8 ? 1 : 0;  // reach of a run towards the row above
        const int bandas = KSM_Bandas(h, w * h);
        int64_t* inicio = inicio_fila_.get();

        // Runs per row, then where each row's runs start.
        const int64_t palabras = (w + 63) / 64;
        KSM_EnBandas(bandas, h, [&](int, int64_t ya, int64_t yb) {
            std::vector<uint64_t> fila(static_cast<size_t>(palabras));
            for (int64_t y = ya; y < yb; ++y) {
                ksm_bits::LeerBits(imagen.filas[y], imagen.bytes_por_fila, 0, w, invertir, fila.data());
                inicio[y + 1] = ContarRachas(fila.data(), palabras);
            }
        });
        inicio[0] = 0;
        for (int64_t y = 0; y < h; ++y) inicio[y + 1] += inicio[y];
        num_rachas_ = inicio[h];
        rachas_ = SinRellenar<Racha>(static_cast<size_t>(num_rachas_));

        // A band's labels follow the number of runs above it (a band cannot
        // have more labels than runs), so labels keep the raster order of
        // their first run across bands; entries between the bands' labels
        // are left unused. Runs that meet across a band's first row are
        // joined afterwards.
        const Bloque<int32_t> padre = SinRellenar<int32_t>(static_cast<size_t>(num_rachas_) + 1);
        padre[0] = 0;
        std::vector<int32_t> ultima(static_cast<size_t>(bandas), 0);
        std::vector<int64_t> primera_fila(static_cast<size_t>(bandas), -1);  // -1: band not run
        KSM_EnBandas(bandas, h, [&](int b, int64_t ya, int64_t yb) {
            primera_fila[static_cast<size_t>(b)] = ya;
            ultima[static_cast<size_t>(b)] = EtiquetarFilas(imagen, ya, yb, d, invertir, inicio, rachas_.get(),
                                                            padre.get(), static_cast<int32_t>(inicio[ya]));
        });
        for (int b = 1; b < bandas; ++b) {
            const int64_t ya = primera_fila[static_cast<size_t>(b)];
            if (ya <= 0) continue;
            int64_t j = inicio[ya - 1];
            const int64_t fin_prev = inicio[ya];
            for (int64_t q = fin_prev; q < inicio[ya + 1]; ++q) {
                const Racha& r = rachas_[static_cast<size_t>(q)];
                while (j < fin_prev && rachas_[static_cast<size_t>(j)].x1 + d < r.x0) ++j;
                for (int64_t t = j; t < fin_prev && rachas_[static_cast<size_t>(t)].x0 <= r.x1 + d; ++t)
                    Unir(padre.get(), r.etiqueta, rachas_[static_cast<size_t>(t)].etiqueta);
            }
        }

        // Representatives are the smallest label of each set and come first
        // in raster order: number them upwards, the others take their
        // parent's number (a smaller label, numbered before them). The table
        // then holds the final labels.
        int32_t n = 0;
        for (int b = 0; b < bandas; ++b) {
            if (primera_fila[static_cast<size_t>(b)] < 0) continue;
            const int32_t desde = static_cast<int32_t>(inicio[primera_fila[static_cast<size_t>(b)]]) + 1;
            for (int32_t l = desde; l <= ultima[static_cast<size_t>(b)]; ++l)
                padre[l] = padre[l] == l ? ++n : padre[padre[l]];
        }
        num_componentes_ = n;

        if (mapa != nullptr) PrepararMapa(*mapa, static_cast<size_t>(w * h));
        KSM_EnBandas(bandas, h, [&](int, int64_t ya, int64_t yb) {
            for (int64_t y = ya; y < yb; ++y) {
                for (int64_t q = inicio[y]; q < inicio[y + 1]; ++q) rachas_[q].etiqueta = padre[rachas_[q].etiqueta];
                if (mapa != nullptr) EscribirFila(static_cast<int>(y), mapa->data() + y * w);
            }
        });
    } catch (const std::bad_alloc&) {
        throw KSM_Excepcion(objeto, metodo, kSinMemoria);
    }
}

void KSM_Etiquetado::EscribirMapa(std::vector<int32_t>& mapa) const {
    const size_t w = static_cast<size_t>(ancho_);
    PrepararMapa(mapa, w * static_cast<size_t>(alto_));
    KSM_EnBandas(KSM_Bandas(alto_, int64_t{ancho_} * alto_), alto_, [&](int, int64_t ya, int64_t yb) {
        for (int64_t y = ya; y < yb; ++y) EscribirFila(static_cast<int>(y), mapa.data() + static_cast<size_t>(y) * w);
    });
}

void KSM_Etiquetado::EscribirFila(int y, int32_t* p) const {
    int cuantas = 0;
    const Racha* r = RachasFila(y, cuantas);
    if (ancho_ == 0) return;
    // The row cleared in one fill, then its runs written (a call per gap
    // costs more than clearing the ink twice).
    std::memset(p, 0, static_cast<size_t>(ancho_) * sizeof(int32_t));
    for (int i = 0; i < cuantas; ++i) {
        const int32_t e = r[i].etiqueta;
        for (int32_t x = r[i].x0; x <= r[i].x1; ++x) p[x] = e;
    }
}

std::vector<KSM_Rect> KSM_Etiquetado::Cajas() const {
    std::vector<KSM_Rect> cajas;
    Cajas(cajas);
    return cajas;
}

void KSM_Etiquetado::Cajas(std::vector<KSM_Rect>& cajas) const {
    cajas.assign(static_cast<size_t>(num_componentes_), KSM_Rect());
    for (int y = 0; y < alto_; ++y) {
        int cuantas = 0;
        const Racha* r = RachasFila(y, cuantas);
        for (int i = 0; i < cuantas; ++i) {
            KSM_Rect& k = cajas[static_cast<size_t>(r[i].etiqueta - 1)];
            if (k.vacio) {
                k = KSM_Rect(r[i].x0, y, r[i].x1, y);
            } else {
                k.x0 = std::min(k.x0, r[i].x0);
                k.x1 = std::max(k.x1, r[i].x1);
                k.y1 = y;
            }
        }
    }
}

std::vector<int64_t> KSM_Etiquetado::Areas() const {
    std::vector<int64_t> a(static_cast<size_t>(num_componentes_), 0);
    for (int64_t q = 0; q < num_rachas_; ++q) {
        const Racha& r = rachas_[static_cast<size_t>(q)];
        a[static_cast<size_t>(r.etiqueta - 1)] += r.x1 - r.x0 + 1;
    }
    return a;
}

int Etiquetar(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>& mapa) {
    return KSM_Etiquetado(imagen, conectividad, &mapa, kObjeto, "Etiquetar").NumComponentes();
}

int EtiquetarConCajas(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>& mapa,
                      std::vector<KSM_Rect>& cajas) {
    const KSM_Etiquetado e(imagen, conectividad, &mapa, kObjeto, "EtiquetarConCajas");
    try {
        e.Cajas(cajas);
    } catch (const std::bad_alloc&) {
        throw KSM_Excepcion(kObjeto, "EtiquetarConCajas", kSinMemoria);
    }
    return e.NumComponentes();
}
