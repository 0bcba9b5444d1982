"""Shared fixtures of the Python package's tests: the kesmo command, a
signing key of the test's own, the test images, and small containers made
of generated cheque-like images."""
import json
import os
import subprocess

import numpy as np
import pytest

import kesmo

KESMO = os.environ["KESMO_EXE"]
DATOS = os.environ["KESMO_TESTDATA"]


def entorno():
    """The environment of an outside program: without the ASan runtime the
    interpreter was started with (a sanitizer build links its own)."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def ejecutar(*args, estado=0, cwd=None):
    """Runs the kesmo command; its output. Fails unless it exits with `estado`."""
    r = subprocess.run([KESMO, *map(str, args)], capture_output=True, text=True, cwd=cwd, env=entorno())
    assert r.returncode == estado, f"kesmo {args}: {r.returncode}\n{r.stdout}\n{r.stderr}"
    return r.stdout


def info_json(ruta):
    return json.loads(ejecutar("info", "--json", ruta))


@pytest.fixture(scope="session")
def clave(tmp_path_factory):
    ruta = tmp_path_factory.mktemp("clave") / "firma.pem"
    ejecutar("clave", ruta, "-b", "1024")
    os.environ["KESMOFIRMA_CLAVE"] = str(ruta)
    return ruta


def cheque(semilla, ancho=320, alto=144):
    """A 1-bit cheque-like front: a frame, text-like bars and noise, all
    decided by `semilla` (so documents differ)."""
    r = np.random.default_rng(semilla)
    tinta = np.zeros((alto, ancho), dtype=np.uint8)
    tinta[2:4, :] = tinta[-4:-2, :] = 1
    tinta[:, 2:4] = tinta[:, -4:-2] = 1
    for fila in range(20, alto - 20, 18):
        for x in range(10, ancho - 40, 26):
            tinta[fila:fila + 6, x:x + int(r.integers(6, 24))] = 1
    tinta |= (r.random((alto, ancho)) < 0.01).astype(np.uint8)
    return kesmo.empaquetar(tinta)


def reverso_gris(semilla, ancho=160, alto=72):
    r = np.random.default_rng(semilla + 1000)
    return kesmo.Imagen.desde_array(r.integers(150, 256, (alto, ancho), dtype=np.uint8))


def crear_contenedor(ruta, n, primero=0, sellar=True):
    """A container of n documents (1-bit front, grey rear, a code line and
    an amount), each sealed when `sellar`."""
    with kesmo.Contenedor(str(ruta), "w") as c:
        offsets = []
        for i in range(primero, primero + n):
            datos = {"CMC7": f"<0049 1500 27 {i:010d}<", "IMPORTE": f"{i},{i % 100:02d}",
                     "FECHA": f"{1 + i % 28:02d}/03/2024"}
            offsets.append(c.anadir(cheque(i), reverso_gris(i), datos))
    if sellar:
        for o in offsets:
            kesmo.sellar(str(ruta), o)
    return offsets
