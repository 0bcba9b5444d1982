"""Archive jobs over many containers, on Dask:

    python3 -m kesmo.archivo verificar CONTENEDORES... -o SALIDA.jsonl
    python3 -m kesmo.archivo indexar CONTENEDORES... --indice INDICE.sqlite
    python3 -m kesmo.archivo limpiar CONTENEDORES... -o CARPETA [-d 1-50] [cleaning options]
    python3 -m kesmo.archivo exportar CONTENEDORES... -o CARPETA [-d 3,7] [-f separado|tiff]

CONTENEDORES are paths or glob patterns ("archivo/2019/*.img").  The unit of
work is a container; one of more than --documentos-por-tarea documents (told
by its size first) is split into ranges of documents.  Units run on a
``distributed.LocalCluster`` (--trabajadores, default the processors) or on
the scheduler of --planificador (tcp://HOST:8786), or in this process alone
with --un-proceso.  Results come back in input order and are written as
each unit ends (at most a few units wait), so nothing is held whole.

verificar writes one JSON line per document: ``contenedor``, ``documento``,
``desplazamiento``, ``linea`` (code line or null) and the seal state of
``anverso`` and ``reverso``: ``verifica``, ``no_verifica`` or ``sin_sello``.  A
container that cannot be read, or is damaged past its last whole record, is
reported in one line ``{"contenedor": ..., "error": ...}`` (after the lines
of the documents before the damage) and the job goes on; a document that
cannot be checked has ``error`` instead of its states.  Exit status 1 when
any seal does not verify, a document has none, or any error was reported
(as ``kesmo verificar``).

Faults: a worker that dies loses nothing (Dask runs its units again) and
duplicates nothing (only this process writes, once per unit, in order).  A
job run again over the same output resumes: the lines of the containers it
holds are kept, except those of the last one, which may be incomplete and
is worked again; indexar skips the containers the index already holds
whole and unchanged (same size and modification time), so adding new
containers to an index never reads the old ones again.
"""
import argparse
import glob
import json
import os
import sys
from collections import deque, namedtuple

import kesmo
from kesmo import indice as _indice


# Units of work ---------------------------------------------------------------

# Documents desde ... hasta (None: to the end) of one container; ultima
# when no later unit is of the same container.
Unidad = namedtuple("Unidad", "ruta desde hasta ultima", defaults=(1, None, True))


def expandir(patrones):
    """Paths of the patterns in the order given (each glob sorted), no repeats."""
    vistos, rutas = set(), []
    for p in patrones:
        encontrados = sorted(glob.glob(p)) if glob.has_magic(p) else [p]
        if not encontrados:
            print(f"kesmo.archivo: {p}: no file matches", file=sys.stderr)
        for r in encontrados:
            if r not in vistos:
                vistos.add(r)
                rutas.append(r)
    return rutas


def contar_documentos(ruta):
    """Documents of a container (0 when it cannot be read); nothing but the walk is read."""
    try:
        with kesmo.Contenedor(ruta) as c:
            return len(c)
    except kesmo.Error:
        return 0


def unidades(rutas, por_tarea, seleccion=None):
    """The units of the containers, in order; a container larger than
    `por_tarea` documents at ~1 KiB each is counted and split."""
    for ruta in rutas:
        try:
            tamano = os.path.getsize(ruta)
        except OSError:
            tamano = 0
        tramos = seleccion.tramos if seleccion else [(1, None)]
        if tamano <= por_tarea * 1024 and seleccion is None:
            yield Unidad(ruta)
            continue
        total = contar_documentos(ruta)
        partes = []
        for desde, hasta in tramos:
            hasta = total if hasta is None else min(hasta, total)
            for d in range(desde, hasta + 1, por_tarea):
                partes.append((d, min(d + por_tarea - 1, hasta)))
        if not partes:
            partes = [(1, 0)]  # still opened: a damaged container is reported
        for i, (d, h) in enumerate(partes):
            yield Unidad(ruta, d, h, i == len(partes) - 1)


