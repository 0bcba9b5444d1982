// VS_Java.cpp: the native methods of the two Java classes,
// com.vorn.digitalizacion.basica.Generador and
// es.vorn.kesmo.capture.vornscan.VornScanJni.
//
// Each method converts its arguments (Java strings as modified UTF-8, short
// settings as they come), calls one VORNSCAN_ export and converts the result
// back (text results through a zeroed 256-byte buffer). Where a method
// throws, the class's VornScanException is raised with the error state's
// message and the result is still returned; a missing exception class (or
// one without a String constructor) raises nothing. No JNI failure (a null
// argument, a class or method that cannot be found, an exception pending)
// goes further than an early return.
#include <jni.h>

#include <cstring>
#include <string>

#include "VS_Error.h"
#include "VS_Mensajes.h"
#include "VS_Traza.h"
#include "VornScan.h"

using namespace vornscan;

namespace {

// Each Java class throws its own exception class. EXC_GEN and EXC_VSJ below map a class prefix to
// one of these two names.
constexpr const char* kExcepcionGenerador = "com/vorn/digitalizacion/basica/excepciones/VornScanException";
constexpr const char* kExcepcionJni = "es/vorn/kesmo/capture/vornscan/exceptions/VornScanException";

// When a result raises the exception.
enum class Regla { nunca, no_cero, error_o_fatal };

// A Java string from bytes: modified UTF-8 (and standard four-byte UTF-8)
// decoded; a byte that starts no valid sequence stands for itself (Latin-1),
// so a text from a C host never reaches the JVM malformed.
jstring TextoJava(JNIEnv* env, const char* texto) {
    // Two- and three-byte forms are not checked for overlong encodings, which lets modified
    // UTF-8's C0 80 decode to U+0000. For example, a lone Latin-1 0xE9 followed by 'a' fails the
    // three-byte test, because 'a' is no continuation byte, and becomes U+00E9.
    std::u16string s;
    const auto* p = reinterpret_cast<const unsigned char*>(texto);
    // `texto` must not be null. Every caller passes a terminated local buffer or record field.
    const size_t n = std::strlen(texto);
    // Bounds-checked, so a sequence cut off at the end of the text falls through to the
    // single-byte Latin-1 case.
    auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            s.push_back(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
            s.push_back(static_cast<char16_t>((c & 0x1F) << 6 | (p[i + 1] & 0x3F)));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            s.push_back(static_cast<char16_t>((c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F)));
            i += 3;
        } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const char32_t u = ((c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 |
                                (p[i + 3] & 0x3F));
            // A four-byte form outside U+10000..U+10FFFF keeps only its lead byte as Latin-1. Its
            // continuation bytes are then taken one by one in the same way.
            if (u < 0x10000 || u > 0x10FFFF) {
                s.push_back(c);
                ++i;
                continue;
            }
            // Surrogate pair. For example, U+1F600 gives 0xF600 after subtracting 0x10000; 0xF600
            // >> 10 = 0x3D gives high D83D, and the low ten bits 0x200 give DE00.
            s.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
            s.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
            i += 4;
        } else {
            s.push_back(c);
            ++i;
        }
    }
    // On failure the JVM returns null with an exception pending. Callers check for null before
    // using the result.
    return env->NewString(reinterpret_cast<const jchar*>(s.data()), static_cast<jsize>(s.size()));
}

// A text result fetched into a zeroed 256-byte buffer.
jstring TextoDe(JNIEnv* env, short (*consulta)(char*)) {
    // The buffer starts zeroed so an export that writes nothing yields an empty Java string. The
    // last byte is forced to zero again after the call.
    char b[VORNSCAN_LONGITUD_TEXTO] = {};
    consulta(b);
    b[sizeof b - 1] = '\0';
    return TextoJava(env, b);
}

