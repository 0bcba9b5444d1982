// trabajo_vorntiff: first document of a container to files with VORNTIFF.
#include "trabajo_vorntiff.h"

#include <cstdio>
#include <filesystem>

#include "VORNTIFF.h"

int ExportarConVorntiff(const std::string& contenedor, const std::string& carpeta) {
    namespace fs = std::filesystem;
    std::printf("== Exportacion con VORNTIFF del primer documento de %s\n", contenedor.c_str());
    std::error_code e;
    // The output folder is emptied and recreated. Errors go to e and are not checked, so a failure
    // here shows up later in the conversion.
    fs::remove_all(carpeta, e);
    fs::create_directories(carpeta, e);
    Inicializar_VORNTIFF();
    // The first document's user data, then its first record.
    short largo = 0;
    // Reads the length of the first record's user data. The && chain stops at the first step that
    // fails, while the file is closed in every case.
    bool bien = AbrirFichero_IMG(contenedor.c_str(), 0) == 0 && SeleccionarImagen_IMG(0) == 0 &&
                CargarDatosUsuario_IMG() == 0 && ConsultarLongDatos_IMG(&largo) == 0;
    CerrarFichero_IMG();
    // The document offset is the user data length plus 22; for example, 40 bytes of user data give
    // offset 62.
    const int offset = 22 + largo;
    const std::string nombre = carpeta + "/documento0.tif";
    bien = bien && Convertir_Doc_IMG_en_TIF(contenedor.c_str(), offset, nombre.c_str(), nombre.c_str()) == 0;
    if (!bien) {
        char mensaje[VORNTIFF_TEXTO];
        short sitio = 0;
        const short codigo = VORNTIFF_ConsultarError(mensaje, &sitio);
        std::printf("FALLO VORNTIFF: %d %s (%d)\n", codigo, mensaje, sitio);
    } else {
        std::printf("  documento en el offset %d exportado; ficheros hechos:\n", offset);
        for (const auto& f : fs::directory_iterator(carpeta))
            std::printf("    %s (%ju bytes)\n", f.path().c_str(), static_cast<uintmax_t>(f.file_size()));
        char ultimo[VORNTIFF_TEXTO];
        VORNTIFF_Consultar_Ultimo_Fic_Convertido(ultimo);
        int ancho = 0, alto = 0, bits = 0;
        // Indexes 0, 1 and 4 are read into width, height and bits.
        VORNTIFF_Consultar_Informacion_Ultimo_Fic(0, &ancho);
        VORNTIFF_Consultar_Informacion_Ultimo_Fic(1, &alto);
        VORNTIFF_Consultar_Informacion_Ultimo_Fic(4, &bits);
        std::printf("  ultimo fichero: %s, %d x %d, %d bits\n", ultimo, ancho, alto, bits);
    }
    Finalizar_VORNTIFF();
    return bien ? 0 : 1;
}