class Seleccion:
    """Document numbers as `kesmo` takes them: N, N-M, N-, -M, lists, all."""

    def __init__(self, texto):
        self.tramos = []
        if texto in (None, "", "all"):
            self.tramos = [(1, None)]
            return
        for parte in texto.split(","):
            a, guion, b = parte.strip().partition("-")
            try:
                desde = int(a) if a else 1
                hasta = (int(b) if b else None) if guion else desde
            except ValueError:
                raise argparse.ArgumentTypeError(f"bad document selection: {texto!r}")
            if desde < 1 or (hasta is not None and hasta < desde):
                raise argparse.ArgumentTypeError(f"bad document selection: {texto!r}")
            self.tramos.append((desde, hasta))


# The jobs' work on one unit (run on the workers) --------------------------------

def _abrir(unidad):
    """(the unit's container, None), or (None, the line of why it cannot be opened)."""
    try:
        return kesmo.Contenedor(unidad.ruta), None
    except kesmo.Error as e:
        return None, [{"contenedor": unidad.ruta, "error": str(e)}]


def _por_documento(unidad, c, hacer):
    """One line per document of the unit, which hacer(d, linea) fills (a
    kesmo.Error there becomes the line's `error`); a walk that breaks, or a
    container damaged past its last whole record (told by its last unit),
    adds a line with the container's `error`.  Closes c."""
    lineas = []
    with c:
        try:
            for d in c.documentos(unidad.desde, unidad.hasta):
                linea = {"contenedor": unidad.ruta, "documento": d.numero, "desplazamiento": d.desplazamiento}
                try:
                    hacer(d, linea)
                except kesmo.Error as e:
                    linea["error"] = str(e)
                lineas.append(linea)
            motivo = c.danado() if unidad.ultima else None
            if motivo:
                lineas.append({"contenedor": unidad.ruta, "error": motivo})
        except kesmo.Error as e:
            lineas.append({"contenedor": unidad.ruta, "error": str(e)})
    return lineas


def _usar_clave(clave):
    # The signing key of the driver, for workers started without it.
    if clave:
        os.environ["KESMOFIRMA_CLAVE"] = clave


def trabajar_verificar(unidad, campo="FIRMA", clave=None):
    """The JSON lines of the unit's documents (see the module's help)."""
    _usar_clave(clave)
    c, error = _abrir(unidad)
    if c is None:
        return error

    def hacer(d, linea):
        datos = d.datos
        linea["linea"] = datos.get("CMC7") or datos.get("E13B")
        linea["anverso"], linea["reverso"] = c.estado_sellos(d, campo)

    return _por_documento(unidad, c, hacer)


def trabajar_indexar(unidad):
    """(rows of the documents table but the container id, error or None)."""
    try:
        fecha = _fecha_fichero(unidad.ruta)
    except OSError as e:
        return [], e.strerror
    c, error = _abrir(unidad)
    if c is None:
        return [], error[0]["error"]
    filas = []

    def hacer(d, linea):
        filas.append((d.numero, d.desplazamiento) + _indice.campos(d.datos, fecha))

    errores = [l["error"] for l in _por_documento(unidad, c, hacer) if "error" in l]
    return filas, "; ".join(errores) or None


def _fecha_fichero(ruta):
    import datetime
    return datetime.date.fromtimestamp(os.path.getmtime(ruta)).isoformat()


def _nombre_salida(unidad, extension=".img"):
    base = os.path.splitext(os.path.basename(unidad.ruta))[0]
    if unidad.desde != 1 or unidad.hasta is not None:
        base += f"_{unidad.desde}-{unidad.hasta if unidad.hasta is not None else 'fin'}"
    return base + extension


def trabajar_limpiar(unidad, carpeta, opciones, campos_sello=("FIRMA",)):
    """Cleans the front of every document of the unit into a container of
    its own in `carpeta` (written aside, then renamed: never half there);
    user data are copied but the seals, which the new front would break."""
    c, error = _abrir(unidad)
    if c is None:
        return error
    salida = os.path.join(carpeta, _nombre_salida(unidad))
    parcial = os.path.join(carpeta, "." + os.path.basename(salida) + f".{os.getpid()}.parcial")
    try:
        with kesmo.Contenedor(parcial, "w") as s:
            def hacer(d, linea):
                limpio, info = kesmo.limpiar(c.leer(d.imagenes[0].desplazamiento), **opciones)
                reverso = c.leer(d.imagenes[1].desplazamiento) if len(d.imagenes) > 1 else None
                datos = {k: v for k, v in d.datos.items() if k not in campos_sello}
                linea["salida"] = salida
                linea["desplazamiento_salida"] = s.anadir(limpio, reverso, datos)
                linea["angulo"] = round(info["angulo"], 4)

            lineas = _por_documento(unidad, c, hacer)
        os.replace(parcial, salida)
    finally:
        if os.path.exists(parcial):
            os.remove(parcial)
    return lineas


