"""The archive jobs of kesmo.archivo on a LocalCluster of two workers: the
same output as one process, a killed worker, a damaged container, a resumed
job; the index and `kesmo buscar`."""
import json
import os
import signal
import sqlite3
import subprocess
import sys

import pytest

import kesmo
from kesmo import archivo
from conftest import entorno, KESMO, crear_contenedor, ejecutar


@pytest.fixture(scope="module")
def cluster():
    e = archivo.EnDask(trabajadores=2)
    yield e
    e.cerrar()


@pytest.fixture(scope="module")
def archivo_(tmp_path_factory, clave):
    """Eight small containers (one tampered, one with an unsealed document),
    a cut one and a file that is not a container, in a fixed order."""
    d = tmp_path_factory.mktemp("archivo")
    rutas = []
    for i in range(8):
        ruta = d / f"lote{i}.img"
        offsets = crear_contenedor(ruta, 4, primero=10 * i, sellar=i != 5)
        if i == 5:
            kesmo.sellar(str(ruta), offsets[0])
        rutas.append(str(ruta))
    with kesmo.Contenedor(rutas[3]) as c:
        rear = list(c)[2].imagenes[1]
    datos = bytearray(open(rutas[3], "rb").read())
    datos[rear.desplazamiento + 66 + 5] ^= 0x01
    open(rutas[3], "wb").write(bytes(datos))
    cortado = d / "lote_cortado.img"
    crear_contenedor(cortado, 3, primero=200)
    cortado.write_bytes(cortado.read_bytes()[:-25])
    ajeno = d / "lote_ajeno.img"
    ajeno.write_bytes(b"esto no es un contenedor\n" * 10)
    return rutas[:4] + [str(cortado), str(ajeno)] + rutas[4:]


def lineas(ruta):
    return [json.loads(l) for l in open(ruta, encoding="utf-8")]


@pytest.fixture(scope="module")
def un_proceso(archivo_, tmp_path_factory):
    salida = tmp_path_factory.mktemp("uno") / "uno.jsonl"
    archivo.verificar(archivo_, str(salida), archivo.EnProceso())
    return salida


def test_un_proceso_frente_a_kesmo_verificar(archivo_, un_proceso):
    ls = lineas(un_proceso)
    por_contenedor = {}
    for l in ls:
        por_contenedor.setdefault(l["contenedor"], []).append(l)
    assert list(por_contenedor) == archivo_  # input order
    for ruta in archivo_:
        mias = por_contenedor[ruta]
        if ruta.endswith("ajeno.img"):
            assert mias == [{"contenedor": ruta, "error": "Formato de fichero desconocido"}]  # the library's
            continue
        if ruta.endswith("cortado.img"):
            # the third document's rear is cut off: its seal cannot be checked
            assert [l.get("documento") for l in mias] == [1, 2, 3, None]
            assert "could not check" in mias[2]["error"] and "damaged or cut short" in mias[-1]["error"]
            continue
        r = subprocess.run([KESMO, "verificar", ruta], capture_output=True, text=True, env=entorno())
        malos = {l["documento"] for l in mias if "verifica" != l["anverso"] or "verifica" != l["reverso"]}
        assert (r.returncode == 0) == (not malos)
        for l in mias:
            assert (f"document {l['documento']} " in r.stdout) == (l["documento"] not in malos)
            assert l["linea"].startswith("<0049 1500 27 ")
    estados = {(os.path.basename(l["contenedor"]), l.get("documento")): (l.get("anverso"), l.get("reverso")) for l in ls}
    assert estados[("lote3.img", 3)] == ("verifica", "no_verifica")
    assert estados[("lote5.img", 1)] == ("verifica", "verifica")
    assert estados[("lote5.img", 2)] == ("sin_sello", "sin_sello")


