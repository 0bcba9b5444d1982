package es.vorn.kesmo.pruebas;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.digitalizacion.basica.DocumentoEnProceso;
import com.vorn.digitalizacion.basica.Generador;
import es.vorn.kesmo.capture.vornscan.VornScanJni;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The two native classes in a real JVM against libVornScan.so, through the virtual cheque scanner
 * and the simulation mode. The JVM's working folder, its trace file (VORNSCAN_TRAZA), device
 * script (VORNSCAN_GUION) and registry (KESMO_REGISTRO) are set by the CTest that runs it; the
 * library's state is process-wide, so every case starts and ends the library itself.
 */
class PruebasVornScan {

    private static final Path CWD = Paths.get("").toAbsolutePath();
    private static final Path GUION = Paths.get(System.getenv("VORNSCAN_GUION"));
    private static final Path TRAZA = Paths.get(System.getenv("VORNSCAN_TRAZA"));

    @TempDir Path dir;

    private final VornScanJni jni = new VornScanJni();
    private final Generador gen = new Generador();

    @BeforeEach
    void registrar() throws Exception {
        registrador(false, "kesmo.fichero", "kesmo.imagen", "kesmo.filtros");
        Files.writeString(CWD.resolve("Cstconfi.ini"), "[GENERAL]\nAcondicionarImagenes=1\n");
        Files.deleteIfExists(GUION);
    }

    @AfterEach
    void terminar() {
        jni.liberarScanner();
        jni.cerrarFicherosTemporales();
        jni.terminar();
        jni.limpiarError();
        jni.ponerProceso("\u0002");  // the process code at load
    }

    // Runs kesmo_registrar (-u to unregister) on the component libraries named by the properties.
    static void registrador(boolean quitar, String... propiedades) throws Exception {
        List<String> orden = new ArrayList<>();
        orden.add(System.getProperty("kesmo.registrar"));
        if (quitar) {
            orden.add("-u");
        }
        for (String p : propiedades) {
            orden.add(System.getProperty(p));
        }
        Process p = new ProcessBuilder(orden).inheritIO().start();
        assertEquals(0, p.waitFor());
    }

    private Path ini(String texto) throws IOException {
        Path ruta = dir.resolve("VornScan.ini");
        Files.writeString(ruta, texto);
        return ruta;
    }

    private Path arrancarDispositivo(String guion) throws IOException {
        Files.writeString(GUION, guion);
        Path ruta = ini("[GENERAL]\nTrazas=1\n[MICR]\nFuente=0\n[IMAGEN]\nFormato=1\n");
        assertEquals(0, jni.rutaFicheroConfiguracion(ruta.toString()));
        assertEquals(0, jni.iniciar());
        assertEquals(0, jni.inicializarScanner());
        assertEquals(0, jni.configurarScanner());
        Path img = Files.createDirectory(dir.resolve("img"));
        assertEquals(0, jni.ponerDirImg(img.toString()));
        return img;
    }

    /** One record of a capture batch file. */
    record Registro(String marcador, String id, int tipo, byte[] anverso, byte[] reverso) {}

    private static String texto(byte[] b, int desde, int n) {
        int fin = desde;
        while (fin < desde + n && b[fin] != 0) {
            fin++;
        }
        return new String(b, desde, fin - desde, StandardCharsets.ISO_8859_1);
    }

    // A capture batch file: 61-byte headers (marker 20, identifier 32, type, two lengths) and the images.
    static List<Registro> leerLote(Path ruta) throws IOException {
        byte[] b = Files.readAllBytes(ruta);
        ByteBuffer buf = ByteBuffer.wrap(b).order(ByteOrder.LITTLE_ENDIAN);
        List<Registro> v = new ArrayList<>();
        int p = 0;
        while (p < b.length) {
            assertTrue(b.length - p >= 61, "header cut short");
            int la = buf.getInt(p + 53);
            int lr = buf.getInt(p + 57);
            assertTrue(la >= 0 && lr >= 0 && 61L + la + lr <= b.length - p, "record cut short");
            byte[] a = new byte[la];
            byte[] r = new byte[lr];
            System.arraycopy(b, p + 61, a, 0, la);
            System.arraycopy(b, p + 61 + la, r, 0, lr);
            v.add(new Registro(texto(b, p, 20), texto(b, p + 20, 32), b[p + 52] & 0xFF, a, r));
            p += 61 + la + lr;
        }
        return v;
    }

