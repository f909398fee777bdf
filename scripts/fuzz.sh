#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each for a bounded time
# (FUZZ_SECONDS, default 30) from its seed corpus and regression inputs.
# A crash, a hang (10 s on one input; 3 s on a card image) or a memory
# blow-up (2 GiB; 1 GiB for a card image) fails the run; the input that
# did it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
scripts/setup.sh

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRINO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/artifacts
# The program runs in the operator's locale; a single-byte one is where
# bytes above 127 count as letters.
latin1=()
if localedef -i en_US -f ISO-8859-1 "$work/en_US.ISO-8859-1" 2>/dev/null; then
  latin1=(LOCPATH="$work" LC_ALL=en_US.ISO-8859-1)
else
  echo "fuzz: no Latin-1 locale could be made; machine.ini is read in the C locale"
fi

passed=0 failed=0
for name in machine_ini profile_text card_image disk_label host_tables; do
  env=()
  [ "$name" = machine_ini ] && env=("${latin1[@]}")
  limits=(-timeout=10 -rss_limit_mb=2048)
  # A card is listed in milliseconds and a few MiB however damaged it is:
  # a loop or a quadratic name that creeps back in shows as a hang here.
  [ "$name" = card_image ] && limits=(-timeout=3 -rss_limit_mb=1024)
  mkdir -p "$work/$name"
  echo "fuzz: $name for ${seconds} s"
  # New inputs go to the first (scratch) folder; the seeds and regression
  # inputs in the tree are only read.
  if env "${env[@]}" "build-fuzz/bin/fuzz_$name" -max_total_time="$seconds" "${limits[@]}" \
       -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
       "$work/$name" "fuzz/corpus/$name" "fuzz/regressions/$name" </dev/null >"$work/$name.log" 2>&1; then
    passed=$((passed + 1))
    grep -E "^stat::number_of_executed_units|^Done [0-9]+ runs" "$work/$name.log" || true
  else
    failed=$((failed + 1))
    tail -60 "$work/$name.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