def trabajar_exportar(unidad, carpeta, un_tiff=False, calidad=90):
    """Every document of the unit to files in `carpeta` through the
    conversion library, named as `kesmo exportar` names them."""
    c, error = _abrir(unidad)
    if c is None:
        return error
    prefijo = os.path.splitext(os.path.basename(unidad.ruta))[0]

    def hacer(d, linea):
        base = os.path.join(carpeta, f"{prefijo}_{d.numero:04d}")
        linea["ficheros"] = exportar_documento(unidad.ruta, d.desplazamiento, base, un_tiff, calidad)

    return _por_documento(unidad, c, hacer)


def exportar_documento(ruta, desplazamiento, base, un_tiff=False, calidad=90):
    """The document's files base_anverso.tif/.jpg, base_reverso.tif/.jpg (or
    base.tif with un_tiff); returns the names written."""
    anverso = base + (".tif" if un_tiff else "_anverso.tif")
    reverso = anverso if un_tiff else base + "_reverso.tif"
    posibles = [anverso] if un_tiff else [anverso, reverso, base + "_anverso.jpg", base + "_reverso.jpg"]
    for p in posibles:
        if os.path.exists(p):
            os.remove(p)
    kesmo.exportar_tiff(ruta, desplazamiento, anverso, reverso, un_tiff, calidad)
    return [p for p in posibles if os.path.exists(p)]


# Where the units run ------------------------------------------------------------

class EnProceso:
    """Every unit in this process, one after the other."""

    trabajadores = 1

    def mapa(self, funcion, unidades, *args):
        for u in unidades:
            yield u, funcion(u, *args)

    def cerrar(self):
        pass


class EnDask:
    """Units on a Dask cluster: a LocalCluster of `trabajadores` processes of
    one thread, or the scheduler at `planificador`."""

    def __init__(self, planificador=None, trabajadores=None):
        from distributed import Client, LocalCluster
        self.cluster = None
        if planificador:
            self.cliente = Client(planificador)
        else:
            self.cluster = LocalCluster(n_workers=trabajadores or os.cpu_count() or 1, threads_per_worker=1,
                                        processes=True, dashboard_address=None)
            self.cliente = Client(self.cluster)
        self.trabajadores = max(1, len(self.cliente.scheduler_info().get("workers", {})) or (trabajadores or 1))

    @property
    def panel(self):
        return self.cliente.dashboard_link

    def mapa(self, funcion, unidades, *args):
        """(unit, result) in the order of `unidades`, at most a few units ahead."""
        ventana = 4 * self.trabajadores
        pendientes = deque()
        for u in unidades:
            pendientes.append((u, self.cliente.submit(funcion, u, *args, pure=False)))
            while len(pendientes) >= ventana:
                u0, f = pendientes.popleft()
                yield u0, f.result()
        while pendientes:
            u0, f = pendientes.popleft()
            yield u0, f.result()

    def cerrar(self):
        self.cliente.close()
        if self.cluster is not None:
            self.cluster.close()


# The jobs (run in the driver) ---------------------------------------------------

def reanudar(salida):
    """Containers whose lines the output already holds whole; the lines of
    the last container named (maybe incomplete), a cut line and anything
    after a damaged one are taken off the file.  Read line by line."""
    if not os.path.exists(salida):
        return set()
    hechos, ultimo, inicio_ultimo, pos = set(), None, 0, 0
    with open(salida, "rb+") as f:
        for linea in f:
            if not linea.endswith(b"\n"):
                break
            try:
                contenedor = json.loads(linea)["contenedor"]
            except (ValueError, KeyError, TypeError):
                break
            if contenedor != ultimo:
                if ultimo is not None:
                    hechos.add(ultimo)
                ultimo, inicio_ultimo = contenedor, pos
            pos += len(linea)
        f.truncate(inicio_ultimo if ultimo is not None else pos)
    return hechos