    private static List<String> traza() throws IOException {
        List<String> v = new ArrayList<>();
        for (String l : Files.readAllLines(TRAZA, StandardCharsets.ISO_8859_1)) {
            v.add(l.length() >= 21 && l.charAt(2) == '/' ? l.substring(21) : l);
        }
        return v;
    }

    @Test
    void sesionCompletaDeCapturaConElEscanerVirtual() throws Exception {
        Path img = arrancarDispositivo("documentos 36\n");
        assertEquals("SB500", jni.consultarModeloScanner());
        assertEquals("KESMO-VIRTUAL-500-0001", jni.consultarNumeroSerieScanner());
        assertEquals("DGSB500", jni.consultarScanner());
        int n = 0;
        short r;
        do {
            jni.ponerIdentificadorDoc(String.format("JAVA%08d", n + 1));
            r = jni.procesarDocumento("a.tif", "r.tif");
            if (r == jni.getVornscanNoError()) {
                n++;
            }
        } while (r == jni.getVornscanNoError() && n < 100);
        assertEquals(jni.getVornscanSinDocumentos(), r);
        assertEquals(36, n);
        assertEquals("Alimentador sin documentos", jni.consultarDesError());
        assertEquals(0, jni.pararDigitalizacion());
        assertEquals(0, jni.liberarScanner());
        assertEquals(0, jni.cerrarFicherosTemporales());
        assertEquals(0, jni.terminar());

        List<Registro> lote = leerLote(img.resolve("2JAVA000.img"));
        assertEquals(36, lote.size());
        for (int i = 0; i < lote.size(); i++) {
            Registro reg = lote.get(i);
            assertEquals("CABECERA_VORNSCAN", reg.marcador());
            assertEquals(String.format("JAVA%08d", i + 1), reg.id());
            assertEquals(1, reg.tipo());
            // Group 4 TIFF files, little-endian.
            assertEquals('I', reg.anverso()[0]);
            assertEquals(42, reg.anverso()[2]);
            assertTrue(reg.reverso().length > 100);
        }
        // The last document's images are the device's files.
        assertArrayEquals(Files.readAllBytes(img.resolve("a.tif")), lote.get(35).anverso());
    }

    @Test
    void sesionEnSimulacion() throws Exception {
        Path sim = Files.createDirectory(dir.resolve("sim"));
        byte[] anverso = new byte[5000];
        for (int i = 0; i < anverso.length; i++) {
            anverso[i] = (byte) (i * 7 + 3);
        }
        Files.write(sim.resolve("AnversoB.tif"), anverso);
        Files.write(sim.resolve("ReversoB.tif"), new byte[] {1, 2, 3});
        Files.writeString(sim.resolve("Sim.dat"), "111\n222\n333\n");
        Path ruta = ini("[GENERAL]\nModo_Simulacion=1\nTrazas=1\n[MICR]\nFuente=0\n[IMAGEN]\nFormato=1\n");
        jni.rutaFicheroConfiguracion(ruta.toString());
        assertEquals(0, jni.iniciar());
        assertEquals(0, jni.rutaSimulacion(sim.toString()));
        assertEquals(0, jni.inicializarScanner());
        assertEquals(0, jni.configurarScanner());
        jni.ponerDirImg(dir.toString());
        jni.ponerIdentificadorDoc("SIMJAVA1");
        for (int i = 0; i < 3; i++) {
            assertEquals(0, jni.procesarDocumento("a", "r"));
        }
        // Sim.dat exhausted: 0, the feeder's error only in the error state.
        assertEquals(0, jni.procesarDocumento("a", "r"));
        assertEquals(-212, jni.consultarCodError());
        jni.cerrarFicherosTemporales();
        List<Registro> lote = leerLote(dir.resolve("2SIMJAVA.img"));
        assertEquals(3, lote.size());
        assertArrayEquals(anverso, lote.get(0).anverso());
    }

