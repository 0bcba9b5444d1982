package es.vorn.kesmo.capture.vornscan.exceptions;

/**
 * Raised by {@link es.vorn.kesmo.capture.vornscan.VornScanJni} when the scanner library returns a
 * result that calls for it; the message is the library's error description.
 */
public class VornScanException extends RuntimeException {

    private static final long serialVersionUID = 1L;

    /**
     * Makes the exception.
     *
     * @param mensaje the scanner library's error description
     */
    public VornScanException(String mensaje) {
        super(mensaje);
    }
}
