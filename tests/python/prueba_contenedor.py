"""Containers, seals and the conversion library through the kesmo package,
against the kesmo command on the same files."""
import os
import subprocess

import numpy as np
import pytest

import kesmo
from conftest import entorno, DATOS, cheque, crear_contenedor, ejecutar, info_json, reverso_gris


def escaneo(nombre):
    return os.path.join(DATOS, "scans", nombre)


@pytest.fixture
def importado(tmp_path):
    """A container the kesmo command made: a two-page TIFF, a JPEG pair, a TIFF."""
    ruta = tmp_path / "lote.img"
    ejecutar("importar", ruta, escaneo("feyn.tif"))
    ejecutar("importar", "--pares", ruta, escaneo("w91frag.jpg"), escaneo("lucasta.047.jpg"))
    return ruta


def test_documentos_como_kesmo_info(importado):
    info = info_json(importado)[0] if isinstance(info_json(importado), list) else info_json(importado)
    with kesmo.Contenedor(str(importado)) as c:
        docs = list(c)
        assert len(c) == len(docs) == len(info["documents"]) == 2
        for d, esperado in zip(docs, info["documents"]):
            assert (d.numero, d.desplazamiento) == (esperado["number"], esperado["offset"])
            assert [r.desplazamiento for r in d.imagenes] == [i["offset"] for i in esperado["images"]]
            for r, i in zip(d.imagenes, esperado["images"]):
                assert r.longitud == i["data_length"]
                assert {0: "none", 1: "Group 4", 7: "JPEG"}[r.compresion] == i["compression"]
                img = c.leer(r.desplazamiento)
                assert (img.ancho, img.alto, img.bits) == (i["width"], i["height"], i["bits"])
            assert d.datos == esperado["user_data"]
        assert c.danado() is None
        assert [d.numero for d in c.documentos(desde=2)] == [2]
        assert [d.numero for d in c.documentos(hasta=1)] == [1]


def test_anadir_lo_lee_kesmo(tmp_path):
    ruta = tmp_path / "nuevo.img"
    anverso, reverso = cheque(1), reverso_gris(1)
    with kesmo.Contenedor(str(ruta), "w") as c:
        o1 = c.anadir(anverso, reverso, {"CMC7": "<0049 1500 27 0100123456<", "IMPORTE": "12,50"})
        o2 = c.anadir(cheque(2), None, {"nota": "caf\u00e9", "crudo": b"\xff\x01".decode("utf-8", "surrogateescape")})
    info = info_json(ruta)
    info = info[0] if isinstance(info, list) else info
    assert [d["offset"] for d in info["documents"]] == [o1, o2]
    assert info["documents"][0]["user_data"] == {"CMC7": "<0049 1500 27 0100123456<", "IMPORTE": "12,50"}
    assert info["documents"][1]["user_data"]["crudo"] == "\\xff\\x01"
    with kesmo.Contenedor(str(ruta)) as c:
        d1, d2 = list(c)
        assert d2.datos["crudo"].encode("utf-8", "surrogateescape") == b"\xff\x01"  # bytes round-trip
        np.testing.assert_array_equal(c.array(d1, 0), anverso.pixeles)  # Group 4 is lossless
        assert c.array(d1, 1).shape == (reverso.alto, reverso.ancho)
        with pytest.raises(IndexError):
            c.array(d2, 1)
    # Appending again keeps what is there.
    with kesmo.Contenedor(str(ruta), "a") as c:
        c.anadir(cheque(3))
    assert len(kesmo.Contenedor(str(ruta))) == 3
    with pytest.raises(kesmo.Error):
        kesmo.Contenedor(str(ruta)).anadir(cheque(4))  # opened for reading


