package es.vorn.kesmo.pruebas;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import es.vorn.kesmo.capture.vornscan.VornScanJni;
import es.vorn.kesmo.capture.vornscan.exceptions.VornScanException;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A Java host capturing through libVornScan.so and the SANE device library, from SANE's test
 * backend (VORNSCAN_DISPOSITIVO and SANE_CONFIG_DIR are set by the CTest that runs it): its feeder
 * emptied into a capture batch file, and a jam.
 */
class PruebasEscanerSane {

    private static final Path CWD = Paths.get("").toAbsolutePath();

    @TempDir Path dir;

    private final VornScanJni jni = new VornScanJni();

    @BeforeEach
    void registrar() throws Exception {
        PruebasVornScan.registrador(false, "kesmo.fichero", "kesmo.imagen", "kesmo.filtros");
        Files.writeString(CWD.resolve("Cstconfi.ini"), "[GENERAL]\nAcondicionarImagenes=1\n");
    }

    @AfterEach
    void terminar() {
        jni.liberarScanner();
        jni.cerrarFicherosTemporales();
        jni.terminar();
    }

    // Grey JPEG capture of the grid, 80 x 50 mm at 200 dpi, plus the SANE options given.
    private Path arrancar(String opciones) throws Exception {
        Path ini = dir.resolve("VornScan.ini");
        Files.writeString(ini, "[GENERAL]\nTrazas=1\n[MICR]\nFuente=0\n[IMAGEN]\nFormato=3\n"
                + "[SANE]\nResolucion=200\nAncho=80\nAlto=50\n[SANE_OPCIONES]\ntest-picture=Grid\n" + opciones);
        assertEquals(0, jni.rutaFicheroConfiguracion(ini.toString()));
        assertEquals(0, jni.iniciar());
        assertEquals(0, jni.inicializarScanner());
        assertEquals(0, jni.configurarScanner());
        assertEquals(0, jni.ponerDigitalizacionGris((short) 1));
        Path img = Files.createDirectory(dir.resolve("img"));
        assertEquals(0, jni.ponerDirImg(img.toString()));
        return img;
    }

    @Test
    void alimentadorDelBackendDePruebaHastaVaciarse() throws Exception {
        Path img = arrancar("");
        assertEquals("Noname frontend-tester (test:0)", jni.consultarNumeroSerieScanner());
        int n = 0;
        short r;
        do {
            jni.ponerIdentificadorDoc(String.format("JSANE%07d", n + 1));
            r = jni.procesarDocumento("a.jpg", "r.jpg");
            if (r == jni.getVornscanNoError()) {
                n++;
            }
        } while (r == jni.getVornscanNoError() && n < 20);
        assertEquals(jni.getVornscanSinDocumentos(), r);
        assertEquals("Alimentador sin documentos", jni.consultarDesError());
        assertEquals(10, n);
        assertEquals(0, jni.cerrarFicherosTemporales());

        List<PruebasVornScan.Registro> lote = PruebasVornScan.leerLote(img.resolve("2JSANE00.img"));
        assertEquals(10, lote.size());
        for (PruebasVornScan.Registro reg : lote) {
            assertEquals(7, reg.tipo());
            for (byte[] jpeg : new byte[][] {reg.anverso(), reg.reverso()}) {
                BufferedImage bi = ImageIO.read(new ByteArrayInputStream(jpeg));
                assertEquals(629, bi.getWidth());
                assertEquals(393, bi.getHeight());
                assertEquals(1, bi.getRaster().getNumBands());
            }
        }
        // The grid has ink on its front; the simplex rear is blank.
        BufferedImage frente = ImageIO.read(new ByteArrayInputStream(lote.get(0).anverso()));
        BufferedImage detras = ImageIO.read(new ByteArrayInputStream(lote.get(0).reverso()));
        int tinta = 0;
        int tintaDetras = 0;
        for (int y = 0; y < 393; y++) {
            for (int x = 0; x < 629; x++) {
                tinta += frente.getRaster().getSample(x, y, 0) < 128 ? 1 : 0;
                tintaDetras += detras.getRaster().getSample(x, y, 0) < 128 ? 1 : 0;
            }
        }
        assertTrue(tinta > 629 * 393 / 50, "ink " + tinta);
        assertEquals(0, tintaDetras);
    }

    @Test
    void atascoLanzaConSuMensaje() throws Exception {
        arrancar("read-return-value=SANE_STATUS_JAMMED\n");
        jni.ponerIdentificadorDoc("JSANEATASCO");
        var e = assertThrows(VornScanException.class, () -> jni.procesarDocumento("a.jpg", "r.jpg"));
        assertEquals("Atasco", e.getMessage());
        assertEquals(-542, jni.consultarCodError());
        assertEquals(2017, jni.consultarLineaError());
    }
}
