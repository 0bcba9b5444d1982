package es.vorn.kesmo.capture.vornscan;

/**
 * Loads the native scanner library {@code libVornScan.so} once per class loader.
 *
 * <p>The library is looked up on {@code java.library.path} by the name {@code VornScan}; the system
 * property {@value #PROPIEDAD_RUTA} names an absolute path to load instead.
 */
public final class CargaBiblioteca {

    /** System property with an absolute path of the library to load instead of {@code VornScan}. */
    public static final String PROPIEDAD_RUTA = "kesmo.vornscan.biblioteca";

    private static boolean cargada;

    private CargaBiblioteca() {}

    /**
     * Loads the library unless it is loaded already.
     *
     * @throws UnsatisfiedLinkError when the library cannot be found or loaded
     */
    public static synchronized void cargar() {
        if (cargada) {
            return;
        }
        String ruta = System.getProperty(PROPIEDAD_RUTA);
        if (ruta != null && !ruta.isEmpty()) {
            System.load(ruta);
        } else {
            System.loadLibrary("VornScan");
        }
        cargada = true;
    }
}
