# The README's two commands: `make run` and `make test`.
# SANITIZE=1 builds and tests with ASan and UBSan in a build folder of its own.
BUILD_DIR ?= $(if $(SANITIZE),build-asan,build)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=$(if $(SANITIZE),Debug,RelWithDebInfo) \
               -DZARVO_WITH_SANITIZERS=$(if $(SANITIZE),ON,OFF)
JOBS ?= $(shell nproc)

.PHONY: run test build deps

run: build
	$(BUILD_DIR)/bin/ZarvoClient

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --timeout 600 -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	scripts/install-deps
