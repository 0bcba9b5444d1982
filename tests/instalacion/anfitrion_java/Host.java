// The README's Java example ("Capturing from Java"), as written there,
// inside a main: the installation test checks that the lines between the
// two markers are the README's, then compiles and runs it against the
// installed jar and libraries.
import es.vorn.kesmo.capture.vornscan.VornScanJni;

public class Host {
    public static void main(String[] args) {
        // README begins
        VornScanJni vs = new VornScanJni();
        vs.rutaFicheroConfiguracion("VornScan.ini");   // searched: the program's folder, the current one, PATH
        vs.iniciar();                        // components registered, or it throws
        vs.inicializarScanner();
        vs.configurarScanner();
        vs.ponerDirImg(".");                 // anverso.tif and reverso.tif are written here
        short r;
        int n = 0;
        do {
            vs.ponerIdentificadorDoc(String.format("LOTE%08d", ++n));
            r = vs.procesarDocumento("anverso.tif", "reverso.tif");
        } while (r == vs.getVornscanNoError());  // 1: the feeder is empty
        vs.pararDigitalizacion();
        vs.liberarScanner();
        vs.cerrarFicherosTemporales();       // closes the capture batch file
        vs.terminar();
        // README ends
        System.out.println((n - 1) + " documents, last result " + r);
    }
}
