package es.vorn.kesmo.pruebas;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.vorn.digitalizacion.basica.Generador;
import es.vorn.kesmo.capture.vornscan.VornScanJni;
import org.junit.jupiter.api.Test;

/**
 * Run with the classes of kesmo-vornscan.jar but without the two exception classes: the results
 * that would throw are returned and nothing is raised.
 */
class PruebasSinExcepciones {

    @Test
    void sinClaseDeExcepcionNoSeLanzaNada() throws Exception {
        for (String c : new String[] {"com.vorn.digitalizacion.basica.excepciones.VornScanException",
                "es.vorn.kesmo.capture.vornscan.exceptions.VornScanException"}) {
            assertThrows(ClassNotFoundException.class, () -> Class.forName(c));
        }
        PruebasVornScan.registrador(false, "kesmo.fichero", "kesmo.imagen");
        VornScanJni jni = new VornScanJni();
        Generador gen = new Generador();
        jni.rutaFicheroConfiguracion("no-existe.ini");
        assertEquals(3, jni.iniciar());
        assertEquals(3, gen.iniciar());
        assertEquals("No es posible cargar KSM_FILTROS_COM", gen.consultarDesError());
        assertEquals(2, gen.procesarDocumento(null, "r.tif"));
        assertEquals(2, jni.procesarDocumento("a.tif", null));
        assertEquals(0, jni.terminar());
    }
}
