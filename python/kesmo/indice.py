"""The SQLite index of stored cheques (one file), written by
``python3 -m kesmo.archivo indexar`` and read by ``kesmo buscar`` and
:func:`buscar`.

Schema (``ESQUEMA``):

``contenedores``: one row per container indexed: ``id``, ``ruta`` (absolute
path, unique), ``tamano`` and ``modificado`` (bytes and mtime in ns when
indexed), ``documentos`` (count), ``error`` (why the container is damaged,
else NULL; its whole documents before the damage are indexed),
``completo`` (1 once all its documents are in).

``documentos``: one row per document: ``contenedor`` (id), ``numero`` (from
1), ``desplazamiento`` (offset of its first image record), ``linea`` (code
line: user data ``CMC7``, else ``E13B``), ``serie`` (user data ``SERIE``, else
the last run of digits of the code line), ``importe`` (user data
``IMPORTE`` in cents: ``1.234,56`` or ``1234.56``), ``fecha`` (``YYYY-MM-DD``:
user data ``FECHA`` as ``dd/mm/yyyy``, ``yyyy-mm-dd`` or ``ddmmyyyy``, else the
container's modification date), ``datos`` (every user-data entry but the
seals, as JSON).  Indexes on ``linea``, ``serie``, ``importe`` and ``fecha``.
"""
import datetime
import json
import os
import re
import sqlite3
import urllib.parse

ESQUEMA = """
CREATE TABLE IF NOT EXISTS contenedores (
    id          INTEGER PRIMARY KEY,
    ruta        TEXT NOT NULL UNIQUE,
    tamano      INTEGER NOT NULL,
    modificado  INTEGER NOT NULL,
    documentos  INTEGER,
    error       TEXT,
    completo    INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS documentos (
    contenedor      INTEGER NOT NULL REFERENCES contenedores(id) ON DELETE CASCADE,
    numero          INTEGER NOT NULL,
    desplazamiento  INTEGER NOT NULL,
    linea           TEXT,
    serie           TEXT,
    importe         INTEGER,
    fecha           TEXT,
    datos           TEXT,
    PRIMARY KEY (contenedor, numero)
);
CREATE INDEX IF NOT EXISTS documentos_linea ON documentos(linea);
CREATE INDEX IF NOT EXISTS documentos_serie ON documentos(serie);
CREATE INDEX IF NOT EXISTS documentos_importe ON documentos(importe);
CREATE INDEX IF NOT EXISTS documentos_fecha ON documentos(fecha);
"""

CAMPOS_SELLO = ("FIRMA",)


def abrir(ruta):
    """The index at `ruta` (created with its schema when missing)."""
    con = sqlite3.connect(ruta)
    con.execute("PRAGMA foreign_keys = ON")
    con.executescript(ESQUEMA)
    return con


def importe_en_centimos(texto):
    """'1.234,56' -> 123456, '12.50' -> 1250, '12' -> 1200; None when not an amount."""
    if texto is None:
        return None
    t = texto.strip().replace(" ", "").replace("\u20ac", "").replace("EUR", "")
    if "," in t:
        t = t.replace(".", "").replace(",", ".")
    elif t.count(".") > 1 or re.fullmatch(r"\d{1,3}(\.\d{3})+", t):
        t = t.replace(".", "")
    if not re.fullmatch(r"-?\d+(\.\d{1,2})?", t):
        return None
    entero, _, dec = t.partition(".")
    signo = -1 if entero.startswith("-") else 1
    return signo * (abs(int(entero)) * 100 + int((dec + "00")[:2]))


def fecha_iso(texto):
    """'31/12/2025', '2025-12-31' or '31122025' -> '2025-12-31'; None otherwise."""
    if not texto:
        return None
    t = texto.strip()
    for formato in ("%d/%m/%Y", "%Y-%m-%d", "%d%m%Y", "%d-%m-%Y", "%Y%m%d"):
        try:
            return datetime.datetime.strptime(t, formato).date().isoformat()
        except ValueError:
            pass
    return None


def _texto(v):
    # User data bytes that are not UTF-8 (lone surrogates) as U+FFFD.
    return None if v is None else v.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def campos(datos, fecha_contenedor):
    """The indexed fields of a document's user data (dict)."""
    linea = _texto(datos.get("CMC7") or datos.get("E13B"))
    serie = _texto(datos.get("SERIE"))
    if serie is None and linea:
        grupos = re.findall(r"\d+", linea)
        serie = grupos[-1] if grupos else None
    fecha = fecha_iso(datos.get("FECHA")) or fecha_contenedor
    resto = {k: v for k, v in datos.items() if k not in CAMPOS_SELLO}
    return linea, serie, importe_en_centimos(datos.get("IMPORTE")), fecha, json.dumps(resto, sort_keys=True)


def buscar(indice, linea=None, serie=None, importe=None, importe_min=None, importe_max=None, desde=None, hasta=None):
    """Documents of the index matching every criterion given, in container
    and document order: (contenedor, numero, desplazamiento, linea).
    linea: part of the code line; importe*: amounts as text ('12,50') or cents
    (int); desde/hasta: dates 'YYYY-MM-DD' (inclusive)."""
    def centimos(v):
        if v is None or isinstance(v, int):
            return v
        c = importe_en_centimos(v)
        if c is None:
            raise ValueError(f"not an amount: {v!r}")
        return c

    condiciones, valores = [], []
    if linea is not None:
        condiciones.append("instr(d.linea, ?) > 0")
        valores.append(linea)
    if serie is not None:
        condiciones.append("d.serie = ?")
        valores.append(serie)
    for op, v in (("=", importe), (">=", importe_min), ("<=", importe_max)):
        if v is not None:
            condiciones.append(f"d.importe {op} ?")
            valores.append(centimos(v))
    for op, v in ((">=", desde), ("<=", hasta)):
        if v is not None:
            condiciones.append(f"d.fecha {op} ?")
            valores.append(fecha_iso(v) or v)
    sql = ("SELECT c.ruta, d.numero, d.desplazamiento, d.linea FROM documentos d "
           "JOIN contenedores c ON c.id = d.contenedor")
    if condiciones:
        sql += " WHERE " + " AND ".join(condiciones)
    sql += " ORDER BY c.ruta, d.numero"
    con = sqlite3.connect("file:" + urllib.parse.quote(os.path.abspath(indice)) + "?mode=ro", uri=True)
    try:
        yield from con.execute(sql, valores)
    finally:
        con.close()
