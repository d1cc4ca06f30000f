#!/usr/bin/env bash
# Instructions per pixel of the encoder alone, per path and image class,
# counted by valgrind (callgrind, collecting only inside qoi_encoder::encode)
# on 1000 x 1000 generated images: deterministic on a shared machine, where
# timings are not. The plain reference encoder is counted the same way.
#
#   benchmarks/count_instructions.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
once="$root/build/bench/benchmarks/encode_once"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
paths=$("$once" photo 1 1 portable >/dev/null && for p in portable sse2 avx2 avx512; do
    "$once" photo 1 1 "$p" >/dev/null 2>&1 && echo "$p"; done)
printf '| class |'; for p in $paths; do printf ' %s |' "$p"; done; printf '\n|---|'
for p in $paths; do printf -- '---|'; done; printf '\n'
for class in photo noise screenshot gradient; do
    printf '| %s |' "$class"
    for p in $paths; do
        valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect='qoify::qoi_encoder::encode*' \
            "$once" "$class" 1000 1000 "$p" >/dev/null 2>&1
        total=$(callgrind_annotate "$work/out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
        printf ' %.1f |' "$(echo "$total / 1000000" | bc -l)"
    done
    printf '\n'
done