// The modified UTF-8 bytes of a Java string for the length of a call; a null
// string gives a null text. `valido` is false when the JVM could not supply
// the bytes or an exception was pending already.
class TextoUtf {
public:
    // No JNI call is made while an exception is pending, so the object is marked invalid instead.
    // A null string stays valid, with get() returning null.
    TextoUtf(JNIEnv* env, jstring s) : env_(env), s_(s) {
        if (env_->ExceptionCheck()) {
            valido_ = false;
        } else if (s_ != nullptr) {
            c_ = env_->GetStringUTFChars(s_, nullptr);
            valido_ = c_ != nullptr;
        }
    }
    // Releases with the same jstring the bytes came from, on every exit path of the calling
    // method.
    ~TextoUtf() {
        if (c_ != nullptr) env_->ReleaseStringUTFChars(s_, c_);
    }
    // Copying is disabled so the bytes are released exactly once.
    TextoUtf(const TextoUtf&) = delete;
    TextoUtf& operator=(const TextoUtf&) = delete;
    const char* get() const { return c_; }
    bool valido() const { return valido_; }

private:
    JNIEnv* env_;
    jstring s_;
    const char* c_ = nullptr;
    bool valido_ = true;
};

// Raises the exception class with the error state's message; nothing when
// the class or its constructor is missing, or another exception is pending.
void Lanzar(JNIEnv* env, const char* clase) {
    // An exception already pending is left as it is rather than replaced.
    if (env->ExceptionCheck()) return;
    jclass c = env->FindClass(clase);
    if (c == nullptr) {
        // A failed FindClass leaves its own error pending. That error is cleared so the Java
        // caller sees no exception at all.
        env->ExceptionClear();
        return;
    }
    jmethodID constructor = env->GetMethodID(c, "<init>", "(Ljava/lang/String;)V");
    if (constructor == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(c);
        return;
    }
    char mensaje[VORNSCAN_LONGITUD_TEXTO] = {};
    // strncpy copies at most 255 bytes, so the last byte of the zeroed buffer stays the
    // terminator.
    std::strncpy(mensaje, VORNSCAN_ConsultarDesError(), sizeof mensaje - 1);
    jstring texto = TextoJava(env, mensaje);
    if (texto == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(c);
        return;
    }
    auto* e = static_cast<jthrowable>(env->NewObject(c, constructor, texto));
    // When construction or Throw fails, the JVM's error is cleared and nothing is thrown. The
    // local references are deleted either way; a thrown exception stays pending after its local
    // reference goes.
    if (e == nullptr)
        env->ExceptionClear();
    else if (env->Throw(e) != 0)
        env->ExceptionClear();
    if (e != nullptr) env->DeleteLocalRef(e);
    env->DeleteLocalRef(texto);
    env->DeleteLocalRef(c);
}

// The result reaches Java in both cases; the exception, if raised, is pending on return. For
// example, with error_o_fatal, VORNSCAN_SIN_DOCUMENTOS returns without throwing, while with
// no_cero it would throw.
jshort Resultado(JNIEnv* env, const char* clase, short r, Regla regla) {
    const bool lanza = (regla == Regla::no_cero && r != VORNSCAN_NO_ERROR) ||
                       (regla == Regla::error_o_fatal && (r == VORNSCAN_ERROR || r == VORNSCAN_FATAL));
    if (lanza) Lanzar(env, clase);
    return r;
}

// An unreadable string gives VORNSCAN_ERROR without calling the export. A null Java string reaches
// the export as a null text.
jshort PonerTexto(JNIEnv* env, jstring s, short (*poner)(const char*)) {
    TextoUtf t(env, s);
    if (!t.valido()) return VORNSCAN_ERROR;
    return poner(t.get());
}

// `v` starts at 0, so an export that writes nothing yields 0. The export's own result is
// discarded.
jshort ConsultarCorto(short (*consulta)(short*)) {
    short v = 0;
    consulta(&v);
    return v;
}

// Either side may be null and is passed on as a null text. The export is skipped when either
// string's bytes cannot be obtained.
jshort ProcesarDocumento(JNIEnv* env, const char* clase, jstring anverso, jstring reverso) {
    TextoUtf a(env, anverso), r(env, reverso);
    if (!a.valido() || !r.valido()) return VORNSCAN_ERROR;
    const short resultado = VORNSCAN_ProcesarDocumento(a.get(), r.get());
    return Resultado(env, clase, resultado, Regla::error_o_fatal);
}

// Site and message index as 16-bit values; an index outside the table is
// stored as the table's last entry, "Error no documentado".
jint RegistrarErrorJava(jint linea, jint codigo, jint indice) {
    short i = static_cast<short>(indice);
    if (i < 0 || i >= kNumeroMensajes) i = kMensajeNoDocumentado;
    return RegistrarError(static_cast<short>(linea), codigo, i);
}

