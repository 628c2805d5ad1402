# make run   - install what is missing, build, run examples/quickstart.py
# make test  - install what is missing, build, run every C++ and Python test
# make build - install what is missing and build
# make test-asan - the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
# make bench - build and run the benchmarks

PYTHON := /usr/bin/python3
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DPELORIN_WERROR=ON
endif

.PHONY: all deps build run test test-cpp test-py test-asan bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) examples/quickstart.py

test: build
	@$(MAKE) --no-print-directory test-cpp test-py

test-cpp:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-py:
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) -m pytest -q -p no:cacheprovider pelorin-py/tests

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELORIN_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	ASAN_OPTIONS=detect_leaks=0 PYTHONPATH=$(CURDIR)/$(ASAN_BUILD)/python \
	$(PYTHON) -m pytest -q -p no:cacheprovider pelorin-py/tests

bench: build
	@for b in $(BUILD)/bench/bench-*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