def test_sellos_como_kesmo_verificar(tmp_path, clave):
    ruta = tmp_path / "sellado.img"
    offsets = crear_contenedor(ruta, 3)
    with kesmo.Contenedor(str(ruta)) as c:
        assert [c.estado_sellos(d) for d in c] == [("verifica", "verifica")] * 3
    ejecutar("verificar", ruta)
    assert kesmo.comprobar_sello(str(ruta), offsets[1])
    # One byte of the second document's rear changed.
    with kesmo.Contenedor(str(ruta)) as c:
        rear = list(c)[1].imagenes[1]
    datos = bytearray(ruta.read_bytes())
    datos[rear.desplazamiento + 66 + rear.longitud // 2] ^= 0x10
    ruta.write_bytes(bytes(datos))
    with kesmo.Contenedor(str(ruta)) as c:
        assert [c.estado_sellos(d) for d in c] == [("verifica", "verifica"), ("verifica", "no_verifica"),
                                                   ("verifica", "verifica")]
    salida = ejecutar("verificar", ruta, estado=1)
    assert "document 2" not in salida and "document 1" in salida
    assert not kesmo.comprobar_sello(str(ruta), offsets[1])
    # A document sealed on its front only, one without seal.
    otro = tmp_path / "otro.img"
    o = crear_contenedor(otro, 2, sellar=False)
    kesmo.sellar(str(otro), o[0], "anverso")
    with kesmo.Contenedor(str(otro)) as c:
        assert [c.estado_sellos(d) for d in c] == [("verifica", "sin_sello"), ("sin_sello", "sin_sello")]
    a, r = kesmo.firmas(str(otro), o[0])
    assert len(a) == len(r) == 28 and b"\x00" not in a


def test_contenedor_danado(tmp_path):
    ruta = tmp_path / "cortado.img"
    crear_contenedor(ruta, 3, sellar=False)
    datos = ruta.read_bytes()
    ruta.write_bytes(datos[:-40])
    with kesmo.Contenedor(str(ruta)) as c:
        # the third document's rear is cut: its front, whole, is still read
        assert [len(d.imagenes) for d in c] == [2, 2, 1]
        assert "damaged or cut short" in c.danado()
    ejecutar("info", ruta, estado=1)  # the command reports it too


def test_exportar_igual_que_kesmo_exportar(importado, tmp_path):
    ejecutar("exportar", importado, "-o", tmp_path / "k")
    (tmp_path / "p").mkdir()
    with kesmo.Contenedor(str(importado)) as c:
        docs = list(c)
    for d in docs:
        base = tmp_path / "p" / f"lote_{d.numero:04d}"
        kesmo.exportar_tiff(str(importado), d.desplazamiento, f"{base}_anverso.tif", f"{base}_reverso.tif")
    k, p = sorted(os.listdir(tmp_path / "k")), sorted(os.listdir(tmp_path / "p"))
    assert k == p and len(k) >= 3
    for n in k:
        assert (tmp_path / "k" / n).read_bytes() == (tmp_path / "p" / n).read_bytes(), n
    # A TIFF of the document read back equals the stored front.
    uno = str(tmp_path / "uno.tif")
    kesmo.exportar_tiff(str(importado), docs[0].desplazamiento, uno, un_tiff=True)
    with kesmo.Contenedor(str(importado)) as c:
        np.testing.assert_array_equal(kesmo.desempaquetar(kesmo.leer(uno), 255),
                                      kesmo.desempaquetar(c.leer(docs[0].desplazamiento), 255))
    kesmo.tiff_a_jpeg(uno, str(tmp_path / "uno.jpg"))
    subprocess.run(["djpeg", str(tmp_path / "uno.jpg")], capture_output=True, check=True, env=entorno())


def test_importar_igual_que_kesmo_importar(tmp_path):
    ejecutar("importar", "--pares", tmp_path / "k.img", escaneo("w91frag.jpg"), escaneo("lucasta.047.jpg"))
    ejecutar("importar", tmp_path / "k.img", escaneo("feyn.tif"))
    kesmo.importar_jpeg(str(tmp_path / "p.img"), escaneo("w91frag.jpg"), escaneo("lucasta.047.jpg"))
    kesmo.importar_tiff(str(tmp_path / "p.img"), escaneo("feyn.tif"))
    assert (tmp_path / "p.img").read_bytes() == (tmp_path / "k.img").read_bytes()
    with pytest.raises(kesmo.Error) as e:
        kesmo.importar_jpeg(str(tmp_path / "p.img"), str(tmp_path / "no_existe.jpg"))
    assert "VORNTIFF" in str(e.value)
