// Tests of the image-file component KSM_Fichero_COM, created through the
// registry as a host creates it, with image components from libKESMO_Imagen.so,
// an error handler that counts its calls and a user-data client object:
// registration, the open matrix and its messages, the failure codes and
// wrapper forms, containers of several documents written and walked by
// image and by item (checked byte by byte, Group 4 through libtiff, JPEG
// through djpeg, user data in its record layout), TIFF pages with their
// digests checked with libtiff and OpenSSL, JPEG and BMP files.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tiffio.h>

#include <map>
#include <utility>

#include "IKSM_Fichero_COM.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_Contenedor.h"
#include "KSM_Info.h"
#include "KSM_Plataforma.h"
#include "apoyo_fichero.h"
#include "casos_apertura.h"
#include "gestor_prueba.h"
#include "registro_prueba.h"

#ifndef KESMO_FICHERO_SO
#error "KESMO_FICHERO_SO must name libKESMO_Fichero.so"
#endif
#ifndef KESMO_IMAGEN_SO
#error "KESMO_IMAGEN_SO must name libKESMO_Imagen.so"
#endif

using namespace apoyo;

namespace {

// kFallo is the code each component failure is expected to return. kFalloLeerInfo and
// kFalloPorImagen are LeerInfo's own codes: one for failures inside the file class, one for
// reading info while walking by image.
constexpr HRESULT kFallo = KSM_Codigo(0x80020009u);
constexpr HRESULT kFalloLeerInfo = KSM_Codigo(0x80040202u);
constexpr HRESULT kFalloPorImagen = KSM_Codigo(0x80040203u);
// The ProgId is used both to create the component and as the source that published error info must
// carry.
const std::string kProgId = "KESMO_Fichero.KSM_Fichero_COM";

// Builds the full wrapper text: object, method and details, each on its own labelled line.
std::string Mensaje(const std::string& objeto, const std::string& metodo, const std::string& detalles) {
    return "Objeto: " + objeto + "\nMetodo: " + metodo + "\nDetalles: " + detalles;
}

using Pares = std::vector<std::pair<std::string, std::string>>;

// The client object of LeerInfo and GrabarInfo as a host writes it: slot 4
// collects pairs, slot 6 hands out the address of its KSM_Info.
class InfoCliente : public IKSM_InfoCliente {
public:
    // Refuses every interface and clears the output. Counting the calls lets the tests show that
    // the component never asks the client for another interface.
    HRESULT QueryInterface(REFIID, void** objeto) override {
        ++consultas;
        if (objeto != nullptr) *objeto = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release both increase referencias, so any reference traffic, balanced or not,
    // leaves a nonzero count.
    uint32_t AddRef() override { return ++referencias; }
    uint32_t Release() override { return ++referencias; }
    // The comma operator counts the call in otras and then returns S_OK.
    HRESULT Operacion1() override { return ++otras, S_OK; }
    // Each pair arrives as two BSTRs and is stored as UTF-8 in arrival order; LeerInfo's output is
    // read from recibidos.
    HRESULT PonerDato(BSTR clave, BSTR valor) override {
        recibidos.emplace_back(KSM_Utf8DeBstr(clave), KSM_Utf8DeBstr(valor));
        return S_OK;
    }
    HRESULT Operacion3() override { return ++otras, S_OK; }
    // Three outcomes: E_FAIL when fallar is set, 0 when nulo is set, otherwise the address of
    // datos as a long. pedidos counts requests so a test can check that GrabarInfo asks exactly
    // once.
    HRESULT DameInfo(long* info) override {
        ++pedidos;
        if (fallar) return E_FAIL;
        *info = nulo ? 0 : reinterpret_cast<long>(datos);
        return S_OK;
    }
    virtual ~InfoCliente() = default;

    // propia is the default payload. datos can be pointed at another KSM_Info, such as an
    // InfoDelAnfitrion, to test a host's own subclass.
    KSM_Info propia;
    KSM_Info* datos = &propia;
    bool fallar = false, nulo = false;
    Pares recibidos;
    int consultas = 0, referencias = 0, otras = 0, pedidos = 0;
};

// A host's own KSM_Info: its entries come only through its virtual operations.
class InfoDelAnfitrion : public KSM_Info {
public:
    // The pairs are kept in the order given, unsorted, so a test can see the component write them
    // sorted by key.
    explicit InfoDelAnfitrion(Pares p) : pares_(std::move(p)) {}
    long NumeroDatos() const override { return long(pares_.size()); }
    // at() throws for an index past the stored pairs, so a component asking for more entries than
    // NumeroDatos reports makes the test fail.
    void DameDato(long i, std::string& clave, std::string& valor) const override {
        clave = pares_.at(size_t(i)).first;
        valor = pares_.at(size_t(i)).second;
    }

private:
    Pares pares_;
};

// The blocks of a container file, parsed from its bytes.
struct Bloque {
    bool datos;        // user-data block, else image record
    size_t offset;     // of the block
    // Set only for image records; user-data blocks leave it 0.
    uint32_t n = 0;    // record: data length
};

// Walks the file block by block. A user-data block begins with the 14 bytes "DATOS_USUARIO\0" and
// spans 20 bytes plus the 16-bit length at offset 18. An image record begins with "KESMO_CABEZA"
// and spans its 66-byte header plus the 32-bit data length at offset 32. Example: a record at
// offset 1000 with length 500 puts the next block at 1566.
std::vector<Bloque> Bloques(const std::vector<uint8_t>& d) {
    std::vector<Bloque> r;
    size_t p = 0;
    while (p < d.size()) {
        if (d.size() - p >= 22 && std::string(d.begin() + long(p), d.begin() + long(p) + 14) ==
                                      std::string("DATOS_USUARIO\0", 14)) {
            r.push_back({true, p});
            p += 20 + size_t(L16(d, p + 18));
        } else if (d.size() - p >= 66 &&
                   std::string(d.begin() + long(p), d.begin() + long(p) + 12) == "KESMO_CABEZA") {
            r.push_back({false, p, L32(d, p + 32)});
            p += 66 + L32(d, p + 32);
        } else {
            // Bytes matching neither header end the walk as a failure, so stray bytes between
            // blocks are caught.
            ADD_FAILURE() << "no block at " << p;
            break;
        }
    }
    // The last block must end exactly at the end of the file; a truncated final block fails here.
    EXPECT_EQ(p, d.size());
    return r;
}

// The pairs of one user-data record in its published layout: "KD", count,
// bytes used, then key-length, key, value-length, value.
Pares ParesDelRegistro(const std::vector<uint8_t>& d, size_t p) {
    Pares r;
    // Two zero bytes instead of "KD" mark a record with no pairs.
    if (d[p] == 0 && d[p + 1] == 0) return r;  // empty record
    EXPECT_EQ(d[p], 'K');
    EXPECT_EQ(d[p + 1], 'D');
    // The pair count is the 16-bit value after "KD". The pairs start at offset 6, past the two
    // bytes of the bytes-used field.
    const int n = L16(d, p + 2);
    size_t q = p + 6;
    for (int i = 0; i < n; ++i) {
        // Each length is a single byte. For example, key "a" with value "1" takes 1+1+1+1 = 4
        // bytes.
        const size_t k = d[q];
        std::string clave(d.begin() + long(q + 1), d.begin() + long(q + 1 + k));
        q += 1 + k;
        const size_t v = d[q];
        std::string valor(d.begin() + long(q + 1), d.begin() + long(q + 1 + v));
        q += 1 + v;
        r.emplace_back(clave, valor);
    }
    return r;
}

// Group 4 data decoded by libtiff: a one-strip TIFF is made around it.
std::vector<uint8_t> G4SegunLibtiff(const uint8_t* datos, size_t n, int ancho, int alto, const fs::path& tmp) {
    // The bytes under test become the only strip of a bilevel, min-is-white, MSB-first TIFF, so
    // libtiff's own decoder produces the reference bits.
    TIFF* t = TIFFOpen(tmp.c_str(), "w");
    EXPECT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, ancho);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, alto);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, alto);
    // The strip is written raw, so libtiff stores the given data unchanged and the decoding below
    // is of exactly those bytes.
    TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(datos), tmsize_t(n));
    TIFFClose(t);
    t = TIFFOpen(tmp.c_str(), "r");
    EXPECT_NE(t, nullptr);
    // A scanline may be longer than ancho bits. Only the first ancho bits of each row are kept,
    // one 0 or 1 value per pixel.
    std::vector<uint8_t> fila(size_t(TIFFScanlineSize(t))), bits;
    for (int y = 0; y < alto; ++y) {
        EXPECT_EQ(TIFFReadScanline(t, fila.data(), uint32_t(y)), 1);
        // Example: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
        for (int x = 0; x < ancho; ++x) bits.push_back((fila[size_t(x / 8)] >> (7 - x % 8)) & 1);
    }
    TIFFClose(t);
    return bits;
}

