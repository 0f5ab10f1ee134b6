# qmComm: the Windows DLL (cross-built with MinGW-w64, tested under Wine)
# and its portable core (built and tested natively).
#
#   make setup   install what the build needs (idempotent; apt, as root)
#   make build   the native build, the DLL and its tools (build/dll), the
#                Windows test programs (build/win32, which runs build/dll's DLL)
#   make test    build, then every test: native, and the DLL under Wine
#   make demo    run the demo script through the DLL under Wine
#   make bench   each speed ratio against its peer (bench/run.sh); not a test
#   make fuzz    fuzz the portable code with libFuzzer (clang), 30 s a target
#                (make fuzz SECONDS=600: ten minutes a target)

SHELL := /bin/bash
HOST := build/host
DLL := build/dll
WIN := build/win32
WINE_SERVER := cmake/wine-server

.PHONY: setup build test demo bench fuzz clean

setup:
	@bash cmake/setup.sh

build: setup
	cmake --preset host >/dev/null
	cmake --build --preset host
	cmake --preset dll >/dev/null
	cmake --build --preset dll
	cmake --preset win32 >/dev/null
	cmake --build --preset win32

test: build
	cd $(HOST) && ctest --output-on-failure
	$(WINE_SERVER) start $(WIN)
	status=0; (cd $(WIN) && ctest --output-on-failure) || status=$$?; \
	  $(WINE_SERVER) stop $(WIN); exit $$status

demo: build
	$(WINE_SERVER) start $(WIN)
	status=0; bash examples/run-demo.sh $(HOST) $(WIN) || status=$$?; \
	  $(WINE_SERVER) stop $(WIN); exit $$status

bench: build
	@bash cmake/setup.sh bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench --target bench_crypto bench_peer_cipher qmpack
	bash bench/run.sh build/bench $(WIN)

SECONDS ?= 30

fuzz: setup
	bash tests/fuzz/run.sh --seconds $(SECONDS)

clean:
	-$(WINE_SERVER) stop $(WIN)
	rm -rf build