    @Test
    void componenteDeFiltrosQueFaltaLanzaLaExcepcionDeCadaClase() throws Exception {
        registrador(true, "kesmo.filtros");
        ini("[GENERAL]\nTrazas=1\n");
        jni.rutaFicheroConfiguracion(dir.resolve("VornScan.ini").toString());
        var e1 = assertThrows(es.vorn.kesmo.capture.vornscan.exceptions.VornScanException.class, jni::iniciar);
        assertEquals("No es posible cargar KSM_FILTROS_COM", e1.getMessage());
        assertEquals(562, jni.consultarLineaError());
        var e2 = assertThrows(com.vorn.digitalizacion.basica.excepciones.VornScanException.class, gen::iniciar);
        assertEquals("No es posible cargar KSM_FILTROS_COM", e2.getMessage());
        assertEquals("No es posible cargar KSM_FILTROS_COM", gen.consultarDesError());
        assertTrue(traza().stream().anyMatch(l -> l.contains("Linea: 565") && l.contains("KSM_FILTROS_COM")));
    }

    @Test
    void alimentadorVacioNoLanza() throws Exception {
        arrancarDispositivo("documentos 0\n");
        assertEquals(1, jni.procesarDocumento("a.tif", "r.tif"));
        assertEquals(1, gen.procesarDocumento("a.tif", "r.tif"));
        assertEquals(-212, gen.consultarCodError());
    }

    @Test
    void procesoTresNombraLotesConLaLetraDeCodigo99() throws Exception {
        Path img = arrancarDispositivo("documentos 2\n");
        assertEquals(0, gen.ponerProceso("3"));
        jni.ponerIdentificadorDoc("PROC0001");
        assertEquals(0, jni.procesarDocumento("a.tif", "r.tif"));
        jni.cerrarFicherosTemporales();
        assertTrue(Files.exists(img.resolve("cPROC000.img")));
        assertEquals(1, leerLote(img.resolve("cPROC000.img")).size());
        // A null process changes nothing.
        assertEquals(0, jni.ponerProceso(null));
        jni.ponerIdentificadorDoc("PROC0002");
        assertEquals(0, jni.procesarDocumento("a.tif", "r.tif"));
        jni.cerrarFicherosTemporales();
        assertEquals(2, leerLote(img.resolve("cPROC000.img")).size());
    }

    @Test
    void documentoEnProcesoNuloSinRegistro() throws Exception {
        assertEquals(0, jni.iniciar());
        assertNull(gen.consultarDocumentoEnProceso(DocumentoEnProceso.class));
        assertNull(gen.consultarDocumentoEnProceso(null));
        assertEquals(0, gen.ponerDocumentoEnProceso(new DocumentoEnProceso("X".repeat(40), "M", 1, 1, 1)));
        // An object without the getters, and null: 2, nothing pending.
        assertEquals(2, gen.ponerDocumentoEnProceso("sin getters"));
        assertEquals(2, gen.ponerDocumentoEnProceso(null));
        List<String> t = traza();
        assertTrue(t.contains("CONSULTAR_DOCUMENTO - No hay registro"), t.toString());
        assertTrue(t.contains("PONER_DOCUMENTO_EN_PROCESO - EstadoProceso : 1"));
        assertTrue(t.contains("PONER_DOCUMENTO_EN_PROCESO - IdDocumento : " + "X".repeat(31)));
        assertTrue(t.contains("PONER_DOCUMENTO_EN_PROCESO - Marcaje : M"));
    }

