#!/usr/bin/env bash
# Installs what is needed, builds the program alone (no tests, no
# benchmarks) and starts it on a demo sandbox machine (made on first run in
# build-run/demo-machine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-run -DBUILD_TESTING=OFF
machine=$PWD/build-run/demo-machine
[ -f "$machine/machine.ini" ] || scripts/make-demo-machine.sh "$machine"
# The program keeps its language file in the parent of its working directory.
cd "$machine/work"
KAVRINO_MACHINE=$machine exec "$OLDPWD/build-run/bin/Kavrino"
