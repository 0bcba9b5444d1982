#!/usr/bin/env python3
"""Benchmark of the archive jobs (python3 -m kesmo.archivo) against the
kesmo command, on a generated archive of at least 100,000 documents.

    python3 bench/archivo.py [BUILD_TREE] [--documentos N]

The archive: one container of 2,000 sealed documents (1-bit Group 4 front
96 x 40, grey JPEG rear 48 x 24, code line, amount, date) copied to reach N
documents (the seals sign the records' bytes, so every copy verifies); kept
in BUILD_TREE/bench_archivo for the next run.  The key is a 512-bit one of
its own, so the RSA work does not hide the layers being compared.

Printed, as medians of interleaved repetitions (documents per second):
  verificar: the kesmo command (`kesmo verificar`, one process per
  container, one after the other), kesmo.archivo in this process without
  Dask (--un-proceso), on a LocalCluster of 1 and of 2 workers; the ratio
  2 workers / 1 worker and the per-document overhead of the Python layer
  against the kesmo command.
  indexar: the same without the kesmo command (which has no index; `kesmo
  info --json`, the nearest walk in C++, decodes every image, so it is
  printed for scale only).
Warm: files in the page cache, cluster started (its start-up is printed
apart); cold: the first run of each, right after the archive was written.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("arbol", nargs="?", default="build-bench")
    p.add_argument("--documentos", type=int, default=100_000)
    p.add_argument("--repeticiones", type=int, default=3)
    a = p.parse_args()
    arbol = os.path.abspath(a.arbol)
    sys.path.insert(0, os.path.join(arbol, "python"))
    import numpy as np
    import kesmo
    from kesmo import archivo

    kesmo_exe = os.path.join(arbol, "herramientas", "kesmo")
    carpeta = os.path.join(arbol, "bench_archivo")
    clave = os.path.join(carpeta, "clave.pem")
    por_contenedor = 2000
    n_contenedores = max(1, -(-a.documentos // por_contenedor))
    rutas = [os.path.join(carpeta, f"lote{i:04d}.img") for i in range(n_contenedores)]
    os.makedirs(carpeta, exist_ok=True)
    if not os.path.exists(clave):
        subprocess.run([kesmo_exe, "clave", clave, "-b", "512"], check=True, capture_output=True)
    os.environ["KESMOFIRMA_CLAVE"] = clave
    if not all(os.path.exists(r) for r in rutas):
        t = time.perf_counter()
        r = np.random.default_rng(1)
        primero = rutas[0] + ".nuevo"
        with kesmo.Contenedor(primero, "w") as c:
            offsets = []
            for i in range(por_contenedor):
                tinta = (r.random((40, 96)) < 0.15).astype(np.uint8)
                reverso = kesmo.Imagen.desde_array(r.integers(120, 256, (24, 48), dtype=np.uint8))
                offsets.append(c.anadir(kesmo.empaquetar(tinta), reverso,
                                        {"CMC7": f"<0049 1500 27 {i:010d}<", "IMPORTE": f"{i % 5000},{i % 100:02d}",
                                         "FECHA": f"{1 + i % 28:02d}/{1 + i % 12:02d}/2024"}))
        for o in offsets:
            kesmo.sellar(primero, o)
        os.replace(primero, rutas[0])
        for ruta in rutas[1:]:
            shutil.copyfile(rutas[0], ruta + ".nuevo")
            os.replace(ruta + ".nuevo", ruta)
        print(f"archive written: {len(rutas)} containers, {len(rutas) * por_contenedor} documents, "
              f"{time.perf_counter() - t:.1f} s", flush=True)
    documentos = len(rutas) * por_contenedor
    salida = os.path.join(carpeta, "salida.jsonl")
    indice = os.path.join(carpeta, "indice.sqlite")

    def kesmo_verificar():
        for ruta in rutas:
            subprocess.run([kesmo_exe, "verificar", ruta], check=True, stdout=subprocess.DEVNULL)

    def kesmo_info():
        for ruta in rutas:
            subprocess.run([kesmo_exe, "info", "--json", ruta], check=True, stdout=subprocess.DEVNULL)

    def limpio(ruta):
        if os.path.exists(ruta):
            os.remove(ruta)

    def py_verificar(ejecutor):
        limpio(salida)
        assert archivo.verificar(rutas, salida, ejecutor) == 0

    def py_indexar(ejecutor):
        limpio(indice)
        archivo.indexar(rutas, indice, ejecutor)

    t = time.perf_counter()
    uno = archivo.EnDask(trabajadores=1)
    dos = archivo.EnDask(trabajadores=2)
    print(f"two LocalClusters (1 and 2 workers) started in {time.perf_counter() - t:.1f} s", flush=True)
    local = archivo.EnProceso()
    casos = {
        "verificar": {"kesmo": kesmo_verificar, "python": lambda: py_verificar(local),
                      "dask 1": lambda: py_verificar(uno), "dask 2": lambda: py_verificar(dos)},
        "indexar": {"kesmo info --json": kesmo_info, "python": lambda: py_indexar(local),
                    "dask 1": lambda: py_indexar(uno), "dask 2": lambda: py_indexar(dos)},
    }
    try:
        for trabajo, programas in casos.items():
            tiempos = {n: [] for n in programas}
            frio = {}
            for rep in range(a.repeticiones + 1):
                orden = list(programas.items())
                if rep % 2:
                    orden.reverse()
                for nombre, f in orden:
                    t = time.perf_counter()
                    f()
                    s = time.perf_counter() - t
                    if rep == 0:
                        frio[nombre] = s
                    else:
                        tiempos[nombre].append(s)
            print(f"== {trabajo}: {documentos} documents in {len(rutas)} containers")
            print(f"{'':22s} {'warm doc/s':>12s} {'cold doc/s':>12s}")
            med = {n: statistics.median(v) for n, v in tiempos.items()}
            for n in programas:
                print(f"{n:22s} {documentos / med[n]:12.0f} {documentos / frio[n]:12.0f}")
            print(f"ratio 2 workers / 1 worker: {med['dask 1'] / med['dask 2']:.2f} (warm), "
                  f"{frio['dask 1'] / frio['dask 2']:.2f} (cold)")
            if "kesmo" in med:
                por_doc = (med["python"] - med["kesmo"]) / documentos * 1e6
                print(f"Python layer, one process, against the kesmo command: "
                      f"{100 * (med['python'] / med['kesmo'] - 1):+.1f} % ({por_doc:+.1f} us per document), "
                      f"cold {100 * (frio['python'] / frio['kesmo'] - 1):+.1f} %")
            print(flush=True)
    finally:
        uno.cerrar()
        dos.cerrar()


if __name__ == "__main__":
    main()