// The process code is the string's first byte; a null string changes nothing.
jshort PonerProceso(JNIEnv* env, jstring s) {
    // A null string returns no error without calling the export. An empty string passes its
    // terminator, '\0', as the code.
    if (s == nullptr) return VORNSCAN_NO_ERROR;
    TextoUtf t(env, s);
    if (!t.valido()) return VORNSCAN_ERROR;
    return VORNSCAN_PonerProceso(t.get()[0]);
}

// The Java path argument is ignored. Every call passes 0 to VORNSCAN_PonerAcondicionadorImagenes
// and reports no error.
jshort PonerRutaCstconfi() {
    VORNSCAN_PonerAcondicionadorImagenes(0);
    return VORNSCAN_NO_ERROR;
}

// Copies a text into a record field of `tam` bytes, cut to whole characters.
void CopiarCampo(char* campo, size_t tam, const char* texto) {
    std::memset(campo, 0, tam);
    if (texto == nullptr) return;
    size_t n = strnlen(texto, tam);
    if (n >= tam) {
        n = tam - 1;
        while (n > 0 && (static_cast<unsigned char>(texto[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(campo, texto, n);
}

// An empty queue returns null to Java without an exception; the front record is read, not removed.
jobject ConsultarDocumento(JNIEnv* env, jclass clase) {
    VORNSCAN_DocumentoEnProceso d{};
    if (VORNSCAN_ConsultarDocumentoEnProceso(&d) != 0) {
        Trazar("CONSULTAR_DOCUMENTO - No hay registro");
        return nullptr;
    }
    if (clase == nullptr) return nullptr;
    // The constructor must take (String, String, int, int, int), matching IdDocumento, Marcaje and
    // the three status fields in that order.
    jmethodID constructor = env->GetMethodID(clase, "<init>", "(Ljava/lang/String;Ljava/lang/String;III)V");
    if (constructor == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    // Terminated before tracing and conversion, since the copied record may fill its fields.
    d.IdDocumento[sizeof d.IdDocumento - 1] = '\0';
    d.Marcaje[sizeof d.Marcaje - 1] = '\0';
    TrazarFormato("CONSULTAR_DOCUMENTO - IdDocumento : %s\n", d.IdDocumento);
    TrazarFormato("CONSULTAR_DOCUMENTO - Marcaje : %s\n", d.Marcaje);
    TrazarFormato("CONSULTAR_DOCUMENTO - Estado Proceso : %i\n", d.EstadoProceso);
    TrazarFormato("CONSULTAR_DOCUMENTO - Doc Procesado : %i\n", d.DocProcesado);
    TrazarFormato("CONSULTAR_DOCUMENTO - Estado Dispositivo : %i\n", d.EstadoDispositivo);
    jstring id = TextoJava(env, d.IdDocumento);
    // A failed conversion returns null with the JVM's exception left pending for the caller.
    if (id == nullptr) return nullptr;
    jstring marcaje = TextoJava(env, d.Marcaje);
    if (marcaje == nullptr) return nullptr;
    jobject o = env->NewObject(clase, constructor, id, marcaje, d.EstadoProceso, d.DocProcesado, d.EstadoDispositivo);
    env->DeleteLocalRef(id);
    env->DeleteLocalRef(marcaje);
    return o;
}

// Calls an int getter; false when it is missing (cleared) or threw (left
// pending for the host).
bool LeerEntero(JNIEnv* env, jobject o, jclass c, const char* nombre, int32_t& v) {
    // A missing getter raises NoSuchMethodError, which is cleared because the false result already
    // reports it.
    jmethodID m = env->GetMethodID(c, nombre, "()I");
    if (m == nullptr) {
        env->ExceptionClear();
        return false;
    }
    v = env->CallIntMethod(o, m);
    return !env->ExceptionCheck();
}

// Calls a String getter and copies its modified UTF-8 into a record field;
// a null string leaves the field empty.
bool LeerTexto(JNIEnv* env, jobject o, jclass c, const char* nombre, char* campo, size_t tam) {
    jmethodID m = env->GetMethodID(c, nombre, "()Ljava/lang/String;");
    if (m == nullptr) {
        env->ExceptionClear();
        return false;
    }
    // An exception thrown by the getter is left pending and stops the copy.
    auto* s = static_cast<jstring>(env->CallObjectMethod(o, m));
    if (env->ExceptionCheck()) return false;
    bool copiado = false;
    {
        TextoUtf t(env, s);
        if (t.valido()) {
            CopiarCampo(campo, tam, t.get());
            copiado = true;
        }
    }
    // The getter's result is deleted only after TextoUtf has released its bytes, which the inner
    // block ensures.
    if (s != nullptr) env->DeleteLocalRef(s);
    return copiado;
}

// The getters run in order and && stops at the first failure, which gives VORNSCAN_ERROR. Of the
// record built here, the export uses only DocProcesado, to decide whether to drop the queue's
// front.
jshort PonerDocumento(JNIEnv* env, jobject o) {
    if (o == nullptr) return VORNSCAN_ERROR;
    jclass c = env->GetObjectClass(o);
    VORNSCAN_DocumentoEnProceso d{};
    const bool leido = LeerEntero(env, o, c, "getEstadoProceso", d.EstadoProceso) &&
                       LeerEntero(env, o, c, "getDocProcesado", d.DocProcesado) &&
                       LeerEntero(env, o, c, "getEstadoDispositivo", d.EstadoDispositivo) &&
                       LeerTexto(env, o, c, "getIdDocumento", d.IdDocumento, sizeof d.IdDocumento) &&
                       LeerTexto(env, o, c, "getMarcaje", d.Marcaje, sizeof d.Marcaje);
    env->DeleteLocalRef(c);
    if (!leido) return VORNSCAN_ERROR;
    TrazarFormato("PONER_DOCUMENTO_EN_PROCESO - EstadoProceso : %i\n", d.EstadoProceso);
    TrazarFormato("PONER_DOCUMENTO_EN_PROCESO - DocProcesado : %i\n", d.DocProcesado);
    TrazarFormato("PONER_DOCUMENTO_EN_PROCESO - EstadoDispositivo : %i\n", d.EstadoDispositivo);
    TrazarFormato("PONER_DOCUMENTO_EN_PROCESO - IdDocumento : %s\n", d.IdDocumento);
    TrazarFormato("PONER_DOCUMENTO_EN_PROCESO - Marcaje : %s\n", d.Marcaje);
    return VORNSCAN_PonerDocumentoEnProceso(&d);
}

}  // namespace

// Export names of the two classes.
#define GEN(m) Java_com_vorn_digitalizacion_basica_Generador_##m
#define VSJ(m) Java_es_vorn_kesmo_capture_vornscan_VornScanJni_##m
// Token pasting EXC_##P turns the prefix GEN or VSJ into EXC_GEN or EXC_VSJ, so each generated
// method throws its own class's exception.
#define EXC_GEN kExcepcionGenerador
#define EXC_VSJ kExcepcionJni

// Method shapes; P is GEN or VSJ.
#define CORTO(P, m, llamada, regla) \
    JNIEXPORT jshort JNICALL P(m)(JNIEnv * env, jobject) { return Resultado(env, EXC_##P, llamada(), regla); }
// `valor` is the Java short passed straight to the export. `regla` decides whether the result
// throws.
#define PONER_CORTO(P, m, exportacion, regla)                           \
    JNIEXPORT jshort JNICALL P(m)(JNIEnv * env, jobject, jshort valor) { \
        return Resultado(env, EXC_##P, exportacion(valor), regla);      \
    }
// Getters never throw; the value comes back through the export's out parameter.
#define CONSULTAR_CORTO(P, m, exportacion) \
    JNIEXPORT jshort JNICALL P(m)(JNIEnv*, jobject) { return ConsultarCorto(exportacion); }
#define PONER_TEXTO(P, m, exportacion) \
    JNIEXPORT jshort JNICALL P(m)(JNIEnv * env, jobject, jstring s) { return PonerTexto(env, s, exportacion); }
#define CONSULTAR_TEXTO(P, m, exportacion) \
    JNIEXPORT jstring JNICALL P(m)(JNIEnv * env, jobject) { return TextoDe(env, exportacion); }
// Constants are fixed at build time from VornScan.h, so Java reads the same values the C exports
// use.
#define CONSTANTE(P, m, valor) \
    JNIEXPORT jshort JNICALL P(m)(JNIEnv*, jobject) { return valor; }

// The methods both classes have.
#define COMUNES(P)                                                                                            \
    CORTO(P, iniciar, VORNSCAN_Iniciar, Regla::no_cero)                                                      \
    CORTO(P, terminar, VORNSCAN_Terminar, Regla::error_o_fatal)                                              \
    CORTO(P, inicializarScanner, VORNSCAN_InicializarScanner, Regla::no_cero)                                \
    CORTO(P, configurarScanner, VORNSCAN_ConfigurarScanner, Regla::no_cero)                                  \
    JNIEXPORT jshort JNICALL P(procesarDocumento)(JNIEnv * env, jobject, jstring a, jstring r) {             \
        return ProcesarDocumento(env, EXC_##P, a, r);                                                        \
    }                                                                                                         \
    CORTO(P, pararDigitalizacion, VORNSCAN_PararDigitalizacion, Regla::error_o_fatal)                        \
    PONER_CORTO(P, ponerModoAlimentacion, VORNSCAN_PonerModoAlimentacion, Regla::error_o_fatal)              \
    CORTO(P, liberarScanner, VORNSCAN_LiberarScanner, Regla::nunca)                                          \
    CORTO(P, cerrarFicherosTemporales, VORNSCAN_CerrarFicherosTemporales, Regla::nunca)                      \
    CORTO(P, consultarLineaError, VORNSCAN_Consultar_LineaError, Regla::nunca)                               \
    JNIEXPORT jint JNICALL P(consultarCodError)(JNIEnv*, jobject) { return VORNSCAN_Consultar_CodError(); }  \
    JNIEXPORT jstring JNICALL P(consultarDesError)(JNIEnv * env, jobject) {                                  \
        char b[VORNSCAN_LONGITUD_TEXTO] = {};                                                                 \
        std::strncpy(b, VORNSCAN_ConsultarDesError(), sizeof b - 1);                                          \
        return TextoJava(env, b);                                                                             \
    }                                                                                                         \
    CORTO(P, limpiarError, VORNSCAN_LimpiarError, Regla::nunca)                                              \
    JNIEXPORT jint JNICALL P(registrarError)(JNIEnv*, jobject, jint linea, jint codigo, jint indice) {      \
        return RegistrarErrorJava(linea, codigo, indice);                                                    \
    }                                                                                                         \
    PONER_TEXTO(P, ponerDirImg, VORNSCAN_PonerDirImg)                                                        \
    CONSULTAR_TEXTO(P, consultarDirImg, VORNSCAN_ConsultarDirImg)                                            \
    PONER_TEXTO(P, ponerDirDatos, VORNSCAN_PonerDirDatos)                                                    \
    CONSULTAR_TEXTO(P, consultarDirDatos, VORNSCAN_ConsultarDirDatos)                                        \
    PONER_TEXTO(P, ponerCadenaEndoso, VORNSCAN_PonerCadenaEndoso)                                            \
    CONSULTAR_TEXTO(P, consultarCadenaEndoso, VORNSCAN_ConsultarCadenaEndoso)                                \
    PONER_TEXTO(P, ponerCadenaMarcaje, VORNSCAN_PonerCadenaMarcaje)                                          \
    CONSULTAR_TEXTO(P, consultarCadenaMarcaje, VORNSCAN_ConsultarCadenaMarcaje)                              \
    PONER_TEXTO(P, ponerIdentificadorDoc, VORNSCAN_PonerIdentificadorDoc)                                    \
    CONSULTAR_TEXTO(P, consultarIdentificadorDoc, VORNSCAN_ConsultarIdentificadorDoc)                        \
    PONER_CORTO(P, ponerSellarDoc, VORNSCAN_PonerSellarDoc, Regla::nunca)                                    \
    CONSULTAR_CORTO(P, consultarSellarDoc, VORNSCAN_ConsultarSellarDoc)                                      \
    PONER_CORTO(P, ponerEndosarDoc, VORNSCAN_PonerEndosarDoc, Regla::nunca)                                  \
    CONSULTAR_CORTO(P, consultarEndosarDoc, VORNSCAN_ConsultarEndosarDoc)                                    \
    PONER_CORTO(P, ponerMarcarDoc, VORNSCAN_PonerMarcarDoc, Regla::nunca)                                    \
    CONSULTAR_CORTO(P, consultarMarcarDoc, VORNSCAN_ConsultarMarcarDoc)                                      \
    PONER_CORTO(P, ponerCajetin, VORNSCAN_PonerCajetin, Regla::nunca)                                        \
    CONSULTAR_CORTO(P, consultarCajetin, VORNSCAN_ConsultarCajetin)                                          \
    PONER_CORTO(P, ponerDigitalizacionGris, VORNSCAN_PonerDigitalizacionGris, Regla::nunca)                  \
    CONSULTAR_CORTO(P, consultarDigitalizacionGris, VORNSCAN_ConsultarDigitalizacionGris)                    \
    CONSULTAR_CORTO(P, consultarIntervaloTimer, VORNSCAN_ConsultarIntervaloTimer)                            \
    CONSULTAR_CORTO(P, consultarModoAlimentacion, VORNSCAN_ConsultarModoAlimentacion)                        \
    PONER_TEXTO(P, rutaFicheroConfiguracion, VORNSCAN_RutaFicheroConfiguracion)                             \
    JNIEXPORT jshort JNICALL P(ponerProceso)(JNIEnv * env, jobject, jstring s) { return PonerProceso(env, s); } \
    CONSULTAR_TEXTO(P, consultarScanner, VORNSCAN_ConsultarScanner)                                          \
    CONSTANTE(P, getVornscanNoError, VORNSCAN_NO_ERROR)                                                      \
    CONSTANTE(P, getVornscanSinDocumentos, VORNSCAN_SIN_DOCUMENTOS)                                          \
    CONSTANTE(P, getVornscanError, VORNSCAN_ERROR)                                                           \
    CONSTANTE(P, getVornscanFatal, VORNSCAN_FATAL)

extern "C" {

// Each class gets the same set of methods. The two sets differ only in the exception class, and
// they call the same process-wide state. iniciar, inicializarScanner and configurarScanner throw
// on any nonzero result; terminar, pararDigitalizacion and ponerModoAlimentacion throw only on
// error or fatal.
COMUNES(GEN)
COMUNES(VSJ)

// Generador only.
PONER_CORTO(GEN, ponerAlimentacionMultiple, VORNSCAN_PonerAlimentacionMultiple, Regla::error_o_fatal)
CONSULTAR_CORTO(GEN, consultarAlimentacionMultiple, VORNSCAN_ConsultarAlimentacionMultiple)
JNIEXPORT jshort JNICALL GEN(ponerRutaFicheroCstconfi)(JNIEnv*, jobject, jstring) { return PonerRutaCstconfi(); }
// `clase` is the Java record class to build. A null class returns null without building anything.
JNIEXPORT jobject JNICALL GEN(consultarDocumentoEnProceso)(JNIEnv* env, jobject, jclass clase) {
    return ConsultarDocumento(env, clase);
}
// A null document gives VORNSCAN_ERROR without touching the queue.
JNIEXPORT jshort JNICALL GEN(ponerDocumentoEnProceso)(JNIEnv* env, jobject, jobject doc) {
    return PonerDocumento(env, doc);
}
// The four feed-mode constants are exported for Generador only.
CONSTANTE(GEN, getVornscanAlimentacionAutomatica, VORNSCAN_ALIMENTACION_AUTOMATICA)
CONSTANTE(GEN, getVornscanAlimentacionManual, VORNSCAN_ALIMENTACION_MANUAL)
CONSTANTE(GEN, getVornscanAlimentacionMultipleActivar, VORNSCAN_ALIMENTACION_MULTIPLE_ACTIVAR)
CONSTANTE(GEN, getVornscanAlimentacionMultipleDesactivar, VORNSCAN_ALIMENTACION_MULTIPLE_DESACTIVAR)

// VornScanJni only.
PONER_TEXTO(VSJ, rutaSimulacion, VORNSCAN_RutaSimulacion)
CONSULTAR_TEXTO(VSJ, consultarMarcaScanner, VORNSCAN_ConsultarMarcaScanner)
CONSULTAR_TEXTO(VSJ, consultarModeloScanner, VORNSCAN_ConsultarModeloScanner)
CONSULTAR_TEXTO(VSJ, consultarNumeroSerieScanner, VORNSCAN_ConsultarNumeroSerieScanner)

}  // extern "C"
