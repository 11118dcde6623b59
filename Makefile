# Two commands set everything up on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts the program
#   make test   installs what is missing, builds with sanitizers, runs every test
# and one more builds the Debian package:
#   make package  builds build/package/mottel_<version>_<arch>.deb and checks it with lintian

SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz
BENCH_DIR := build/bench
PACKAGE_DIR := build/package

# The tests that drive the desktop program on an X server, and its wallpaper on the desktops'
# own software: Xfce, the GNOME, Cinnamon and MATE settings through dconf, feh and xwallpaper.
X11_TEST_PACKAGES := xvfb xdotool x11-utils imagemagick dbus-daemon procps \
                     xfconf xfdesktop4 libglib2.0-bin dconf-gsettings-backend \
                     gsettings-desktop-schemas cinnamon-desktop-data mate-desktop-common \
                     feh xwallpaper

# Debian packages the build and the tests need.
PACKAGES := cmake ninja-build g++ pkg-config \
            libgtest-dev libgmock-dev libbenchmark-dev \
            zlib1g-dev libjpeg62-turbo-dev \
            qt6-base-dev qt6-translations-l10n libgl-dev fonts-ipafont-gothic \
            pngcheck clang-format \
            man-db groff-base appstream desktop-file-utils bash-completion dpkg-dev parallel \
            $(X11_TEST_PACKAGES)
# Only the fuzzers and the comparisons in bench/ need these.
FUZZ_PACKAGES := clang libclang-rt-14-dev
BENCH_PACKAGES := hyperfine imagemagick graphicsmagick netpbm libjpeg-turbo-progs bc libpng-dev time
CROSSCHECK_PACKAGES := g++-aarch64-linux-gnu qemu-user-static
# make package: dpkg-shlibdeps (dpkg-dev) and file for CPack's dependencies, and lintian.
PACKAGE_PACKAGES := dpkg-dev file lintian

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi
endef

.PHONY: deps build run test bench fuzz crosscheck install package clean

deps:
	$(call install_missing,$(PACKAGES))

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOTTEL_TESTS=OFF

build: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	@bash tools/run.sh $(RELEASE_DIR) $(ARGS)

$(TEST_DIR)/build.ninja:
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMOTTEL_SANITIZE=ON -DMOTTEL_TESTS=ON

test: deps $(TEST_DIR)/build.ninja
	bash tools/check-format.sh
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: deps
	$(call install_missing,$(BENCH_PACKAGES))
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOTTEL_TESTS=OFF -DMOTTEL_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bash bench/run.sh $(BENCH_DIR)

FUZZ_SECONDS ?= 60
fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DMOTTEL_SANITIZE=ON -DMOTTEL_FUZZ=ON -DMOTTEL_TESTS=OFF -DMOTTEL_APP=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The engine built for aarch64 (extended precision in software) against this machine's build.
crosscheck: deps
	$(call install_missing,$(CROSSCHECK_PACKAGES))
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) bash tools/crosscheck/run.sh build/crosscheck

PREFIX ?= /usr/local
install: build
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# The release build with Debian's hardening flags (dpkg-buildflags), packed by CPack; lintian
# fails the target on any error and lists the warnings.
package: deps
	$(call install_missing,$(PACKAGE_PACKAGES))
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOTTEL_TESTS=OFF \
	    -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	rm -f $(PACKAGE_DIR)/mottel_*.deb
	cd $(PACKAGE_DIR) && cpack -G DEB
	lintian --fail-on error $(PACKAGE_DIR)/mottel_*.deb
	@echo "Built: $$(ls $(PACKAGE_DIR)/mottel_*.deb) (install with: sudo apt-get install ./$$(ls $(PACKAGE_DIR)/mottel_*.deb))"

clean:
	rm -rf build