std::string Md5(const uint8_t* d, size_t n) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    // largo receives the digest length (16 for MD5). The digest is returned as raw bytes, not hex.
    EVP_Digest(d, n, md, &largo, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(md), largo);
}

// The page digest as the pages carry it: marker, MD5 up to its first zero byte.
std::string TextoFirma(char marca, const std::string& md5) {
    // The digest is cut at its first zero byte. If it has none, find gives npos and substr keeps
    // the whole digest.
    return std::string(1, marca) + md5.substr(0, md5.find('\0'));
}

class ComponenteFichero : public RegistroPropio {
protected:
    // Each test starts with both libraries registered, a component created by its ProgId, and the
    // counting handler installed. Error info is cleared so that a stale entry cannot satisfy a
    // later Fallo check.
    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_Inicializar(), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FICHERO_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        ASSERT_EQ(KSM_CrearInstanciaProgId(kProgId, IID_IKSM_Fichero_COM, reinterpret_cast<void**>(&fic_)), S_OK);
        ASSERT_NE(fic_, nullptr);
        ASSERT_EQ(fic_->put_GestorError(&gestor_), S_OK);
        KSM_BorrarInfoError();
    }
    void TearDown() override {
        // Each image component made by Imagen must reach zero references here, which shows the
        // file component kept none on them.
        for (IKSM_Imagen_COM* c : imagenes_) EXPECT_EQ(c->Release(), 0u);
        if (fic_ != nullptr) {
            EXPECT_EQ(fic_->Release(), 0u);
        }
        KSM_Desinicializar();
        EXPECT_EQ(KSM_BibliotecasCargadas(), 0);  // every object went away
        // The component never counted references on the handler.
        EXPECT_EQ(gestor_.referencias, 0);
        EXPECT_EQ(gestor_.consultas, 0);
        RegistroPropio::TearDown();
    }

    // A new image component, holding img when given.
    IKSM_Imagen_COM* Imagen(std::unique_ptr<KSM_Imagen> img = nullptr) {
        // Every component created is recorded so that TearDown releases it. The image is passed as
        // a long through release(), so this code no longer deletes it.
        IKSM_Imagen_COM* c = nullptr;
        EXPECT_EQ(KSM_CrearInstanciaProgId("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM,
                                           reinterpret_cast<void**>(&c)),
                  S_OK);
        imagenes_.push_back(c);
        if (img) {
            EXPECT_EQ(c->put_Imagen(reinterpret_cast<long>(img.release())), S_OK);
        }
        return c;
    }
    // get_Imagen returns the held image's address as a long, converted back here for comparisons.
    static const KSM_Imagen* Contenida(IKSM_Imagen_COM* c) {
        long h = 0;
        EXPECT_EQ(c->get_Imagen(&h), S_OK);
        return reinterpret_cast<const KSM_Imagen*>(h);
    }

    HRESULT Abrir(const std::string& ruta, TipoApertura modo, TipoFormato formato) {
        // The path travels as a BSTR whose wrapper lives until the call returns.
        KSM_Bstr nombre(ruta);
        return fic_->Abrir(nombre.get(), modo, formato);
    }
    std::string Nombre() {
        KSM_Bstr b;
        EXPECT_EQ(fic_->get_NombreFichero(b.Recibir()), S_OK);
        return b.Utf8();
    }
    int Tipo() {
        // Outputs start at values the getters would not return (-1, -7), so a getter that reports
        // success without writing is caught.
        TipoFormato t = TipoFormato(-1);
        EXPECT_EQ(fic_->ObtenerTipo(&t), S_OK);
        return t;
    }
    int Compresion() {
        TipoModoCompresion c = TipoModoCompresion(-1);
        EXPECT_EQ(fic_->ObtenerCompresion(&c), S_OK);
        return c;
    }
    long UltimoOffset() {
        long o = -7;
        EXPECT_EQ(fic_->get_UltimoOffsetGrabado(&o), S_OK);
        return o;
    }
    long NumeroImagenes(long offset) {
        long n = -7;
        EXPECT_EQ(fic_->NumeroImagenesDocumento(offset, &n), S_OK);
        return n;
    }
    long Offset(long numero) {
        long o = -7;
        EXPECT_EQ(fic_->DameOffset(numero, &o), S_OK);
        return o;
    }
    // Together the two flags decide how later position arguments are read. The combinations used
    // below are: offsets walked by image, image numbers, document numbers, and offsets walked by
    // document.
    void Modos(bool calcula, bool por_item) {
        ASSERT_EQ(fic_->put_CalculaOffset(calcula ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        ASSERT_EQ(fic_->put_RecorrerPorItem(por_item ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    }
    // A fresh client for each read. The sum checks that the component only called PonerDato, with
    // no reference counting, QueryInterface, other operations or DameInfo.
    Pares Info(long offset) {
        InfoCliente cliente;
        EXPECT_EQ(fic_->LeerInfo(offset, &cliente), S_OK);
        EXPECT_EQ(cliente.referencias + cliente.consultas + cliente.otras + cliente.pedidos, 0);
        return cliente.recibidos;
    }

    // Checks a failure: its code, the handler's calls (the last one with this
    // message, or none) and the published error information.
    void Fallo(HRESULT hr, HRESULT codigo, const std::string& mensaje, bool avisa = true) {
        // With avisa false, the failure must leave the handler's call count unchanged and be seen
        // only in the returned code and the error info.
        EXPECT_EQ(hr, codigo);
        EXPECT_EQ(gestor_.llamadas, llamadas_ + (avisa ? 1 : 0));
        if (avisa) {
            EXPECT_EQ(gestor_.componente, "KSM_Fichero_COM");
            EXPECT_EQ(gestor_.mensaje, mensaje);
        }
        // Syncing the count means the next check only sees calls made after this one.
        llamadas_ = gestor_.llamadas;
        KSM_InfoError info;
        // Every failure, whether or not it reached the handler, must publish error info with the
        // message, the ProgId as source and the component's interface.
        EXPECT_EQ(KSM_ObtenerInfoError(info), S_OK);
        EXPECT_EQ(info.descripcion, mensaje);
        EXPECT_EQ(info.fuente, kProgId);
        EXPECT_EQ(info.iid, IID_IKSM_Fichero_COM);
    }
    // Checks success and that nothing was reported.
    void Bien(HRESULT hr) {
        EXPECT_EQ(hr, S_OK);
        // Any handler call since the last check fails here, and the handler's last message is
        // printed to show what was reported.
        EXPECT_EQ(gestor_.llamadas, llamadas_) << gestor_.mensaje;
        llamadas_ = gestor_.llamadas;
    }

    IKSM_Fichero_COM* fic_ = nullptr;
    GestorContador gestor_;
    // The handler calls already accounted for by earlier Fallo or Bien checks.
    int llamadas_ = 0;
    std::vector<IKSM_Imagen_COM*> imagenes_;
};

}  // namespace

// ------------------------------------------------------------ registration

TEST_F(ComponenteFichero, Registro) {
    KSM_Registro r;
    // The registry is read back from its file. The class found by ProgId must point at the file
    // library and at a type library carrying its help text.
    ASSERT_EQ(KSM_Registro::Leer(KSM_Registro::Ruta(), r), S_OK);
    const KSM_EntradaClase* clase = r.BuscarProgId(kProgId);
    ASSERT_NE(clase, nullptr);
    EXPECT_EQ(clase->clsid, CLSID_KSM_Fichero_COM);
    EXPECT_EQ(clase->descripcion, "KSM_Fichero_COM Object");
    EXPECT_EQ(clase->modelo_hilos, "Apartment");
    EXPECT_EQ(fs::canonical(clase->biblioteca), fs::canonical(KESMO_FICHERO_SO));
    ASSERT_EQ(r.typelibs.count(clase->typelib), 1u);
    EXPECT_EQ(r.typelibs.at(clase->typelib).ayuda, "KESMO_Fichero Librería");

    ISupportErrorInfo* soporte = nullptr;
    ASSERT_EQ(fic_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&soporte)), S_OK);
    // Error-info support is claimed only for the component's own interface; another interface gets
    // S_FALSE.
    EXPECT_EQ(soporte->InterfaceSupportsErrorInfo(IID_IKSM_Fichero_COM), S_OK);
    EXPECT_EQ(soporte->InterfaceSupportsErrorInfo(IID_IKSM_Imagen_COM), S_FALSE);
    soporte->Release();
    // Starts nonzero so the test can see a refused QueryInterface clear its output.
    void* otro = reinterpret_cast<void*>(1);
    EXPECT_EQ(fic_->QueryInterface(IID_IKSM_Imagen_COM, &otro), E_NOINTERFACE);
    EXPECT_EQ(otro, nullptr);
}

