# The two commands of the README:
#   make run   installs what is missing, builds, runs the main job
#   make test  installs what is missing, builds with sanitizers and warnings as
#              errors, runs every test (the fuzz targets over their seeds and
#              the layout of changed lines among them); then the threaded
#              tests again under ThreadSanitizer
JOBS ?= $(shell nproc)

.PHONY: run test deps build build-asan build-tsan bench fuzz clean

deps:
	@./herramientas/instalar_dependencias.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMO_SANITIZERS=ON -DKESMO_WERROR=ON >/dev/null
	cmake --build build-asan -j $(JOBS)

# Only what the threaded tests need: the platform, the component libraries
# and the two test programs.
build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESMO_TSAN=ON >/dev/null
	cmake --build build-tsan -j $(JOBS) --target prueba_descarga prueba_trabajo_paralelo

run: build
	./herramientas/trabajo_principal.sh build

test: build-asan build-tsan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESMO_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	./bench/ejecutar.sh build-bench

fuzz: deps
	./fuzz/ejecutar.sh $(SEGUNDOS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
