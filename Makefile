# make run   - install what is missing, build the module, run examples/quickstart.py
# make test  - install what is missing, build everything, run every C++ and Python test
# make build - install what is missing and build the module
# make build-tests - build the module, the tests and the benchmarks, run nothing
# make install / make uninstall - put the module where /usr/bin/python3 finds it / take it away
# make test-asan - the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
# make bench - build and run the benchmarks
# make conformance - build the module, run the whole conformance matrix against ffmpeg

PYTHON := /usr/bin/python3
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# override: CI adds -Werror even when CMAKE_FLAGS is given on the command line.
ifeq ($(CI),true)
override CMAKE_FLAGS += -DPELORIN_WERROR=ON
endif

# Installing below /usr/local needs root; everything else runs as the caller.
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps configure build build-tests run test test-cpp test-py test-asan bench conformance install uninstall clean

all: build

deps:
	@scripts/install-deps

# The module alone; the tests and benchmarks only when a target runs them.
build: WITH := OFF
build-tests: WITH := ON

build build-tests: deps
	@cmake -S . -B $(BUILD) -G Ninja -DPELORIN_BUILD_TESTS=$(WITH) -DPELORIN_BUILD_BENCH=$(WITH) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) examples/quickstart.py

test: build-tests
	@$(MAKE) --no-print-directory test-cpp test-py

test-cpp:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-py:
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) -m pytest -q -p no:cacheprovider pelorin-py/tests

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELORIN_SANITIZE=ON -DPELORIN_BUILD_TESTS=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0 PYTHONPATH=$(CURDIR)/$(ASAN_BUILD)/python \
	$(PYTHON) -m pytest -q -p no:cacheprovider pelorin-py/tests

bench: build-tests
	@for b in $(BUILD)/bench/bench-*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

conformance: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) scripts/conformance.py --cache $(CURDIR)/$(BUILD)/conformance

install: build
	$(SUDO) cmake --install $(BUILD)

uninstall:
	$(SUDO) cmake -DMANIFEST=$(CURDIR)/$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