// Before any Abrir: empty name, f_null type, offset 0, no compression and both walking flags off.
TEST_F(ComponenteFichero, EstadoInicialYPropiedades) {
    EXPECT_EQ(Nombre(), "");
    EXPECT_EQ(Tipo(), f_null);
    EXPECT_EQ(UltimoOffset(), 0);
    EXPECT_EQ(Compresion(), 0);
    VARIANT_BOOL b = 7;
    EXPECT_EQ(fic_->get_CalculaOffset(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(fic_->get_RecorrerPorItem(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    // A written boolean is true when nonzero; reads give -1.
    EXPECT_EQ(fic_->put_CalculaOffset(5), S_OK);
    EXPECT_EQ(fic_->put_RecorrerPorItem(1), S_OK);
    EXPECT_EQ(fic_->get_CalculaOffset(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);
    EXPECT_EQ(fic_->get_RecorrerPorItem(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);
    // Plain reads never fail but refuse a null output.
    EXPECT_EQ(fic_->get_NombreFichero(nullptr), E_POINTER);
    EXPECT_EQ(fic_->ObtenerTipo(nullptr), E_POINTER);
    EXPECT_EQ(fic_->get_UltimoOffsetGrabado(nullptr), E_POINTER);
    // Neither these reads nor the null-pointer refusals reached the handler.
    EXPECT_EQ(gestor_.llamadas, 0);
}

// --------------------------------------------------------- failure codes

TEST_F(ComponenteFichero, SinFicheroAbierto) {
    const std::string kSin = "No hay abierto ningún fichero";
    auto img = Imagen(Bitonal(20, 20));
    long h = 99;
    // Nothing to do, success.
    Bien(fic_->GrabarImagen(reinterpret_cast<long>(Contenida(img)), mc_no_comp, 0));
    // With no file open, this call succeeds and reports one image.
    long n = 0;
    Bien(fic_->NumeroImagenesDocumento(0, &n));
    EXPECT_EQ(n, 1);
    // The component's own report.
    Fallo(fic_->CargarImagen(0, &h), kFallo, kSin);
    // The failed CargarImagen left h at its starting value.
    EXPECT_EQ(h, 99);
    Fallo(fic_->LeerImagen(0, img, 0), kFallo, kSin);
    // GuardarImagen and AnadirVista both report under the method name GuardarImagen() in the full
    // wrapper form, while CargarImagen and LeerImagen report the bare text.
    Fallo(fic_->GuardarImagen(img, mc_no_comp, 90), kFallo, Mensaje("KSM_Fichero_COM", "GuardarImagen()", kSin));
    Fallo(fic_->AnadirVista(img, mc_no_comp, 90), kFallo, Mensaje("KSM_Fichero_COM", "GuardarImagen()", kSin));
    // The file class's.
    Fallo(fic_->DameOffset(0, &h), kFallo,
          Mensaje("KSM_Fichero", "DameOffset()", "Tipo de imagen desconocido o fichero no abierto"));
    // This message names neither TIFF nor container files, since with nothing open the file class
    // knows no type.
    Fallo(fic_->OffsetSiguienteImagen(0, &h), kFallo,
          Mensaje("KSM_Fichero", "OffsetSiguienteImagen()", "Tipo de fichero no es tiff ni img."));
    // Closing with nothing open is no failure.
    Bien(fic_->Cerrar());
    // The image component was left as it was.
    EXPECT_NE(Contenida(img), nullptr);
}

TEST_F(ComponenteFichero, InfoRecorriendoPorImagen) {
    InfoCliente cliente;
    // LeerInfo: its own code, no handler call.
    Fallo(fic_->LeerInfo(0, &cliente), kFalloPorImagen, "No se puede leer un info si se esta recorriendo por imagen",
          false);
    // GrabarInfo does call the handler, unlike LeerInfo above, and reports with kFallo.
    Fallo(fic_->GrabarInfo(0, &cliente), kFallo, "no se puede grabar un info si se esta recorriendo por imagen");
    // Neither refused call asked the client for data or gave it any.
    EXPECT_EQ(cliente.pedidos, 0);
    EXPECT_TRUE(cliente.recibidos.empty());
    // Other failures of LeerInfo go through the full wrapper with 0x80040202.
    Modos(false, true);
    // 22 plus the user-data size is where a container's first front lies. With no file open, the
    // file class fails its seek there.
    Fallo(fic_->LeerInfo(22 + KSM_Contenedor::TamanoDatosUsuario(), &cliente), kFalloLeerInfo,
          Mensaje("KSM_Fichero", "CargarDatosIMG", "Error en fseek"));
    // A null client is refused with the component's own message.
    Fallo(fic_->GrabarInfo(22 + KSM_Contenedor::TamanoDatosUsuario(), nullptr), kFallo,
          "KSM_Fichero_COM: no se ha indicado el objeto del info");
}

// After a null handler is installed, failures stop reaching it: the count stays at 1, but error
// info is still published.
TEST_F(ComponenteFichero, GestorNuloDejaDeAvisar) {
    long h = 0;
    Fallo(fic_->CargarImagen(0, &h), kFallo, "No hay abierto ningún fichero");
    ASSERT_EQ(fic_->put_GestorError(nullptr), S_OK);
    EXPECT_EQ(fic_->CargarImagen(0, &h), kFallo);
    EXPECT_EQ(gestor_.llamadas, 1);
    KSM_InfoError info;
    EXPECT_EQ(KSM_ObtenerInfoError(info), S_OK);
    EXPECT_EQ(info.descripcion, "No hay abierto ningún fichero");
}

// ------------------------------------------------------------------ opening

TEST_F(ComponenteFichero, MatrizDeApertura) {
    // Each case writes its content to a fresh folder, opens it with its mode and format, then
    // checks either the detected type or the file-class method's failure message.
    for (const CasoApertura& c : kCasosApertura) {
        SCOPED_TRACE(c.caso);
        Carpeta dir;
        const fs::path ruta = dir / c.nombre;
        Preparar(c.contenido, ruta);
        const HRESULT hr = Abrir(ruta.string(), TipoApertura(c.modo), TipoFormato(c.formato));
        // The name is kept whatever happened.
        EXPECT_EQ(Nombre(), ruta.string());
        // A tipo of 0 marks a case expected to fail.
        if (c.tipo != 0) {
            Bien(hr);
            EXPECT_EQ(Tipo(), c.tipo);
        } else {
            Fallo(hr, kFallo, Mensaje("KSM_Fichero", c.metodo, c.mensaje));
            EXPECT_EQ(Tipo(), f_null);
            // Later calls behave as if a file were open and fail in the file class.
            long h = 0;
            // The failed open leaves the component acting as if a file were open, so the file
            // class, not the component, reports here.
            Fallo(fic_->CargarImagen(0, &h), kFallo,
                  Mensaje("KSM_Fichero", "LeerImagen", "Formato de imagen desconocido"));
        }
        // Cerrar succeeds either way and resets both name and type.
        Bien(fic_->Cerrar());
        EXPECT_EQ(Nombre(), "");
        EXPECT_EQ(Tipo(), f_null);
    }
}

// ------------------------------------------------------------- containers

namespace {

struct Documento {
    std::unique_ptr<KSM_Imagen> frente;
    TipoModoCompresion c_frente;
    // When reverso is null, c_reverso is not used.
    std::unique_ptr<KSM_Imagen> reverso;  // none when null
    TipoModoCompresion c_reverso;
    Pares info;  // in key order
};

}  // namespace

class ContenedorDeDocumentos : public ComponenteFichero {
protected:
    void SetUp() override {
        ComponenteFichero::SetUp();
        ruta_ = (dir_ / "lote.img").string();
        // Real scans: a Group 4 TIFF page and a grey JPEG, loaded by the component.
        formulario_ = Cargar(Datos("scans/form1.tif").string());
        // The form page must load as 1-bit and match ImageMagick's reading exactly before it is
        // used as a reference.
        ASSERT_EQ(formulario_->BitsPorPixel(), 1);
        EXPECT_EQ(DiferenciaMaxima(Pixeles(*formulario_), SegunImageMagick(Datos("scans/form1.tif").string(), false)),
                  0);
        auto escaneo = Cargar(Datos("scans/w91frag.jpg").string());
        ASSERT_EQ(escaneo->BitsPorPixel(), 8);

        // The four documents are: a Group 4 front with a JPEG back and three pairs including
        // non-ASCII text; an uncompressed front alone with no info; two Group 4 views at 300 dpi;
        // and a colour JPEG front with an uncompressed back.
        docs_.push_back({Copia(*formulario_), mc_ccitt4, std::move(escaneo), mc_jpeg,
                         {{"CMC7", "<12345678< 0123456789012>"}, {"clave_ñ", "válor"}, {"importe", "123,45"}}});
        docs_.push_back({Bitonal(100, 10), mc_no_comp, nullptr, mc_no_comp, {}});
        docs_.push_back({Bitonal(333, 50, 300), mc_ccitt4, Bitonal(333, 50, 300, 5), mc_ccitt4, {{"a", "1"}}});
        docs_.push_back({Color(50, 40), mc_jpeg, Bitonal(64, 20), mc_no_comp, {{"z", "último"}}});
    }

    void TearDown() override {
        // Images made by the component's library go before it is unloaded.
        docs_.clear();
        formulario_.reset();
        ComponenteFichero::TearDown();
    }

    static std::unique_ptr<KSM_Imagen> Copia(const KSM_Imagen& img) {
        // The library's depth-aware copy gives each write its own image, while docs_ keeps the
        // originals for comparison.
        return std::unique_ptr<KSM_Imagen>(KSM_CopiarSegunProfundidad(img));
    }

    // The image of a file, read by the component (the caller owns it).
    std::unique_ptr<KSM_Imagen> Cargar(const std::string& ruta) {
        // f_null leaves format detection to the component. The loaded image's address comes back
        // as a long, and ownership is taken by the returned pointer.
        EXPECT_EQ(Abrir(ruta, a_leer, f_null), S_OK);
        long h = 0;
        EXPECT_EQ(fic_->CargarImagen(0, &h), S_OK);
        EXPECT_EQ(fic_->Cerrar(), S_OK);
        return std::unique_ptr<KSM_Imagen>(reinterpret_cast<KSM_Imagen*>(h));
    }

    // Writes every document as a host does; keeps the offsets written.
    void Escribir(TipoApertura modo) {
        // Each front's offset comes from UltimoOffset after GuardarImagen and is also the key
        // passed to GrabarInfo. registros_ lists every record, fronts and backs, in file order.
        ASSERT_EQ(Abrir(ruta_, modo, f_vorn), S_OK);
        Modos(false, true);
        for (const Documento& d : docs_) {
            Bien(fic_->GuardarImagen(Imagen(Copia(*d.frente)), d.c_frente, 90));
            const long frente = UltimoOffset();
            frentes_.push_back(frente);
            registros_.push_back(frente);
            EXPECT_EQ(NumeroImagenes(frente), 1);
            if (d.reverso) {
                Bien(fic_->AnadirVista(Imagen(Copia(*d.reverso)), d.c_reverso, 90));
                registros_.push_back(UltimoOffset());
                // Once AnadirVista adds the back, the count read at the front's offset rises from
                // 1 to 2.
                EXPECT_EQ(NumeroImagenes(frente), 2);
            }
            if (!d.info.empty()) {
                InfoCliente cliente;
                // The pairs go into the client's own KSM_Info, which GrabarInfo must fetch once
                // through DameInfo.
                for (const auto& [k, v] : d.info) cliente.propia.PonDato(k, v);
                Bien(fic_->GrabarInfo(frente, &cliente));
                EXPECT_EQ(cliente.pedidos, 1);
                EXPECT_EQ(cliente.referencias + cliente.consultas + cliente.otras, 0);
            }
        }
        Bien(fic_->Cerrar());
    }

    Carpeta dir_;
    std::string ruta_;
    std::unique_ptr<KSM_Imagen> formulario_;
    std::vector<Documento> docs_;
    // frentes_ holds each document's front offset; registros_ holds every image record's offset in
    // write order.
    std::vector<long> frentes_, registros_;
};

TEST_F(ContenedorDeDocumentos, LosBytesSonLosDelFormato) {
    Escribir(a_escribir);
    const int32_t s = KSM_Contenedor::TamanoDatosUsuario();
    // The first document's user-data block is 20 bytes plus a length of s + 2, so it ends at 22 +
    // s, where the first front begins.
    EXPECT_EQ(frentes_[0], 22 + s);
    const auto d = LeerBytes(ruta_);
    const auto bloques = Bloques(d);
    // Documents: user data, front, back when there is one.
    std::vector<bool> esperado;
    for (const Documento& doc : docs_) {
        esperado.insert(esperado.end(), {true, false});
        if (doc.reverso) esperado.push_back(false);
    }
    ASSERT_EQ(bloques.size(), esperado.size());
    std::vector<long> registros;
    size_t r = 0;
    for (size_t i = 0; i < bloques.size(); ++i) {
        ASSERT_EQ(bloques[i].datos, esperado[i]) << i;
        if (bloques[i].datos) {
            // Every user-data block records s + 2 as its length, even when the document has no
            // info.
            EXPECT_EQ(L16(d, bloques[i].offset + 18), s + 2);
            continue;
        }
        registros.push_back(long(bloques[i].offset));
        ++r;
    }
    // The record offsets found by parsing must equal those the component reported while writing.
    EXPECT_EQ(registros, registros_);

    size_t k = 0;
    for (const Documento& doc : docs_) {
        for (int vista = 0; vista < (doc.reverso ? 2 : 1); ++vista, ++k) {
            SCOPED_TRACE(k);
            const KSM_Imagen& img = vista == 0 ? *doc.frente : *doc.reverso;
            const int c = vista == 0 ? doc.c_frente : doc.c_reverso;
            const size_t h = size_t(registros_[k]);
            // The header holds the data length at 32, height at 46, DPI at 56, a compression code
            // at 58 (the values Compresion() reports on reading) and 1 at 65. The width at 44 is
            // in pixels, except for Group 4, where it is bytes per row times 8.
            const uint32_t n = L32(d, h + 32);
            const uint8_t* datos = d.data() + h + 66;
            EXPECT_EQ(L16(d, h + 46), img.Alto());
            EXPECT_EQ(L16(d, h + 56), img.DPI());
            EXPECT_EQ(d[h + 65], 1);
            if (c == mc_ccitt4) {
                EXPECT_EQ(d[h + 58], 1);
                EXPECT_EQ(L16(d, h + 44), img.bytes_por_fila * 8);
                // Group 4 data is decoded by libtiff at the padded width and compared with every
                // bit of every row, padding included.
                const auto bits = G4SegunLibtiff(datos, n, img.bytes_por_fila * 8, img.Alto(), dir_ / "g4.tif");
                std::vector<uint8_t> primeras;
                for (int y = 0; y < img.Alto(); ++y)
                    for (int x = 0; x < img.bytes_por_fila * 8; ++x)
                        primeras.push_back((img.filas[y][x / 8] >> (7 - x % 8)) & 1);
                EXPECT_EQ(bits, primeras);
            } else if (c == mc_jpeg) {
                EXPECT_EQ(d[h + 58], 7);
                EXPECT_EQ(d[h + 60], 8);
                EXPECT_EQ(L16(d, h + 44), img.Ancho());
                // A JPEG record must start with the SOI marker FF D8 and end with the EOI marker
                // FF D9.
                ASSERT_EQ(datos[0], 0xFF);
                EXPECT_EQ(datos[1], 0xD8);
                EXPECT_EQ(datos[n - 2], 0xFF);
                EXPECT_EQ(datos[n - 1], 0xD9);
                EscribirBytes(dir_ / "r.jpg", std::vector<uint8_t>(datos, datos + n));
                Pnm djpeg;
                // The record is copied into its own file and decoded by djpeg. Lossy coding allows
                // pixels to differ by up to 40.
                ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(dir_ / "r.jpg")), djpeg));
                if (img.BitsPorPixel() == 8) {
                    EXPECT_LE(DiferenciaMaxima(djpeg, Pixeles(img)), 40);
                } else {
                    // Colour records are standard RGB: djpeg sees the picture.
                    EXPECT_EQ(djpeg.canales, 3);
                    EXPECT_LE(DiferenciaMaxima(djpeg, Pixeles(img)), 40);
                }
            } else {
                // Uncompressed data is the pixel block as held, rows times bytes per row, compared
                // byte for byte.
                EXPECT_EQ(d[h + 58], 0);
                EXPECT_EQ(L16(d, h + 44), img.Ancho());
                ASSERT_EQ(n, uint32_t(img.Alto() * img.bytes_por_fila));
                EXPECT_TRUE(std::equal(datos, datos + n, img.datos));
            }
        }
    }
    // User data: the pairs in the dictionary's record, in key order.
    for (size_t i = 0; i < docs_.size(); ++i) {
        SCOPED_TRACE(i);
        // Each dictionary record sits s bytes before its front; a document with no info must parse
        // as no pairs.
        EXPECT_EQ(ParesDelRegistro(d, size_t(frentes_[i] - s)), docs_[i].info);
    }
}

TEST_F(ContenedorDeDocumentos, SeRecorrePorImagenYPorItem) {
    Escribir(a_anadir);  // a missing file opened for appending
    ASSERT_EQ(Abrir(ruta_, a_leer, f_null), S_OK);
    EXPECT_EQ(Tipo(), f_vorn);
    std::vector<const KSM_Imagen*> vistas;
    for (const Documento& d : docs_) {
        vistas.push_back(d.frente.get());
        if (d.reverso) vistas.push_back(d.reverso.get());
    }
    // Equality depends on depth: 1-bit images must match bit for bit over the written width,
    // 24-bit only in depth and width, others within 40 per pixel.
    auto igual = [](const KSM_Imagen& leida, const KSM_Imagen& escrita) {
        if (escrita.BitsPorPixel() == 1) return Bits(leida, escrita.Ancho()) == Bits(escrita, escrita.Ancho());
        if (escrita.BitsPorPixel() == 24) return leida.BitsPorPixel() == 24 && leida.Ancho() == escrita.Ancho();
        return DiferenciaMaxima(Pixeles(leida), Pixeles(escrita)) <= 40;
    };
    auto destino = Imagen();

    // By image, with offsets.
    Modos(false, false);
    // By image index, DameOffset gives each record's offset and -1 one past the last.
    for (size_t i = 0; i < registros_.size(); ++i) EXPECT_EQ(Offset(long(i)), registros_[i]) << i;
    EXPECT_EQ(Offset(long(registros_.size())), -1);
    // OffsetSiguienteImagen chains from each record to the next, giving -1 after the last.
    long o = registros_[0];
    for (size_t i = 1; i <= registros_.size(); ++i) {
        long siguiente = 0;
        Bien(fic_->OffsetSiguienteImagen(o, &siguiente));
        EXPECT_EQ(siguiente, i < registros_.size() ? registros_[i] : -1);
        o = siguiente;
    }
    for (size_t i = 0; i < registros_.size(); ++i) {
        Bien(fic_->LeerImagen(registros_[i], destino, 0));
        EXPECT_TRUE(igual(*Contenida(destino), *vistas[i])) << i;
    }
    // The view of the document holding an offset.
    Bien(fic_->LeerImagen(frentes_[0], destino, 1));
    // Compresion() reports the code of the record just read: 7 for the first document's JPEG back,
    // 1 for the third's Group 4 back.
    EXPECT_EQ(Compresion(), 7);
    EXPECT_TRUE(igual(*Contenida(destino), *docs_[0].reverso));
    // The third argument 1 asks for the second view of the document that holds the given offset.
    Bien(fic_->LeerImagen(frentes_[2], destino, 1));
    EXPECT_EQ(Compresion(), 1);
    EXPECT_TRUE(igual(*Contenida(destino), *docs_[2].reverso));
    const KSM_Imagen* antes = Contenida(destino);
    // The second document has no back, so view 1 fails before the destination is touched.
    Fallo(fic_->LeerImagen(frentes_[1], destino, 1), kFallo,
          Mensaje("KSM_Fichero", "DameOffsetItem", "no existe la imagen para el item indicado"));
    EXPECT_EQ(Contenida(destino), antes);  // untouched
    // An offset one byte past a record's start fails the record check instead of being read.
    Fallo(fic_->LeerImagen(frentes_[0] + 1, destino, 0), kFallo,
          Mensaje("KSM_Fichero", "LeerFicheroIMG", "Error en offset de la imagen"));
    for (size_t i = 0; i < docs_.size(); ++i) EXPECT_EQ(NumeroImagenes(frentes_[i]), docs_[i].reverso ? 2 : 1);

    // By image number.
    Modos(true, false);
    for (size_t i = 0; i < registros_.size(); ++i) {
        Bien(fic_->LeerImagen(long(i), destino, 0));
        EXPECT_TRUE(igual(*Contenida(destino), *vistas[i])) << i;
        long h = 0;
        Bien(fic_->CargarImagen(long(i), &h));
        std::unique_ptr<KSM_Imagen> cargada(reinterpret_cast<KSM_Imagen*>(h));
        EXPECT_TRUE(igual(*cargada, *vistas[i])) << i;
    }
    // Image 0 is the first front and is followed by its back. Image 1 is that back, and the next
    // block is user data, so only one image is counted.
    EXPECT_EQ(NumeroImagenes(0), 2);
    EXPECT_EQ(NumeroImagenes(1), 1);  // image 1 is a back: user data follow it
    long h = 0;
    // An image number equal to the image count runs past the last record and fails the seek.
    Fallo(fic_->CargarImagen(long(registros_.size()), &h), kFallo,
          Mensaje("KSM_Fichero", "LeerFicheroIMG", "No se puede hacer fseek"));

    // By document number.
    Modos(true, true);
    // In this mode, offsets, image counts, info and reads all take document numbers.
    for (size_t d = 0; d < docs_.size(); ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Offset(long(d)), frentes_[d]);
        EXPECT_EQ(NumeroImagenes(long(d)), docs_[d].reverso ? 2 : 1);
        EXPECT_EQ(Info(long(d)), docs_[d].info);
        Bien(fic_->LeerImagen(long(d), destino, 0));
        EXPECT_TRUE(igual(*Contenida(destino), *docs_[d].frente));
    }
    // Document 3's back is uncompressed, hence code 0.
    Bien(fic_->LeerImagen(3, destino, 1));  // the back of the fourth document
    EXPECT_EQ(Compresion(), 0);
    EXPECT_TRUE(igual(*Contenida(destino), *docs_[3].reverso));
    Fallo(fic_->LeerImagen(1, destino, 1), kFallo,
          Mensaje("KSM_Fichero", "DameOffsetItem", "no existe la imagen para el item indicado"));
    // There are only four documents, so number 4 has no item.
    Fallo(fic_->DameOffset(4, &h), kFallo,
          Mensaje("KSM_Fichero", "DameOffsetItem", "no existe la imagen para el item indicado"));
    // CargarImagen counts images even here.
    Bien(fic_->CargarImagen(1, &h));
    std::unique_ptr<KSM_Imagen> reverso(reinterpret_cast<KSM_Imagen*>(h));
    // Image 1 counted by images is the first document's JPEG back, hence code 7.
    EXPECT_EQ(Compresion(), 7);
    EXPECT_TRUE(igual(*reverso, *docs_[0].reverso));

    // Offsets with documents: user data by the front's offset.
    Modos(false, true);
    EXPECT_EQ(Offset(2), frentes_[2]);
    for (size_t d = 0; d < docs_.size(); ++d) EXPECT_EQ(Info(frentes_[d]), docs_[d].info);
    InfoCliente cliente;
    // registros_[1] is the first document's back, and no user-data block sits at its offset.
    Fallo(fic_->LeerInfo(registros_[1], &cliente), kFalloLeerInfo,
          Mensaje("KSM_Fichero", "CargarDatosIMG", "No hay datos de usuario en el offset indicado"));

    // Opened for reading only.
    Fallo(fic_->GuardarImagen(Imagen(Bitonal(8, 8)), mc_no_comp, 0), kFallo,
          Mensaje("KSM_Fichero", "GuardarImagenImg()",
                  "El fichero no es TIFF o no esta abierto para escribir o añadir"));
    Bien(fic_->Cerrar());
    EXPECT_EQ(Tipo(), f_null);
}

TEST_F(ContenedorDeDocumentos, LeerYAnadirReescribeLosDatosEnSuSitio) {
    Escribir(a_escribir);
    const auto antes = LeerBytes(ruta_);
    ASSERT_EQ(Abrir(ruta_, a_leer_anadir, f_null), S_OK);
    Modos(true, true);
    // Pairs handed over through a host's own subclass, reached only through its virtual calls.
    InfoDelAnfitrion nuevo({{"b", "2"}, {"a", "uno"}});  // a host's class, not in key order
    InfoCliente cliente;
    cliente.datos = &nuevo;
    // In document mode, 1 names the second document, which had no info. Its dictionary record is
    // rewritten in place.
    Bien(fic_->GrabarInfo(1, &cliente));
    // The pairs come back sorted by key.
    EXPECT_EQ(Info(1), (Pares{{"a", "uno"}, {"b", "2"}}));
    EXPECT_EQ(Info(0), docs_[0].info);
    // A file opened for reading and appending still refuses image writes into a container.
    Fallo(fic_->GuardarImagen(Imagen(Bitonal(8, 8)), mc_no_comp, 0), kFallo,
          Mensaje("KSM_Fichero", "GuardarImagenImg()",
                  "El fichero no es TIFF o no esta abierto para escribir o añadir"));
    // A client that hands out nothing.
    cliente.nulo = true;
    // A null KSM_Info and a failing DameInfo both give this message.
    Fallo(fic_->GrabarInfo(1, &cliente), kFallo,
          "KSM_Fichero_COM: el objeto del info no ha entregado ningún KSM_Info");
    cliente.nulo = false;
    cliente.fallar = true;
    Fallo(fic_->GrabarInfo(1, &cliente), kFallo,
          "KSM_Fichero_COM: el objeto del info no ha entregado ningún KSM_Info");
    Bien(fic_->Cerrar());
    // Only the user data of the second document changed.
    const auto despues = LeerBytes(ruta_);
    // The size is unchanged. Bytes before the second document's dictionary and from its front
    // onward are identical, so only that record changed.
    ASSERT_EQ(despues.size(), antes.size());
    const size_t u = size_t(frentes_[1] - KSM_Contenedor::TamanoDatosUsuario());
    EXPECT_TRUE(std::equal(antes.begin(), antes.begin() + long(u), despues.begin()));
    EXPECT_TRUE(std::equal(antes.begin() + frentes_[1], antes.end(), despues.begin() + frentes_[1]));
    EXPECT_EQ(ParesDelRegistro(despues, u), (Pares{{"a", "uno"}, {"b", "2"}}));
}

// ---------------------------------------------------------------------- TIFF

TEST_F(ComponenteFichero, PaginasTiffConSusFirmas) {
    Carpeta dir;
    const std::string ruta = (dir / "p.tif").string();
    auto a = Bitonal(211, 73, 300);
    auto b = Bitonal(211, 73, 300, 3);
    auto g = Gris(64, 32);
    // Raw pointers are kept because the images move into components but are still compared after
    // the file is closed.
    const KSM_Imagen *pa = a.get(), *pb = b.get();
    ASSERT_EQ(Abrir(ruta, a_escribir, f_tiff), S_OK);
    Bien(fic_->GuardarImagen(Imagen(std::move(a)), mc_ccitt4, 0));
    Bien(fic_->AnadirVista(Imagen(std::move(b)), mc_ccitt4, 0));  // signed
    // GrabarImagen takes the image's address directly as a long, so g stays owned here.
    Bien(fic_->GrabarImagen(reinterpret_cast<long>(g.get()), mc_no_comp, 0));
    // Group 4 is refused for an 8-bit image, and no page is added.
    Fallo(fic_->GuardarImagen(Imagen(Gris(8, 8)), mc_ccitt4, 0), kFallo,
          Mensaje("KSM_Fichero", "GuardarImagenTiff()", "Una imagen en grises o en color no se puede grabar como CCITT4"));
    // In a TIFF, DameOffset gives the page index itself.
    EXPECT_EQ(Offset(2), 2);
    Bien(fic_->Cerrar());

    int rc = 0;
    // tiffinfo must read the whole file without error.
    const std::string info = Ejecutar("tiffinfo " + Comillas(ruta) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << info;
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(t), 3);
    auto descripcion = [&] {
        char* texto = nullptr;
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &texto), 1);
        return std::string(texto != nullptr ? texto : "");
    };
    auto compresion = [&] {
        uint16_t c = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &c);
        return c;
    };
    // Page 0: marker 2, digest of the pixel block as held.
    EXPECT_EQ(compresion(), COMPRESSION_CCITTFAX4);
    // Page 0's description is marker 2 followed by the digest of the pixel block, rows times bytes
    // per row.
    EXPECT_EQ(descripcion(), TextoFirma(2, Md5(pa->datos, size_t(pa->Alto() * pa->bytes_por_fila))));
    // Page 1: marker 1, digest of the page's own coded strip.
    ASSERT_TRUE(TIFFReadDirectory(t));
    EXPECT_EQ(compresion(), COMPRESSION_CCITTFAX4);
    // The signed page must be a single strip, so the raw strip read is exactly what its digest
    // covers.
    ASSERT_EQ(TIFFNumberOfStrips(t), 1u);
    std::vector<uint8_t> tira(size_t(TIFFRawStripSize(t, 0)));
    ASSERT_EQ(TIFFReadRawStrip(t, 0, tira.data(), tmsize_t(tira.size())), tmsize_t(tira.size()));
    EXPECT_EQ(descripcion(), TextoFirma(1, Md5(tira.data(), tira.size())));
    ASSERT_TRUE(TIFFReadDirectory(t));
    EXPECT_EQ(compresion(), COMPRESSION_NONE);
    EXPECT_EQ(descripcion(), TextoFirma(2, Md5(g->datos, size_t(g->Alto() * g->bytes_por_fila))));
    TIFFClose(t);
    // ImageMagick shows the pictures written.
    EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta + "[0]", false), Pixeles(*pa)), 0);
    EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta + "[1]", false), Pixeles(*pb)), 0);
    EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta + "[2]", false), Pixeles(*g)), 0);

    // Read back through the component.
    ASSERT_EQ(Abrir(ruta, a_leer, f_null), S_OK);
    EXPECT_EQ(Tipo(), f_tiff);
    auto destino = Imagen();
    long siguiente = 0;
    // In a TIFF, offsets are page indices: the page after 0 is 1.
    Bien(fic_->OffsetSiguienteImagen(0, &siguiente));
    EXPECT_EQ(siguiente, 1);
    Bien(fic_->LeerImagen(1, destino, 0));
    EXPECT_EQ(Compresion(), mc_ccitt4);
    EXPECT_EQ(Bits(*Contenida(destino), 211), Bits(*pb, 211));
    EXPECT_EQ(Contenida(destino)->DPI(), 300);
    Bien(fic_->LeerImagen(2, destino, 0));
    EXPECT_EQ(Compresion(), mc_no_comp);
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*Contenida(destino)), Pixeles(*g)), 0);
    // A TIFF page counts as a document of one image.
    EXPECT_EQ(NumeroImagenes(0), 1);
    // The file has three pages, so index 3 cannot be read.
    Fallo(fic_->LeerImagen(3, destino, 0), kFallo,
          Mensaje("KSM_Fichero", "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)",
                  "No puedo leer en la posicion especificada"));
}

