package es.vorn.kesmo.capture.vornscan;

import es.vorn.kesmo.capture.vornscan.exceptions.VornScanException;

/**
 * The scanner library's native methods . The library's state is process-wide and
 * belongs to one thread: every instance drives the same scanner. Results are 0 (done), 1 (no
 * documents), 2 (error) and 3 (fatal); the methods that throw raise a {@link VornScanException}
 * with the library's error description and still return the result.
 */
public class VornScanJni {

    static {
        CargaBiblioteca.cargar();
    }

    /** Makes a handle on the process-wide scanner library. */
    public VornScanJni() {}

    /**
     * Starts the library: configuration, trace file, component check. Throws on any result but 0.
     *
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short iniciar() throws VornScanException;

    /**
     * Shuts the library down. Throws on 2 or 3.
     *
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short terminar() throws VornScanException;

    /**
     * Starts the scanner. Throws on any result but 0.
     *
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short inicializarScanner() throws VornScanException;

    /**
     * Applies the capture settings to the scanner. Throws on any result but 0.
     *
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short configurarScanner() throws VornScanException;

    /**
     * Feeds and captures one document, its images written under the names given. Throws on 2 or 3; 1 (feeder empty) does not throw.
     *
     * @param anverso file name of the front image
     * @param reverso file name of the rear image
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short procesarDocumento(String anverso, String reverso) throws VornScanException;

    /**
     * Stops the capture. Throws on 2 or 3.
     *
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short pararDigitalizacion() throws VornScanException;

    /**
     * Sets the feed mode. Throws on 2 or 3.
     *
     * @param modo 0 automatic, 1 manual
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short ponerModoAlimentacion(short modo) throws VornScanException;

    /**
     * Releases the scanner.
     *
     * @return the result or value
     */
    public native short liberarScanner();

    /**
     * Closes the capture batch files.
     *
     * @return the result or value
     */
    public native short cerrarFicherosTemporales();

    /**
     * The site of the last error.
     *
     * @return the result or value
     */
    public native short consultarLineaError();

    /**
     * The code of the last error.
     *
     * @return the code
     */
    public native int consultarCodError();

    /**
     * The description of the last error.
     *
     * @return the text
     */
    public native String consultarDesError();

    /**
     * Clears the error state.
     *
     * @return the result or value
     */
    public native short limpiarError();

    /**
     * Raises an error in the library's error state.
     *
     * @param linea the site (stored as 16 bits)
     * @param codigo the code
     * @param indice the message index, 0 to 123 (outside: 123)
     * @return the code
     */
    public native int registrarError(int linea, int codigo, int indice);

    /**
     * Sets the image folder.
     *
     * @param texto the folder
     * @return the result or value
     */
    public native short ponerDirImg(String texto);

    /**
     * The image folder.
     *
     * @return the text
     */
    public native String consultarDirImg();

    /**
     * Sets the data folder.
     *
     * @param texto the folder
     * @return the result or value
     */
    public native short ponerDirDatos(String texto);

    /**
     * The data folder.
     *
     * @return the text
     */
    public native String consultarDirDatos();

    /**
     * Sets the endorsement text.
     *
     * @param texto the text
     * @return the result or value
     */
    public native short ponerCadenaEndoso(String texto);

    /**
     * The endorsement text.
     *
     * @return the text
     */
    public native String consultarCadenaEndoso();

    /**
     * Sets the marking text.
     *
     * @param texto the text
     * @return the result or value
     */
    public native short ponerCadenaMarcaje(String texto);

    /**
     * The marking text.
     *
     * @return the text
     */
    public native String consultarCadenaMarcaje();

    /**
     * Sets the identifier of the next document.
     *
     * @param texto the identifier
     * @return the result or value
     */
    public native short ponerIdentificadorDoc(String texto);

    /**
     * The document identifier.
     *
     * @return the text
     */
    public native String consultarIdentificadorDoc();

    /**
     * Sets stamping.
     *
     * @param valor 0 off, 1 on
     * @return the result or value
     */
    public native short ponerSellarDoc(short valor);

    /**
     * Stamping.
     *
     * @return the result or value
     */
    public native short consultarSellarDoc();

    /**
     * Sets endorsing.
     *
     * @param valor 0 off, 1 on
     * @return the result or value
     */
    public native short ponerEndosarDoc(short valor);

    /**
     * Endorsing.
     *
     * @return the result or value
     */
    public native short consultarEndosarDoc();

    /**
     * Sets marking.
     *
     * @param valor 0 off, 1 on
     * @return the result or value
     */
    public native short ponerMarcarDoc(short valor);

    /**
     * Marking.
     *
     * @return the result or value
     */
    public native short consultarMarcarDoc();

    /**
     * Sets the output pocket.
     *
     * @param valor the pocket
     * @return the result or value
     */
    public native short ponerCajetin(short valor);

