#!/usr/bin/env bash
# Installs what is needed, builds the program alone (no tests, no
# benchmarks) and starts it on a demo sandbox machine (made on first run in
# build-run/demo-machine, with a sample boot image, sample-boot.bin).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-run -DBUILD_TESTING=OFF
machine=$PWD/build-run/demo-machine
# A demo machine from before the sample image existed is made again.
[ -f "$machine/machine.ini" ] && [ -f "$machine/sample-boot.bin" ] || scripts/make-demo-machine.sh "$machine"
# The program keeps its language file in the parent of its working directory.
cd "$machine/work"
KAVRINO_MACHINE=$machine exec "$OLDPWD/build-run/bin/Kavrino"
