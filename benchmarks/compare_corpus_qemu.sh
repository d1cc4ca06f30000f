#!/usr/bin/env bash
# Every image of a corpus (make_real_corpus.sh) converted by the 64-bit ARM
# build under qemu-user (its NEON implementation) and by this machine's
# build, the two files compared byte for byte: the NEON implementation's
# exactness on real images, where no ARM machine is at hand. (This
# machine's own implementations are checked against the plain encoder by
# bench_encoder's corpus check.) Needs g++-aarch64-linux-gnu and
# qemu-user-static.
#
#   benchmarks/compare_corpus_qemu.sh <corpus folder>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 <corpus folder>" >&2; exit 2; }
corpus=$1
# shellcheck source=benchmarks/aarch64_build.sh
. "$root/benchmarks/aarch64_build.sh"
build_aarch64 aarch64-program qoify
arm="$root/build/aarch64-program"
cmake --preset program >/dev/null
cmake --build --preset program >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=0 differing=0
for image in "$corpus"/*/*.bmp; do
    cp "$image" "$work/in.bmp"
    "$root/build/program/qoify" "$work/in.bmp" >/dev/null
    mv "$work/in.bmp.qoi" "$work/here.qoi"
    qemu-aarch64-static "$arm/qoify" "$work/in.bmp" >/dev/null
    if ! cmp -s "$work/in.bmp.qoi" "$work/here.qoi"; then
        echo "differs: $image"
        differing=$((differing + 1))
    fi
    images=$((images + 1))
done
echo "$images images, $differing differing"
[ "$differing" -eq 0 ]