// A real Group 4 page goes into a container and comes back the same.
TEST_F(ComponenteFichero, PaginaRealDeTiffAContenedor) {
    Carpeta dir;
    ASSERT_EQ(Abrir(Datos("scans/feyn.tif").string(), a_leer, f_null), S_OK);
    auto pagina = Imagen();
    Bien(fic_->LeerImagen(0, pagina, 0));
    EXPECT_EQ(Compresion(), mc_ccitt4);
    const KSM_Imagen* leida = Contenida(pagina);
    ASSERT_EQ(leida->Ancho(), 2528);
    ASSERT_EQ(leida->Alto(), 3300);
    EXPECT_EQ(leida->DPI(), 300);

    const std::string ruta = (dir / "feyn.img").string();
    ASSERT_EQ(Abrir(ruta, a_escribir, f_vorn), S_OK);
    // The component still holding the read page is written straight into a container. The round
    // trip must keep every bit and the DPI.
    Bien(fic_->GuardarImagen(pagina, mc_ccitt4, 0));
    const long o = UltimoOffset();
    Bien(fic_->Cerrar());
    ASSERT_EQ(Abrir(ruta, a_leer, f_null), S_OK);
    auto vuelta = Imagen();
    Bien(fic_->LeerImagen(o, vuelta, 0));
    EXPECT_EQ(Bits(*Contenida(vuelta), 2528), Bits(*leida, 2528));
    EXPECT_EQ(Contenida(vuelta)->DPI(), 300);
}