def test_dos_trabajadores_igual_que_un_proceso(archivo_, un_proceso, cluster, tmp_path):
    salida = tmp_path / "dos.jsonl"
    fallos = archivo.verificar(archivo_, str(salida), cluster)
    assert salida.read_bytes() == un_proceso.read_bytes()
    assert fallos == 1 + 3 + 1 + 2  # a tampered rear, three unsealed documents, the cut document, two containers
    # Containers split into ranges of one document give the same lines.
    partida = tmp_path / "partida.jsonl"
    archivo.verificar(archivo_, str(partida), cluster, por_tarea=1)
    assert partida.read_bytes() == un_proceso.read_bytes()


class MataUnTrabajador(archivo.EnDask):
    """Kills one worker process as soon as the first result is back."""

    def mapa(self, funcion, unidades, *args):
        matado = False
        for r in super().mapa(funcion, unidades, *args):
            if not matado:
                pids = self.cliente.run(os.getpid)
                os.kill(sorted(pids.values())[0], signal.SIGKILL)
                matado = True
            yield r


def test_trabajador_matado_no_pierde_ni_duplica(archivo_, un_proceso, tmp_path):
    e = MataUnTrabajador(trabajadores=2)
    try:
        salida = tmp_path / "matado.jsonl"
        archivo.verificar(archivo_, str(salida), e, por_tarea=1)
    finally:
        e.cerrar()
    assert salida.read_bytes() == un_proceso.read_bytes()


def test_reanuda_lo_que_la_salida_tiene(archivo_, un_proceso, tmp_path):
    completo = un_proceso.read_bytes()
    ls = completo.split(b"\n")
    salida = tmp_path / "reanudada.jsonl"
    # Stopped inside the third container, in the middle of a line.
    hechas = [l for l in ls if b"lote2.img" in l or b"lote0.img" in l or b"lote1.img" in l]
    salida.write_bytes(b"\n".join(hechas[:-2]) + b"\n" + hechas[-2][:17])
    # The first two containers are not read again: moved away, they would give errors.
    os.rename(archivo_[0], archivo_[0] + ".aparte")
    try:
        archivo.verificar(archivo_, str(salida), archivo.EnProceso())
    finally:
        os.rename(archivo_[0] + ".aparte", archivo_[0])
    assert salida.read_bytes() == completo