def _escribir_lineas(salida, ejecutor, funcion, unidades_, *args):
    """Runs the units and appends their lines to `salida`; returns the lines'
    (errors, lines without 'verifica' states)."""
    hechos = reanudar(salida)
    pendientes = (u for u in unidades_ if u.ruta not in hechos)
    fallos = 0
    with open(salida, "a", encoding="utf-8") as f:
        for _, lineas in ejecutor.mapa(funcion, pendientes, *args):
            texto = "".join(json.dumps(l) + "\n" for l in lineas)
            f.write(texto)
            f.flush()
            for l in lineas:
                estados = (l.get("anverso"), l.get("reverso"))
                if "error" in l or "no_verifica" in estados or estados == ("sin_sello", "sin_sello"):
                    fallos += 1
                    if "error" in l:
                        print(f"kesmo.archivo: {l['contenedor']}: " +
                              (f"document {l['documento']}: " if "documento" in l else "") + l["error"],
                              file=sys.stderr)
    return fallos


def verificar(rutas, salida, ejecutor, por_tarea=5000, campo="FIRMA"):
    """Writes the seal states of every document; returns the count of
    documents that do not verify plus the errors."""
    return _escribir_lineas(salida, ejecutor, trabajar_verificar, unidades(rutas, por_tarea), campo,
                            os.environ.get("KESMOFIRMA_CLAVE"))


def limpiar(rutas, carpeta, ejecutor, seleccion=None, por_tarea=5000, **opciones):
    os.makedirs(carpeta, exist_ok=True)
    salida = os.path.join(carpeta, "limpiar.jsonl")
    return _escribir_lineas(salida, ejecutor, trabajar_limpiar, unidades(rutas, por_tarea, seleccion), carpeta,
                            opciones)


def exportar(rutas, carpeta, ejecutor, seleccion=None, por_tarea=5000, un_tiff=False, calidad=90):
    os.makedirs(carpeta, exist_ok=True)
    salida = os.path.join(carpeta, "exportar.jsonl")
    return _escribir_lineas(salida, ejecutor, trabajar_exportar, unidades(rutas, por_tarea, seleccion), carpeta,
                            un_tiff, calidad)