// ---------------------------------------------------------------- JPEG, BMP

TEST_F(ComponenteFichero, JpegYBmp) {
    Carpeta dir;
    auto g = Gris(100, 60, 240);
    const KSM_Imagen* pg = g.get();
    auto img = Imagen(std::move(g));
    const std::string jpg = (dir / "g.jpg").string();
    ASSERT_EQ(Abrir(jpg, a_escribir, f_jfif), S_OK);
    Bien(fic_->GuardarImagen(img, mc_jpeg, 92));
    Bien(fic_->Cerrar());
    Pnm djpeg;
    ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(jpg)), djpeg));
    // At quality 92, every grey stays within 16 of the source.
    EXPECT_LE(DiferenciaMaxima(djpeg, Pixeles(*pg)), 16);
    ASSERT_EQ(Abrir(jpg, a_leer, f_null), S_OK);
    auto destino = Imagen();
    Bien(fic_->LeerImagen(0, destino, 0));
    // The component's reading must equal djpeg's decoding exactly, and the 240 dpi must survive.
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*Contenida(destino)), djpeg), 0);
    EXPECT_EQ(Contenida(destino)->DPI(), 240);
    // A JPEG holds one image, so index 1 fails, while DameOffset gives 0 even for index 7.
    Fallo(fic_->LeerImagen(1, destino, 0), kFallo,
          Mensaje("KSM_Fichero", "LeerImagen", "para tipo bmp o jpeg solo hay una imagen por fichero"));
    long o = -1;
    Bien(fic_->DameOffset(7, &o));
    EXPECT_EQ(o, 0);

    const std::string bmp = (dir / "g.bmp").string();
    ASSERT_EQ(Abrir(bmp, a_escribir, f_bmp), S_OK);
    Bien(fic_->GuardarImagen(img, mc_no_comp, 0));
    Bien(fic_->Cerrar());
    // BMP is lossless: ImageMagick sees exactly the written pixels.
    EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(bmp, false), Pixeles(*pg)), 0);
    ASSERT_EQ(Abrir(bmp, a_leer, f_null), S_OK);
    EXPECT_EQ(Tipo(), f_bmp);
    Bien(fic_->LeerImagen(0, destino, 0));
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*Contenida(destino)), Pixeles(*pg)), 0);
    EXPECT_EQ(Compresion(), mc_no_comp);
}