def test_linea_de_ordenes(archivo_, un_proceso, tmp_path):
    salida = tmp_path / "cli.jsonl"
    r = subprocess.run([sys.executable, "-m", "kesmo.archivo", "verificar", *archivo_[:2], "-o", str(salida),
                        "--un-proceso"], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert salida.read_bytes() == b"".join(l + b"\n" for l in un_proceso.read_bytes().split(b"\n")
                                           if b"lote0.img" in l or b"lote1.img" in l)
    r = subprocess.run([sys.executable, "-m", "kesmo.archivo", "verificar", *archivo_, "-o", str(tmp_path / "b.jsonl"),
                        "--un-proceso"], capture_output=True, text=True)
    assert r.returncode == 1 and "lote_ajeno.img: Formato de fichero desconocido" in r.stderr


def test_indexar_y_buscar(archivo_, cluster, tmp_path):
    indice = str(tmp_path / "indice.sqlite")
    n, docs, errores = archivo.indexar(archivo_[:4], indice, cluster)
    assert (n, docs, errores) == (4, 16, 0)
    uno = str(tmp_path / "uno.sqlite")
    archivo.indexar(archivo_[:4], uno, archivo.EnProceso())
    consulta = "SELECT c.ruta, numero, desplazamiento, linea, serie, importe, fecha, datos FROM documentos " \
               "JOIN contenedores c ON c.id = contenedor ORDER BY 1, 2"
    assert sqlite3.connect(indice).execute(consulta).fetchall() == sqlite3.connect(uno).execute(consulta).fetchall()

    # kesmo buscar: part of a code line, an amount, a date range.
    salida = ejecutar("buscar", "--indice", indice, "--linea", "0000000012")
    with kesmo.Contenedor(archivo_[1]) as c:
        d = list(c)[2]
    assert salida == f"{os.path.abspath(archivo_[1])}\t3\t{d.desplazamiento}\t<0049 1500 27 0000000012<\n"
    assert [l.split("\t")[1] for l in ejecutar("buscar", "--indice", indice, "--importe", "21,21").splitlines()] == ["2"]
    assert len(ejecutar("buscar", "--indice", indice, "--importe-min", "30", "--importe-max", "31.99").splitlines()) == 2
    fechas = ejecutar("buscar", "--indice", indice, "--desde", "01/03/2024", "--hasta", "2024-03-03").splitlines()
    assert sorted(int(l.split("\t")[3][-11:-1]) for l in fechas) == [0, 1, 2, 30]
    assert [tuple(map(str, t)) for t in kesmo.indice.buscar(indice, linea="0000000012")] == \
        [tuple(salida.rstrip("\n").split("\t"))]
    # Parameters are bound: a quote is just text, the table stays.
    ejecutar("buscar", "--indice", indice, "--linea", "'; DROP TABLE documentos; --", estado=1)
    assert sqlite3.connect(indice).execute("SELECT count(*) FROM documentos").fetchone() == (16,)
    # Exported images are those of kesmo exportar.
    ejecutar("buscar", "--indice", indice, "--linea", "0000000012", "-o", tmp_path / "b")
    ejecutar("exportar", archivo_[1], "-d", "3", "-o", tmp_path / "e")
    # (exportar also writes the user data beside the images, NAME.json)
    imagenes = sorted(f for f in os.listdir(tmp_path / "e") if not f.endswith(".json"))
    assert sorted(os.listdir(tmp_path / "b")) == imagenes
    for f in imagenes:
        assert (tmp_path / "b" / f).read_bytes() == (tmp_path / "e" / f).read_bytes()

    # New containers are added; the old ones are not read again (same rows, same ids).
    antes = sqlite3.connect(indice).execute("SELECT id, ruta FROM contenedores ORDER BY id").fetchall()
    n, docs, errores = archivo.indexar(archivo_, indice, cluster)
    assert (n, docs, errores) == (6, 16 + 3, 2)  # lote4..7 whole, the cut one (3), the foreign file
    despues = sqlite3.connect(indice).execute("SELECT id, ruta FROM contenedores ORDER BY id").fetchall()
    assert despues[:len(antes)] == antes and len(despues) == len(archivo_)
    cortado = sqlite3.connect(indice).execute(
        "SELECT documentos, error FROM contenedores WHERE ruta = ?", (os.path.abspath(archivo_[4]),)).fetchone()
    assert cortado[0] == 3 and "damaged" in cortado[1]


def test_limpiar_y_exportar(archivo_, cluster, tmp_path):
    fallos = archivo.limpiar(archivo_[:2], str(tmp_path / "l"), cluster, archivo.Seleccion("2-3"))
    assert fallos == 0
    ls = lineas(tmp_path / "l" / "limpiar.jsonl")
    assert [(os.path.basename(l["contenedor"]), l["documento"]) for l in ls] == \
        [("lote0.img", 2), ("lote0.img", 3), ("lote1.img", 2), ("lote1.img", 3)]
    with kesmo.Contenedor(ls[0]["salida"]) as c, kesmo.Contenedor(archivo_[0]) as o:
        docs, originales = list(c), list(o)
        assert len(docs) == 2 and "FIRMA" not in docs[0].datos
        assert docs[0].datos["CMC7"] == originales[1].datos["CMC7"]
        esperado, _ = kesmo.limpiar(o.leer(originales[1].imagenes[0].desplazamiento))
        assert (c.array(docs[0]) == esperado.pixeles).all()
    archivo.exportar(archivo_[:1], str(tmp_path / "x"), cluster, archivo.Seleccion("4"))
    ejecutar("exportar", archivo_[0], "-d", "4", "-o", tmp_path / "k")
    for f in os.listdir(tmp_path / "k"):
        if not f.endswith(".json"):  # kesmo exportar's user data beside the images
            assert (tmp_path / "x" / f).read_bytes() == (tmp_path / "k" / f).read_bytes()