def indexar(rutas, ruta_indice, ejecutor, por_tarea=5000):
    """Adds the containers to the index; those it holds whole and unchanged
    are not read.  Returns (containers indexed, documents added, errors)."""
    con = _indice.abrir(ruta_indice)
    try:
        nuevas = []
        for r in rutas:
            absoluta = os.path.abspath(r)
            try:
                st = os.stat(r)
            except OSError as e:
                print(f"kesmo.archivo: {r}: {e.strerror}", file=sys.stderr)
                continue
            fila = con.execute("SELECT id, tamano, modificado, completo FROM contenedores WHERE ruta = ?",
                               (absoluta,)).fetchone()
            if fila and fila[3] and fila[1] == st.st_size and fila[2] == st.st_mtime_ns:
                continue
            with con:
                if fila:
                    con.execute("DELETE FROM contenedores WHERE id = ?", (fila[0],))
                con.execute("INSERT INTO contenedores (ruta, tamano, modificado) VALUES (?, ?, ?)",
                            (absoluta, st.st_size, st.st_mtime_ns))
            nuevas.append(r)
        contenedores = documentos = errores = 0
        for u, (filas, error) in ejecutor.mapa(trabajar_indexar, unidades(nuevas, por_tarea)):
            absoluta = os.path.abspath(u.ruta)
            with con:
                (cid,) = con.execute("SELECT id FROM contenedores WHERE ruta = ?", (absoluta,)).fetchone()
                con.executemany("INSERT OR REPLACE INTO documentos (contenedor, numero, desplazamiento, linea, serie, "
                                "importe, fecha, datos) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                [(cid,) + f for f in filas])
                documentos += len(filas)
                if error:
                    errores += 1
                    print(f"kesmo.archivo: {u.ruta}: {error}", file=sys.stderr)
                    con.execute("UPDATE contenedores SET error = ? WHERE id = ?", (error, cid))
                if u.ultima:
                    con.execute("UPDATE contenedores SET completo = 1, documentos = "
                                "(SELECT count(*) FROM documentos WHERE contenedor = ?) WHERE id = ?", (cid, cid))
                    contenedores += 1
        return contenedores, documentos, errores
    finally:
        con.close()


# Command line -------------------------------------------------------------------

def _argumentos(argv):
    p = argparse.ArgumentParser(prog="python3 -m kesmo.archivo",
                                description="Archive jobs over containers on Dask (verify seals, index, clean, "
                                            "export).")
    sub = p.add_subparsers(dest="trabajo", required=True)

    def comunes(s):
        s.add_argument("contenedores", nargs="+", metavar="CONTENEDOR", help="Container paths or glob patterns")
        s.add_argument("--planificador", metavar="tcp://HOST:8786", help="An existing Dask scheduler")
        s.add_argument("--trabajadores", type=int, help="Workers of the local cluster (default: the processors)")
        s.add_argument("--un-proceso", action="store_true", help="Work in this process alone, without Dask")
        s.add_argument("--documentos-por-tarea", type=int, default=5000,
                       help="Larger containers are split into ranges of this many documents (default 5000)")

    s = sub.add_parser("verificar", help="Every seal of every document, one JSON line per document")
    comunes(s)
    s.add_argument("-o", "--salida", required=True, metavar="SALIDA.jsonl")
    s.add_argument("-c", "--campo", default="FIRMA", help="User-data field of the seals (default FIRMA)")
    s = sub.add_parser("indexar", help="Adds the containers to a SQLite index (kesmo buscar)")
    comunes(s)
    s.add_argument("--indice", required=True, metavar="INDICE.sqlite")
    s = sub.add_parser("limpiar", help="Cleans the fronts of the chosen documents into new containers")
    comunes(s)
    s.add_argument("-o", "--salida", required=True, metavar="CARPETA")
    s.add_argument("-d", "--documentos", type=Seleccion, help="Documents of each container: N, N-M, N-, lists")
    s.add_argument("--fondo-negro", action="store_true")
    s.add_argument("--sin-lineas", action="store_true")
    s.add_argument("--linea-mm", type=float, default=10.0)
    s.add_argument("--grosor-mm", type=float, default=1.5)
    s.add_argument("--ventana", type=int, default=5)
    s.add_argument("--sin-masas", action="store_true")
    s.add_argument("--motas", type=int, default=0)
    s = sub.add_parser("exportar", help="The chosen documents to TIFF/JPEG files (conversion library)")
    comunes(s)
    s.add_argument("-o", "--salida", required=True, metavar="CARPETA")
    s.add_argument("-d", "--documentos", type=Seleccion, help="Documents of each container: N, N-M, N-, lists")
    s.add_argument("-f", "--formato", choices=("separado", "tiff"), default="separado")
    s.add_argument("-q", "--calidad", type=int, default=90)
    return p.parse_args(argv)


def main(argv=None):
    a = _argumentos(argv)
    rutas = expandir(a.contenedores)
    if a.un_proceso:
        ejecutor = EnProceso()
    else:
        ejecutor = EnDask(a.planificador, a.trabajadores)
        print(f"kesmo.archivo: {ejecutor.trabajadores} workers, dashboard {ejecutor.panel}", file=sys.stderr)
    try:
        if a.trabajo == "verificar":
            fallos = verificar(rutas, a.salida, ejecutor, a.documentos_por_tarea, a.campo)
        elif a.trabajo == "indexar":
            n, docs, fallos = indexar(rutas, a.indice, ejecutor, a.documentos_por_tarea)
            print(f"{n} containers, {docs} documents indexed in {a.indice}")
        elif a.trabajo == "limpiar":
            fallos = limpiar(rutas, a.salida, ejecutor, a.documentos, a.documentos_por_tarea,
                             fondo_negro=a.fondo_negro, quitar_lineas=not a.sin_lineas, linea_mm=a.linea_mm,
                             grosor_mm=a.grosor_mm, ventana=a.ventana, quitar_masas=not a.sin_masas, motas=a.motas)
        else:
            fallos = exportar(rutas, a.salida, ejecutor, a.documentos, a.documentos_por_tarea,
                              a.formato == "tiff", a.calidad)
    finally:
        ejecutor.cerrar()
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