// A colour JPEG goes out as standard RGB (djpeg sees the picture) and comes
// back in the system's order; the same file cut short fails with its cause.
TEST_F(ComponenteFichero, JpegEnColorYJpegCortado) {
    Carpeta dir;
    auto c = Color(96, 64, 200);
    const Pnm original = Pixeles(*c);
    auto img = Imagen(std::move(c));
    const std::string jpg = (dir / "c.jpg").string();
    ASSERT_EQ(Abrir(jpg, a_escribir, f_jfif), S_OK);
    Bien(fic_->GuardarImagen(img, mc_jpeg, 95));
    Bien(fic_->Cerrar());
    Pnm djpeg;
    ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(jpg)), djpeg));
    ASSERT_EQ(djpeg.px.size(), original.px.size());
    double error = 0;  // mean, within JPEG error (chroma is subsampled)
    for (size_t i = 0; i < djpeg.px.size(); ++i) error += std::abs(int(djpeg.px[i]) - int(original.px[i]));
    EXPECT_LT(error / double(djpeg.px.size()), 4.0);
    ASSERT_EQ(Abrir(jpg, a_leer, f_null), S_OK);
    auto destino = Imagen();
    Bien(fic_->LeerImagen(0, destino, 0));
    EXPECT_EQ(DiferenciaMaxima(Pixeles(*Contenida(destino)), djpeg), 0);
    Bien(fic_->Cerrar());

    auto bytes = LeerBytes(jpg);
    // Halving the file cuts into the JPEG data. Both read paths fail with the decoder's
    // premature-end text appended.
    bytes.resize(bytes.size() / 2);
    EscribirBytes(jpg, bytes);
    ASSERT_EQ(Abrir(jpg, a_leer, f_null), S_OK);
    Fallo(fic_->LeerImagen(0, destino, 0), kFallo,
          Mensaje("KSM_Fichero", "LeerFicheroJPEG()", "JPEG incompleto o dañado: Premature end of JPEG file"));
    long h = 0;
    Fallo(fic_->CargarImagen(0, &h), kFallo,
          Mensaje("KSM_Fichero", "LeerFicheroJPEG()", "JPEG incompleto o dañado: Premature end of JPEG file"));
    // The failed CargarImagen left h at 0.
    EXPECT_EQ(h, 0);
}

