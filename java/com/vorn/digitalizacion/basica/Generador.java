package com.vorn.digitalizacion.basica;

import com.vorn.digitalizacion.basica.excepciones.VornScanException;
import es.vorn.kesmo.capture.vornscan.CargaBiblioteca;

/**
 * The scanner library's native methods for older hosts. The library's state is process-wide and
 * belongs to one thread: every instance drives the same scanner. Results are 0 (done), 1 (no
 * documents), 2 (error) and 3 (fatal); the methods that throw raise a {@link VornScanException}
 * with the library's error description and still return the result.
 */
public class Generador {

    static {
        CargaBiblioteca.cargar();
    }

    /** Makes a handle on the process-wide scanner library. */
    public Generador() {}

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
     * Names the configuration file.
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
     * Sets multiple feeding. Throws on 2 or 3.
     *
     * @param valor 0 off, 1 on
     * @return the result or value
     * @throws VornScanException on the results named
     */
    public native short ponerAlimentacionMultiple(short valor) throws VornScanException;

    /**
     * Multiple feeding.
     *
     * @return the result or value
     */
    public native short consultarAlimentacionMultiple();

    /**
     * Kept for older hosts; has no effect.
     *
     * @param texto ignored
     * @return the result or value
     */
    public native short ponerRutaFicheroCstconfi(String texto);

    /**
     * The first queued document in process as a new object of the class given, made with its constructor {@code (String, String, int, int, int)}; null when none is queued or the class has no such constructor.
     *
     * @param <T> the document class
     * @param clase the document class, such as {@link DocumentoEnProceso}
     * @return the object, or null
     */
    public native <T> T consultarDocumentoEnProceso(Class<T> clase);

    /**
     * Hands a document in process to the library, read through its getters {@code getIdDocumento}, {@code getMarcaje}, {@code getEstadoProceso}, {@code getDocProcesado} and {@code getEstadoDispositivo}; 2 when the object is null or lacks one of them.
     *
     * @param documento the document, such as a {@link DocumentoEnProceso}
     * @return the result or value
     */
    public native short ponerDocumentoEnProceso(Object documento);

    /**
     * Feed mode 0, automatic.
     *
     * @return the result or value
     */
    public native short getVornscanAlimentacionAutomatica();

    /**
     * Feed mode 1, manual.
     *
     * @return the result or value
     */
    public native short getVornscanAlimentacionManual();

    /**
     * Multiple feeding 1, on.
     *
     * @return the result or value
     */
    public native short getVornscanAlimentacionMultipleActivar();

    /**
     * Multiple feeding 0, off.
     *
     * @return the result or value
     */
    public native short getVornscanAlimentacionMultipleDesactivar();
}
