package es.vorn.kesmo.pruebas;

/** The C host beside the Java one: libprueba_apoyo_jni.so, named by the property kesmo.apoyo. */
final class ApoyoNativo {

    static {
        System.load(System.getProperty("kesmo.apoyo"));
    }

    private ApoyoNativo() {}

    /** VORNSCAN_AnadirDocumentoEnProceso of a record with these bytes and states. */
    static native short anadirDocumento(byte[] id, byte[] marcaje, int estado, int procesado, int dispositivo);
}
