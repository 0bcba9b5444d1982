// VS_Mensajes.cpp: the message table and the two device-code tables.
#include "VS_Mensajes.h"

namespace vornscan {

namespace {

// Each message's position in the table is its number, and the trailing comment on every entry
// shows it. Mensaje and MensajeDeCodigo hand out these positions, so inserting or removing a line
// would shift every later message. For example, 43 must stay "Atasco" and 122 the missing ink
// cartridge message.
const char* const kMensajes[kNumeroMensajes] = {
    "No hay error",  // 0
    "No es posible cargar KSM_FICHERO_COM",  // 1
    "No es posible cargar KSM_IMAGEN_COM",  // 2
    "No es posible cargar KSM_FILTROS_COM",  // 3
    "No es posible iniciar COM Manager",  // 4
    "No se han cargado los objetos KESMO",  // 5
    "No es posible crear un objeto KSM_FICHERO_COM",  // 6
    "No es posible crear un objeto KSM_IMAGEN_COM",  // 7
    "No es posible crear un objeto KSM_FILTROS_COM",  // 8
    "Error al usar los objetos KESMO",  // 9
    "Error en el thread de ventana",  // 10
    "Error en el thread de imagenes",  // 11
    "Error al crear el Dispositivo",  // 12
    "Error en Bridge Thread",  // 13
    "Error en Polling Thread",  // 14
    "Error en Compression Thread",  // 15
    "Error generico de OCR",  // 16
    "La fuente OCR no esta disponible",  // 17
    "Error al reservar memoria",  // 18
    "No hay puerto USB disponible",  // 19
    "Error al grabar en el fichero de Log",  // 20
    "Identificador de Dispositivo no valido",  // 21
    "Device Object no valido",  // 22
    "Parametro Incorrecto",  // 23
    "Estado Incorrecto",  // 24
    "Error de Dispositivo",  // 25
    "Error de USB",  // 26
    "Error programando FPGA",  // 27
    "Error al grabar E2PROM",  // 28
    "Error al leer E2PROM",  // 29
    "Error en Set Time LEDs",  // 30
    "Error en Set Gains",  // 31
    "Error en Set Offsets",  // 32
    "Error al abrir o cerrar el puerto serie",  // 33
    "Error al enviar comando por el puerto serie",  // 34
    "Activado dispositivo no disponible",  // 35
    "Error en Transfer Thread",  // 36
    "Error desconocido",  // 37
    "Error de USB",  // 38
    "Error de CRC al leer puerto USB",  // 39
    "Tiempo de espera superado, al alimentar documentos",  // 40
    "Tiempo de espera superado, al enviar documento a su cajetin",  // 41
    "Error al obtener el estado del escaner",  // 42
    "Atasco",  // 43
    "Error de comunicacion notificado por el escaner",  // 44
    "Error al alimentar documento",  // 45
    "Cajetin lleno",  // 46
    "Cubierta abierta",  // 47
    "Error al leer el ultimo documento enviado al cajetin",  // 48
    "Error al enviar el comando de alimentar documento",  // 49
    "Error de alimentacion: hay un documento en el track",  // 50
    "Error al establecer el cajetin de destino",  // 51
    "Error al leer el ID del ultimo documento",  // 52
    "Error al leer la longitud del MICR",  // 53
    "Error al leer una porcion del MICR",  // 54
    "La longitud del MICR no coincide",  // 55
    "Buffer Overflow de MICR",  // 56
    "Error al leer el MICR",  // 57
    "No ha sido posible adquirir la imagen",  // 58
    "Error en el thread Compression",  // 59
    "Error de lectura en el escaner",  // 60
    "Error al crear las tablas de compensacion",  // 61
    "Error al decodificar la tarjeta ID",  // 62
    "La aplicacion ha activado un dipositivo no disponible",  // 63
    "Error al cargar el motor OCR",  // 64
    "Tiempo de espera superado al conectar con puerto USB",  // 65
    "Alimentador sin documentos",  // 66
    "Error al liberar el track",  // 67
    "Sobrecarga de software",  // 68
    "El escaner esta en estado Standby",  // 69
    "El firmware no es compatible",  // 70
    "Los datos enviados a la impresora no son validos",  // 71
    "La tarjeta ID contiene informacion no soportada",  // 72
    "La aplicacion esta configurando parametros incorrectos",  // 73
    "El alimentador ha llegado al limite de documentos. Vacie el alimentador",  // 74
    "Esperando vaciar el alimentador debido al limite de documentos alcanzado",  // 75
    "El alimentador esta preparado",  // 76
    "Max DPM no disponible",  // 77
    "La imagen no esta calibrada",  // 78
    "Error al actualizar la tarjeta ID",  // 79
    "No hay prerequisito para actualizar",  // 80
    "Nombre incorrecto de dispositivo USB",  // 81
    "Error al abrir el controlador USB",  // 82
    "Error al cerrar el controlador USB",  // 83
    "Error en Get Pipe Info",  // 84
    "Error en Get Device Descriptor",  // 85
    "Error en llamada a DeviceIoControl",  // 86
    "Error al grabar en Bulk Pipe",  // 87
    "Error al leer desde Bulk Pipe",  // 88
    "Error en control de escritura",  // 89
    "Error en control de lectura",  // 90
    "Error al obtener el estado del enlace",  // 91
    "Error al enviar mensaje de enlace",  // 92
    "Recibir mensaje de enlace",  // 93
    "Programar FPGA",  // 94
    "Realizada comprobacion al programar FPGA",  // 95
    "Grabar E2PROM",  // 96
    "Leer E2PROM",  // 97
    "Set Time LEDs",  // 98
    "Set Gains",  // 99
    "Set Offsets",  // 100
    "Error al grabar en DMA Bulk Pipe",  // 101
    "Error al leer DMA Bulk Pipe - Parametro",  // 102
    "Error al leer DMA Bulk Pipe - Setup",  // 103
    "Error al leer DMA Bulk Pipe - Fase 1",  // 104
    "Error al leer DMA Bulk Pipe - Fase 2",  // 105
    "Error al leer DMA Bulk Pipe - Clear",  // 106
    "Leer Tarjeta ID EEPROM",  // 107
    "Grabar Tarjeta ID EEPROM",  // 108
    "Establecer DPM",  // 109
    "No se ha encontrado el fichero VornScan.ini",  // 110
    "El dispositivo lector de MICR no esta disponible",  // 111
    "El formato de captura de imagen no esta disponible",  // 112
    "El dispositivo impresor no esta disponible",  // 113
    "Valor no valido en la entrada Format de [FRONT IMAGE 1] (VornScan.ini)",  // 114
    "Valor no valido en la entrada Format de [REAR IMAGE 1] (VornScan.ini)",  // 115
    "Valor no valido en la entrada Resolution de [REAR IMAGE 1] (VornScan.ini)",  // 116
    "No es posible convertir el formato de captura de imagen",  // 117
    "Error al grabar el fichero de imagen",  // 118
    "Error al umbralizar la imagen",  // 119
    "Retire todos los documentos del alimentador",  // 120
    "El escaner no esta disponible (no conectado o en fase de inicializacion)",  // 121
    "No es posible digitalizar debido a la falta de cartucho de tinta.",  // 122
    "Error no documentado",  // 123
};

}  // namespace

// Turns a message number into its text by direct indexing, so Mensaje(43) returns "Atasco" and
// Mensaje(118) returns the image-file write error.
const char* Mensaje(int indice) {
    // A number below 0 or at or past kNumeroMensajes gives the undocumented-error text instead of
    // reading outside the table. This covers -1, or a raw device code passed here without going
    // through MensajeDeCodigo first.
    if (indice < 0 || indice >= kNumeroMensajes) return kMensajes[kMensajeNoDocumentado];
    return kMensajes[indice];
}

// Maps a negative device code to a message number for Mensaje. A code not listed, including 0 and
// any positive value, falls through to the undocumented-error message.
short MensajeDeCodigo(int codigo) {
    switch (codigo) {
        // Worked example: -618 gives 25, "Error de Dispositivo". The last group of small negative
        // codes also ends on 25.
        case -619: case -618: return 25;
        // -553 gives 122, the missing ink cartridge message. ResultadoDeCodigo treats this code
        // like a jam.
        case -553: return 122;
        // These five codes are exactly the ones EsAtasco accepts. Both switches must change
        // together, or a jam could be reported as "Atasco" here but not counted as a jam there.
        case -542: case -220: case -217: case -216: case -215: return 43;
        // -212 gives 66, the empty-feeder message. ResultadoDeCodigo gives this same code its own
        // result, 1.
        case -212: return 66;
        // Both codes give 65, the timeout while connecting to the USB port.
        case -126: case -125: return 65;
        case -124: case -100: case -5: case -4: case -3: case -2: case -1: return 25;
        default: return kMensajeNoDocumentado;
    }
}

// The jam test that ResultadoDeCodigo relies on. It is true only for the five codes that
// MensajeDeCodigo maps to 43.
bool EsAtasco(int codigo) {
    switch (codigo) {
        case -542: case -220: case -217: case -216: case -215: return true;
        default: return false;
    }
}

// Sorts a device code into one of three results. Jams and the ink code -553 give 2, the
// empty-feeder code -212 gives 1, and every other code gives 3.
short ResultadoDeCodigo(int codigo) {
    // Tested before -212, though the two sets never overlap. Trace: -215 makes EsAtasco true and
    // returns 2; -553 fails EsAtasco but matches the second test and also returns 2.
    if (EsAtasco(codigo) || codigo == -553) return 2;
    // Only -212 reaches 1. In MensajeDeCodigo that code is the empty feeder (66), not an error of
    // the device.
    if (codigo == -212) return 1;
    // Example: -618 (device error, message 25), -125 (USB timeout) and any unlisted or positive
    // code all end here with 3.
    return 3;
}

}  // namespace vornscan
