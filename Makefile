# The README's two commands: `make run` and `make test`; `make package` builds the Debian package.
# SANITIZE=1 builds and tests with ASan and UBSan in a build folder of its own.
BUILD_DIR ?= $(if $(SANITIZE),build-asan,build)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=$(if $(SANITIZE),Debug,RelWithDebInfo) \
               -DZARVO_WITH_SANITIZERS=$(if $(SANITIZE),ON,OFF)
JOBS ?= $(shell nproc)

.PHONY: run test build deps package

run: build
	$(BUILD_DIR)/bin/ZarvoClient

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --timeout 600 -j $(JOBS)

# build/zarvo-client_<version>_<arch>.deb and its signature, from the same build folder.
package: build
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	scripts/install-deps
