#!/usr/bin/env bash
# Makes a sandbox machine in the folder given: a system drive C:, two
# removable 128 MiB cards (sparse image files, each with one FAT32 partition,
# so the card presence probe finds them), one fixed 256 MiB disk, and beside
# the work folder a sample boot image to write to a card (sample-boot.bin).
set -euo pipefail
dir=${1:?usage: make-demo-machine.sh FOLDER}
mkdir -p "$dir/c" "$dir/work"

card() {  # card IMAGE SIZE_MIB LABEL
  local image=$dir/$1
  truncate -s "$2M" "$image"
  # One FAT32 partition from sector 2048 to the end.
  printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$image"
  local sectors=$(( $2 * 2048 - 2048 ))
  mkfs.fat -F 32 -n "$3" -h 2048 --offset=2048 "$image" $(( sectors / 2 )) >/dev/null
}

# 4 KiB that are easy to recognise on a card, not a bootloader: a header line,
# then the bytes 00 to FF over and over.
sample() {  # sample FILE
  local pattern='' i
  for i in $(seq 0 255); do pattern+=$(printf '\\x%02x' "$i"); done
  {
    printf 'KAVRINO SAMPLE BOOT IMAGE - not a bootloader\n'
    for i in $(seq 16); do printf "$pattern"; done
  } > "$1"
  truncate -s 4096 "$1"
}

sample "$dir/sample-boot.bin"
card card1.img 128 CARD1
card card2.img 128 CARD2
truncate -s 256M "$dir/disk3.img"

cat > "$dir/machine.ini" <<'INI'
; A sandbox machine: disks backed by image files, drives backed by folders.
[system]
root = c
device = 0

[disk 1]
image = card1.img
removable = yes

[disk 2]
image = card2.img
removable = yes

[disk 3]
image = disk3.img
removable = no
INI
