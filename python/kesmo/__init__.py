"""KESMO for Python: the image libraries of the cheque-capture suite.

Images are ``kesmo.Imagen`` objects whose pixels are numpy views on their
own rows (``Imagen.pixeles``, no copy); containers are ``kesmo.Contenedor``
(documents, images, user data, appends through the file class); files,
cleaning, skew, rotation, crop, seals and the conversion library are plain
functions.  Errors of the libraries raise ``kesmo.Error`` with their message.

The archive jobs on Dask are in ``kesmo.archivo`` (``python3 -m kesmo.archivo``),
the SQLite index of stored cheques in ``kesmo.indice``.
"""
import numpy as _np

from ._kesmo import (  # noqa: F401
    Contenedor,
    Documento,
    Error,
    Imagen,
    Registro,
    comprobar_sello,
    escribir,
    exportar_tiff,
    firmas,
    gris,
    importar_jpeg,
    importar_tiff,
    inclinacion,
    inclinacion_precisa,
    girar,
    leer,
    limpiar,
    paginas,
    recortar,
    sellar,
    tiff_a_jpeg,
    umbral,
    umbral_global,
)


def desempaquetar(imagen, escala=1):
    """The pixels of a 1-bit Imagen as an (alto, ancho) uint8 array.

    escala=1: each pixel's bit value (0 or 1, as stored); escala=255: ink 0
    (black) and background 255 (white), whatever bit value the image gives
    its ink.
    """
    if imagen.bits != 1:
        raise ValueError("desempaquetar takes a 1-bit image")
    bits = _np.unpackbits(imagen.pixeles, axis=1, count=imagen.ancho)
    if escala == 1:
        return bits
    if escala == 255:
        return _np.where(bits == imagen.tinta, 0, 255).astype(_np.uint8)
    raise ValueError("escala: 1 or 255")


def empaquetar(tinta, dpi=200):
    """A new 1-bit Imagen from an (alto, ancho) array: nonzero pixels are ink."""
    tinta = _np.asarray(tinta)
    if tinta.ndim != 2:
        raise ValueError("empaquetar takes an (alto, ancho) array")
    filas = _np.packbits(tinta != 0, axis=1)
    return Imagen.desde_array(filas, dpi=dpi, ancho=tinta.shape[1])
