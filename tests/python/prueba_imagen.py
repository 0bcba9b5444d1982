"""Images as numpy arrays, files, cleaning and filters of the kesmo package,
against the kesmo command and outside decoders (djpeg, ImageMagick)."""
import os
import subprocess

import numpy as np
import pytest

import kesmo
from conftest import entorno, DATOS, ejecutar


def escaneo(nombre):
    return os.path.join(DATOS, "scans", nombre)


def formato(nombre):
    return os.path.join(DATOS, "formats", nombre)


def magick_gris(ruta, color=False):
    """8-bit grey (or blue-green-red) pixels of a file as ImageMagick decodes it."""
    ancho, alto = map(int, subprocess.run(["identify", "-format", "%w %h\n", ruta], capture_output=True, text=True,
                                          check=True, env=entorno()).stdout.split()[:2])
    datos = subprocess.run(["convert", ruta + "[0]", "-depth", "8", "rgb:-" if color else "gray:-"],
                           capture_output=True, check=True, env=entorno()).stdout
    if color:
        return np.frombuffer(datos, dtype=np.uint8).reshape(alto, ancho, 3)[:, :, ::-1]
    return np.frombuffer(datos, dtype=np.uint8).reshape(alto, ancho)


def test_la_vista_comparte_las_filas_de_la_imagen_y_la_mantiene_viva():
    img = kesmo.leer(escaneo("w91frag.jpg"))
    vista = img.pixeles
    assert vista.shape[:2] == (img.alto, img.ancho)
    assert vista.strides[0] % 4 == 0 and vista.strides[0] >= img.ancho * vista.shape[-1] // vista.shape[-1]
    vista[3, 5] = 17
    assert img.pixeles[3, 5] == 17  # one buffer: a second view sees the write
    del img
    assert int(vista.astype(np.int64).sum()) > 0  # the view keeps the image alive (ASan checks the read)


def test_jpeg_igual_que_djpeg():
    ruta = escaneo("w91frag.jpg")
    img = kesmo.leer(ruta)
    pnm = subprocess.run(["djpeg", "-pnm", ruta], capture_output=True, check=True, env=entorno()).stdout
    cabecera = pnm.split(b"\n", 3)
    ancho, alto = map(int, cabecera[1].split())
    esperado = np.frombuffer(cabecera[3], dtype=np.uint8)
    if cabecera[0] == b"P6":
        esperado = esperado.reshape(alto, ancho, 3)[:, :, ::-1]  # RGB -> stored blue, green, red
        assert img.bits == 24
    else:
        esperado = esperado.reshape(alto, ancho)
        assert img.bits == 8
    np.testing.assert_array_equal(img.pixeles, esperado)


@pytest.mark.parametrize("nombre", ["miniswhite-1c-1b.tiff", "minisblack-1c-8b.png", "palette-1c-8b.bmp",
                                    "minisblack-1c-8b.tiff", "rgb-3c-8b.tiff"])
def test_leer_igual_que_imagemagick(nombre):
    ruta = formato(nombre)
    img = kesmo.leer(ruta)
    pixeles = kesmo.desempaquetar(img, 255) if img.bits == 1 else img.pixeles
    np.testing.assert_array_equal(pixeles, magick_gris(ruta, color=img.bits == 24))


def test_desempaquetar_y_empaquetar():
    r = np.random.default_rng(7)
    tinta = (r.random((13, 37)) < 0.3).astype(np.uint8)
    img = kesmo.empaquetar(tinta, dpi=300)
    assert (img.ancho, img.alto, img.bits, img.dpi) == (37, 13, 1, 300)
    assert img.pixeles.shape == (13, 5)
    np.testing.assert_array_equal(kesmo.desempaquetar(img), tinta)  # background 0, ink 1
    np.testing.assert_array_equal(kesmo.desempaquetar(img, 255), np.where(tinta == 1, 0, 255))
    assert not (img.pixeles[:, -1] & 0x07).any()  # padding bits stay 0


@pytest.mark.parametrize("forma", [(5, 7), (5, 7, 3), (1, 1), (9, 4, 3)])
def test_desde_array_copia_con_filas_alineadas(forma):
    a = np.random.default_rng(1).integers(0, 256, forma, dtype=np.uint8)
    img = kesmo.Imagen.desde_array(a[::1])
    assert img.bits == (24 if len(forma) == 3 else 8)
    assert img.pixeles.strides[0] % 4 == 0
    np.testing.assert_array_equal(img.pixeles, a)
    a[0, 0] = 255 - a[0, 0]
    assert not np.array_equal(img.pixeles, a)  # a copy, not a view of `a`


@pytest.mark.parametrize("extension,bits", [("tif", 1), ("tif", 8), ("tif", 24), ("png", 1), ("png", 8),
                                            ("png", 24), ("bmp", 8), ("bmp", 24)])
def test_escribir_y_leer_sin_perdida(tmp_path, extension, bits):
    r = np.random.default_rng(bits)
    if bits == 1:
        img = kesmo.empaquetar(r.random((21, 43)) < 0.4)
    elif bits == 8:
        img = kesmo.Imagen.desde_array(r.integers(0, 256, (21, 43), dtype=np.uint8))
    else:
        img = kesmo.Imagen.desde_array(r.integers(0, 256, (21, 43, 3), dtype=np.uint8))
    ruta = str(tmp_path / f"x.{extension}")
    kesmo.escribir(ruta, img)
    leida = kesmo.leer(ruta)
    if bits == 1:
        # a PNG of 1 bit reads back as 8-bit grey 0/255 (as kesmo limpiar reads it)
        np.testing.assert_array_equal(kesmo.desempaquetar(leida, 255) if leida.bits == 1 else leida.pixeles,
                                      kesmo.desempaquetar(img, 255))
        np.testing.assert_array_equal(magick_gris(ruta), kesmo.desempaquetar(img, 255))
    else:
        np.testing.assert_array_equal(leida.pixeles, img.pixeles)
        if bits == 8:
            np.testing.assert_array_equal(magick_gris(ruta), img.pixeles)


