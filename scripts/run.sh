#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on a demo sandbox
# machine (made on first run in build/demo-machine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
machine=$PWD/build/demo-machine
[ -f "$machine/machine.ini" ] || scripts/make-demo-machine.sh "$machine"
# The program keeps its language file in the parent of its working directory.
cd "$machine/work"
KAVRINO_MACHINE=$machine exec "$OLDPWD/build/bin/Kavrino"