// Destroying the component closes its file: a TIFF gets its pending page.
TEST_F(ComponenteFichero, DestruirCierraElFichero) {
    Carpeta dir;
    const std::string ruta = (dir / "p.tif").string();
    auto a = Bitonal(64, 16);
    const Pnm esperado = Pixeles(*a);
    ASSERT_EQ(Abrir(ruta, a_escribir, f_tiff), S_OK);
    Bien(fic_->GuardarImagen(Imagen(std::move(a)), mc_ccitt4, 0));
    // Releasing the last reference destroys the component, and the written page must then be
    // complete, as tiffinfo and ImageMagick confirm.
    EXPECT_EQ(fic_->Release(), 0u);
    fic_ = nullptr;
    int rc = 0;
    Ejecutar("tiffinfo " + Comillas(ruta) + " >/dev/null 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(DiferenciaMaxima(SegunImageMagick(ruta, false), esperado), 0);
}

TEST_F(ComponenteFichero, ArgumentosNulos) {
    Carpeta dir;
    ASSERT_EQ(Abrir((dir / "c.img").string(), a_escribir, f_vorn), S_OK);
    // Null or empty arguments are refused with the component's own messages.
    Fallo(fic_->LeerImagen(0, nullptr, 0), kFallo, "KSM_Fichero_COM: no se ha indicado el componente de imagen");
    Fallo(fic_->GuardarImagen(nullptr, mc_no_comp, 0), kFallo,
          "KSM_Fichero_COM: no se ha indicado el componente de imagen");
    // An image component holding no image is refused as well.
    Fallo(fic_->AnadirVista(Imagen(), mc_no_comp, 0), kFallo,
          "KSM_Fichero_COM: el componente de imagen no contiene ninguna imagen");
    Fallo(fic_->GrabarImagen(0, mc_no_comp, 0), kFallo, "KSM_Fichero_COM: la imagen indicada es nula");
    Fallo(fic_->CargarImagen(0, nullptr), kFallo, "KSM_Fichero_COM: parámetro de salida nulo");
    // None of the refused calls wrote anything: the container file stays empty.
    EXPECT_EQ(fs::file_size(dir / "c.img"), 0u);
}