    @Test
    void documentoEnProcesoEnCola() throws Exception {
        assertEquals(0, jni.iniciar());
        byte[] id = "ID\u20ac1".getBytes(StandardCharsets.UTF_8);
        byte[] marcaje = {'M', 'A', (byte) 0xFF, 'C'};  // not UTF-8: the byte stands for itself
        assertEquals(0, ApoyoNativo.anadirDocumento(id, marcaje, 0, 0, 1));
        // A class without the five-argument constructor: null.
        assertNull(gen.consultarDocumentoEnProceso(String.class));
        DocumentoEnProceso d = gen.consultarDocumentoEnProceso(DocumentoEnProceso.class);
        assertEquals("ID\u20ac1", d.getIdDocumento());
        assertEquals("MA\u00ffC", d.getMarcaje());
        assertEquals(0, d.getEstadoProceso());
        assertEquals(0, d.getDocProcesado());
        assertEquals(1, d.getEstadoDispositivo());
        List<String> t = traza();
        int i = t.indexOf("CONSULTAR_DOCUMENTO - IdDocumento : ID\u00e2\u0082\u00ac1");
        assertTrue(i >= 0, t.toString());
        // Each line is followed by the blank line of its own line feed.
        assertEquals("CONSULTAR_DOCUMENTO - Estado Proceso : 0", t.get(i + 4));
        assertEquals("CONSULTAR_DOCUMENTO - Doc Procesado : 0", t.get(i + 6));
        assertEquals("CONSULTAR_DOCUMENTO - Estado Dispositivo : 1", t.get(i + 8));
        // Handed back processed, it leaves the queue.
        assertEquals(0, gen.ponerDocumentoEnProceso(new DocumentoEnProceso("ID", "M", 0, 1, 1)));
        assertNull(gen.consultarDocumentoEnProceso(DocumentoEnProceso.class));
    }

    @Test
    void lasDosClasesALaVez() throws Exception {
        assertEquals(0, gen.rutaFicheroConfiguracion(ini("[GENERAL]\n").toString()));
        gen.ponerDirDatos("/tmp/datos");
        assertEquals("/tmp/datos", jni.consultarDirDatos());
        jni.ponerCajetin((short) 2);
        assertEquals(2, gen.consultarCajetin());
        gen.ponerAlimentacionMultiple(gen.getVornscanAlimentacionMultipleActivar());
        assertEquals(1, gen.consultarAlimentacionMultiple());
        gen.ponerAlimentacionMultiple(gen.getVornscanAlimentacionMultipleDesactivar());
        assertEquals(0, gen.ponerRutaFicheroCstconfi("/no/importa"));
        // Each class raises its own exception: no names, no document.
        assertThrows(es.vorn.kesmo.capture.vornscan.exceptions.VornScanException.class,
                () -> jni.procesarDocumento(null, null));
        assertThrows(com.vorn.digitalizacion.basica.excepciones.VornScanException.class,
                () -> gen.procesarDocumento("", null));
        short[] constantes = {gen.getVornscanNoError(), gen.getVornscanSinDocumentos(), gen.getVornscanError(),
            gen.getVornscanFatal(), jni.getVornscanNoError(), jni.getVornscanSinDocumentos(), jni.getVornscanError(),
            jni.getVornscanFatal(), gen.getVornscanAlimentacionAutomatica(), gen.getVornscanAlimentacionManual()};
        assertArrayEquals(new short[] {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, constantes);
    }

    @Test
    void registrarErrorYTextos() {
        assertEquals(-77, jni.registrarError(70000, -77, 25));
        assertEquals((short) 70000, jni.consultarLineaError());
        assertEquals(-77, gen.consultarCodError());
        assertEquals("Error de Dispositivo", jni.consultarDesError());
        assertEquals(5, gen.registrarError(1, 5, 500));
        assertEquals("Error no documentado", gen.consultarDesError());
        assertEquals(0, jni.limpiarError());
        assertEquals(0, jni.consultarCodError());
        // Modified UTF-8 both ways, a supplementary character included.
        String s = "Año € \uD834\uDD1E fin";
        jni.ponerCadenaEndoso(s);
        assertEquals(s, gen.consultarCadenaEndoso());
        jni.ponerCadenaMarcaje(null);
        assertEquals("", jni.consultarCadenaMarcaje());
        gen.ponerSellarDoc((short) 1);
        assertEquals(1, jni.consultarSellarDoc());
        gen.ponerSellarDoc((short) 0);
    }
}