def test_jpeg_escrito_lo_lee_djpeg(tmp_path):
    img = kesmo.leer(escaneo("w91frag.jpg"))
    ruta = str(tmp_path / "x.jpg")
    kesmo.escribir(ruta, img, calidad=95)
    pnm = subprocess.run(["djpeg", "-pnm", ruta], capture_output=True, check=True, env=entorno()).stdout
    assert pnm.split(b"\n", 3)[1] == f"{img.ancho} {img.alto}".encode()


@pytest.mark.parametrize("escaneos,opciones,kwargs", [
    (["lucasta.047.jpg"], [], {}),
    (["w91frag.jpg"], ["--fondo-negro", "--motas", "4"], {"fondo_negro": True, "motas": 4}),
    (["feyn.tif"], ["--sin-lineas", "--sin-masas", "--ventana", "4"],
     {"quitar_lineas": False, "quitar_masas": False, "ventana": 4}),
])
def test_limpiar_igual_que_kesmo_limpiar(tmp_path, escaneos, opciones, kwargs):
    rutas = [escaneo(e) for e in escaneos]
    ejecutar("limpiar", "-j", "1", *opciones, "-o", tmp_path / "kesmo.img", *rutas)
    with kesmo.Contenedor(str(tmp_path / "py.img"), "w") as c:
        for ruta in rutas:
            limpio, info = kesmo.limpiar(kesmo.leer(ruta), **kwargs)
            assert limpio.bits == 1 and set(info) >= {"angulo", "fiable", "recorte"}
            c.anadir(limpio, datos={"ORIGEN": os.path.basename(ruta)})
    assert (tmp_path / "py.img").read_bytes() == (tmp_path / "kesmo.img").read_bytes()


def test_recortar_es_el_trozo_de_los_pixeles():
    img = kesmo.leer(formato("miniswhite-1c-1b.tiff"))
    trozo = kesmo.recortar(img, 10, 5, 40, 30)
    np.testing.assert_array_equal(kesmo.desempaquetar(trozo), kesmo.desempaquetar(img)[5:31, 10:41])
    gris = kesmo.leer(escaneo("w91frag.jpg"))
    np.testing.assert_array_equal(kesmo.recortar(gris, 3, 4, 20, 9).pixeles, gris.pixeles[4:10, 3:21])


def test_umbral_global_y_gris():
    gris = kesmo.leer(escaneo("lucasta.047.jpg"))
    if gris.bits == 24:
        gris = kesmo.gris(gris)
    bn = kesmo.umbral_global(gris, 128)
    np.testing.assert_array_equal(kesmo.desempaquetar(bn), (gris.pixeles < 128).astype(np.uint8))
    local = kesmo.umbral(gris)
    assert (local.ancho, local.alto, local.bits) == (gris.ancho, gris.alto, 1)
    color = kesmo.Imagen.desde_array(np.dstack([np.full((4, 6), v, np.uint8) for v in (10, 200, 60)]))
    # stored blue 10, green 200, red 60: (76 * 60 + 150 * 200 + 28 * 10) / 254
    assert abs(int(kesmo.gris(color).pixeles[0, 0]) - (76 * 60 + 150 * 200 + 28 * 10) // 254) <= 1


def test_girar_cambia_la_inclinacion_medida():
    pagina, _ = kesmo.limpiar(kesmo.leer(escaneo("lucasta.047.jpg")))
    a0, _, fiable0 = kesmo.inclinacion_precisa(pagina)
    a1, _, fiable1 = kesmo.inclinacion_precisa(kesmo.girar(pagina, 2.0))
    assert fiable0 and fiable1
    assert abs((a0 - a1) - 2.0) < 0.2  # turning clockwise by 2 degrees lowers the measure by 2
    assert -34.0 <= kesmo.inclinacion(pagina) <= 29.5


def test_errores_con_el_mensaje_de_la_biblioteca(tmp_path):
    with pytest.raises(kesmo.Error) as e:
        kesmo.leer(str(tmp_path / "no_existe.tif"))
    assert str(e.value).endswith("no_existe.tif: No such file or directory")
    with pytest.raises(kesmo.Error) as e:
        kesmo.Contenedor(formato("rgb-3c-8b.tiff"))
    assert "not a container" in str(e.value)
    with pytest.raises(kesmo.Error) as e:
        kesmo.inclinacion_precisa(kesmo.leer(escaneo("w91frag.jpg")))
    assert e.value.objeto == "KSM_InclinacionPrecisa" and "blanco y negro" in e.value.detalles
    (tmp_path / "roto.jpg").write_bytes(open(escaneo("w91frag.jpg"), "rb").read()[:500])
    with pytest.raises(kesmo.Error):
        kesmo.leer(str(tmp_path / "roto.jpg"))


def test_documentacion():
    assert "numpy view" in kesmo.Imagen.pixeles.__doc__
    assert "kesmo limpiar" in kesmo.limpiar.__doc__
    stub = os.path.join(os.path.dirname(kesmo.__file__), "_kesmo.pyi")
    assert "def limpiar(" in open(stub).read()
