#!/usr/bin/env bash
# Installs what is needed and makes the Debian package (installing under
# /usr) in build-deb/; prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Debian's hardening flags: the program runs as root.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  scripts/build.sh build-deb -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
(cd build-deb && cpack -G DEB >cpack.log 2>&1) || { cat build-deb/cpack.log; exit 1; }
ls "$PWD"/build-deb/kavrino_*.deb