    /**
     * The output pocket.
     *
     * @return the result or value
     */
    public native short consultarCajetin();

    /**
     * Sets grey capture.
     *
     * @param valor 0 black and white, 1 grey
     * @return the result or value
     */
    public native short ponerDigitalizacionGris(short valor);

    /**
     * Grey capture.
     *
     * @return the result or value
     */
    public native short consultarDigitalizacionGris();

    /**
     * The timer interval of the configuration.
     *
     * @return the result or value
     */
    public native short consultarIntervaloTimer();

    /**
     * The feed mode.
     *
     * @return the result or value
     */
    public native short consultarModoAlimentacion();

    /**
     * Names the configuration file (default {@code VornScan.ini}). A name holding a {@code /} is
     * taken as it is; any other is searched in the program's folder, the current folder, then the
     * folders of {@code PATH}. An INI file; every value a decimal number, a missing key its default:
     * <table>
     * <caption>Keys of the configuration file</caption>
     * <tr><th>section</th><th>key</th><th>default</th><th>use</th></tr>
     * <tr><td>GENERAL</td><td>Modo_Simulacion</td><td>0</td><td>non-zero: no device, images from
     *     the simulation folder ({@link #rutaSimulacion(String)})</td></tr>
     * <tr><td>GENERAL</td><td>Trazas</td><td>0</td><td>above 0: the trace file is written</td></tr>
     * <tr><td>GENERAL</td><td>Alimentacion_Multiple</td><td>0</td><td>initial multiple-feed
     *     setting</td></tr>
     * <tr><td>GENERAL</td><td>Intervalo_Timer</td><td>1000</td><td>returned by
     *     {@code consultarIntervaloTimer}</td></tr>
     * <tr><td>GENERAL</td><td>Veces_Espera, Intervalo_Espera</td><td>30, 100</td><td>stored
     *     only</td></tr>
     * <tr><td>MICR</td><td>Fuente</td><td>0</td><td>code-line translation: 0 table 0, 1 table 1,
     *     3 chosen per document, other values none</td></tr>
     * <tr><td>MICR</td><td>Espacios</td><td>2</td><td>stored only</td></tr>
     * <tr><td>IMAGEN</td><td>Formato</td><td>1</td><td>capture format: 1 black-and-white TIFF files
     *     (the only value allowed without grey capture); 3 or 4 grey JPEG files, which need
     *     {@link #ponerDigitalizacionGris(short)} with 1. Any other pairing fails every document with
     *     "No es posible convertir el formato de captura de imagen"</td></tr>
     * <tr><td>IMAGEN</td><td>Resolucion, Calidad, Threshold</td><td>200, 90, 1</td><td>stored
     *     only</td></tr>
     * <tr><td>PRINTER</td><td>Enable, Position, Image_Path</td><td>1, 800, empty</td><td>stored
     *     only</td></tr>
     * </table>
     * GENERAL is read by {@link #iniciar()}, the other sections by {@link #configurarScanner()}.
     * When the file is not found, the other sections' values stay as they were: 0 before a first
     * successful read, and {@code Formato} 0 fails every document, so a host names a file that
     * exists. A second file, {@code Cstconfi.ini} in the current folder (not searched), has one key:
     * {@code [GENERAL] AcondicionarImagenes}, default 0: above 0 the images go to capture batch files
     * in the image folder instead of the two files each capture names.
     *
     * @param texto the path
     * @return the result or value
     */
    public native short rutaFicheroConfiguracion(String texto);

    /**
     * Sets the process code: the string's first byte (a null string changes nothing).
     *
     * @param texto the process
     * @return the result or value
     */
    public native short ponerProceso(String texto);

    /**
     * The scanner family.
     *
     * @return the text
     */
    public native String consultarScanner();

    /**
     * Result 0, done.
     *
     * @return the result or value
     */
    public native short getVornscanNoError();

    /**
     * Result 1, no documents.
     *
     * @return the result or value
     */
    public native short getVornscanSinDocumentos();

    /**
     * Result 2, error.
     *
     * @return the result or value
     */
    public native short getVornscanError();

    /**
     * Result 3, fatal.
     *
     * @return the result or value
     */
    public native short getVornscanFatal();

    /**
     * Names the simulation folder.
     *
     * @param texto the folder
     * @return the result or value
     */
    public native short rutaSimulacion(String texto);

    /**
     * The scanner brand, known after {@link #inicializarScanner()}.
     *
     * @return the text
     */
    public native String consultarMarcaScanner();

    /**
     * The scanner model, known after {@link #inicializarScanner()}.
     *
     * @return the text
     */
    public native String consultarModeloScanner();

    /**
     * The scanner identification, known after {@link #inicializarScanner()}.
     *
     * @return the text
     */
    public native String consultarNumeroSerieScanner();
}
