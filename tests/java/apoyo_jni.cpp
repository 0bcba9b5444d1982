// apoyo_jni.cpp: libprueba_apoyo_jni.so, what a C host beside the Java one
// does in the JVM tests: queues a document in process with raw bytes.
#include <jni.h>

#include <algorithm>

#include "VornScan.h"

namespace {

void Copiar(JNIEnv* env, jbyteArray origen, char* campo, jsize tam) {
    const jsize n = std::min(env->GetArrayLength(origen), tam - 1);
    env->GetByteArrayRegion(origen, 0, n, reinterpret_cast<jbyte*>(campo));
}

}  // namespace

extern "C" JNIEXPORT jshort JNICALL Java_es_vorn_kesmo_pruebas_ApoyoNativo_anadirDocumento(
    JNIEnv* env, jclass, jbyteArray id, jbyteArray marcaje, jint estado, jint procesado, jint dispositivo) {
    VORNSCAN_DocumentoEnProceso d{};
    Copiar(env, id, d.IdDocumento, sizeof d.IdDocumento);
    Copiar(env, marcaje, d.Marcaje, sizeof d.Marcaje);
    d.EstadoProceso = estado;
    d.DocProcesado = procesado;
    d.EstadoDispositivo = dispositivo;
    return VORNSCAN_AnadirDocumentoEnProceso(&d);
}
