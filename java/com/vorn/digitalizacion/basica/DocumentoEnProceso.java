package com.vorn.digitalizacion.basica;

/**
 * A document in process, as {@link Generador#consultarDocumentoEnProceso(Class)} returns it and
 * {@link Generador#ponerDocumentoEnProceso(Object)} takes it: the document identifier (at most 31
 * bytes reach the library), the marking text (at most 99), and three states.
 */
public class DocumentoEnProceso {

    private final String idDocumento;
    private final String marcaje;
    private final int estadoProceso;
    private final int docProcesado;
    private final int estadoDispositivo;

    /**
     * Makes a document in process.
     *
     * @param idDocumento the document identifier
     * @param marcaje the marking text
     * @param estadoProceso the process state
     * @param docProcesado whether the document is processed (greater than 0)
     * @param estadoDispositivo the device state
     */
    public DocumentoEnProceso(
            String idDocumento, String marcaje, int estadoProceso, int docProcesado, int estadoDispositivo) {
        this.idDocumento = idDocumento;
        this.marcaje = marcaje;
        this.estadoProceso = estadoProceso;
        this.docProcesado = docProcesado;
        this.estadoDispositivo = estadoDispositivo;
    }

    /** @return the document identifier */
    public String getIdDocumento() {
        return idDocumento;
    }

    /** @return the marking text */
    public String getMarcaje() {
        return marcaje;
    }

    /** @return the process state */
    public int getEstadoProceso() {
        return estadoProceso;
    }

    /** @return whether the document is processed (greater than 0) */
    public int getDocProcesado() {
        return docProcesado;
    }

    /** @return the device state */
    public int getEstadoDispositivo() {
        return estadoDispositivo;
    }
}
