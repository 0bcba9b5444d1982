# The two commands of the README:
#   make run   installs what is missing, builds, runs the main job
#   make test  installs what is missing, builds with sanitizers, runs every test
JOBS ?= $(shell nproc)

.PHONY: run test deps build build-asan bench fuzz clean

deps:
	@./herramientas/instalar_dependencias.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMO_SANITIZERS=ON >/dev/null
	cmake --build build-asan -j $(JOBS)

run: build
	./herramientas/trabajo_principal.sh build

test: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESMO_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	./bench/ejecutar.sh build-bench

fuzz: deps
	./fuzz/ejecutar.sh $(SEGUNDOS)

clean:
	rm -rf build build-asan build-bench build-fuzz
