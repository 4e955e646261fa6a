# The README's two commands: `make run` and `make test`; `make package` builds the Debian package.
# SANITIZE=1 builds and tests with ASan and UBSan in a build folder of its own.
# CI (CI=true) builds with warnings as errors, so the tree stays free of them.
BUILD_DIR ?= $(if $(SANITIZE),build-asan,build)
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=$(if $(SANITIZE),Debug,RelWithDebInfo) \
               -DZARVO_WITH_SANITIZERS=$(if $(SANITIZE),ON,OFF) \
               -DZARVO_WARNINGS_AS_ERRORS=$(if $(filter true 1,$(CI)),ON,OFF)
JOBS ?= $(shell nproc)
# Most tests wait on timers, servers and other processes more than they compute: twice as many at once as there
# are cores keeps the cores busy. The end-to-end cases each take two of these slots.
TEST_JOBS ?= $(shell echo $$(($(JOBS) * 2)))

.PHONY: run test build configure configure-package deps package

# Only the client and the programs it starts; the test programs are left for `make test`.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target client
	$(BUILD_DIR)/bin/ZarvoClient

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --timeout 600 -j $(TEST_JOBS)

# build/zarvo-client_<version>_<arch>.deb with its signature and build/zarvo-client-drive_<version>_<arch>.deb,
# from the same build folder. The package's build leaves the test and benchmark programs out, so a release key
# signs only what ships.
package: configure-package
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DZARVO_WITH_TESTS=ON -DZARVO_WITH_BENCHMARKS=$(if $(SANITIZE),OFF,ON)

configure-package: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DZARVO_WITH_TESTS=OFF -DZARVO_WITH_BENCHMARKS=OFF

deps:
	scripts/install-deps
