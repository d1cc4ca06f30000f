#!/usr/bin/env bash
# Instructions per pixel of the encoder alone on 64-bit ARM, portable and
# NEON implementations side by side, counted under qemu-user (no ARM machine here to
# time): qemu logs every executed translation block (-d in_asm,exec,nochain)
# and the translation blocks inside the encoder are summed. Images are 6000 x 48 strips
# of the generated classes, so that rows keep their full-width structure.
# Needs g++-aarch64-linux-gnu and qemu-user-static.
#
#   benchmarks/count_instructions_qemu.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for tool in aarch64-linux-gnu-g++ qemu-aarch64-static; do
    command -v "$tool" >/dev/null ||
        { echo "needs $tool (Debian: g++-aarch64-linux-gnu, qemu-user-static)" >&2; exit 1; }
done
build="$root/build/aarch64-count"
cmake -S "$root" -B "$build" -G Ninja --toolchain "$root/cmake/linux-cross.cmake" -DQOIFY_CROSS_ARCH=aarch64 \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQOIFY_BUILD_TOOLS=OFF -DQOIFY_BUILD_BENCHMARKS=ON \
    -DQOIFY_STATIC_RUNTIME=OFF >/dev/null
cmake --build "$build" --target encode_once >/dev/null
width=6000 height=48

# Sums the instructions of executed translation blocks whose function matches the
# pattern (mangled names): each translation block's size comes from its in_asm listing.
count() {
    local pattern=$1
    shift
    qemu-aarch64-static -d in_asm,exec,nochain -D /dev/stdout "$build/benchmarks/encode_once" "$@" |
        awk -v pattern="$pattern" '
            function key(address) { sub(/^0x/, "", address); sub(/^0+/, "", address); return address }
            /^IN:/ { listing = 1; first = ""; n = 0; next }
            listing && /^0x[0-9a-f]+:/ { if (first == "") first = key(substr($1, 1, length($1) - 1)); n++; next }
            listing && /^$/ { if (first != "") size[first] = n; listing = 0; next }
            /^Trace / { split($4, parts, "/"); if ($NF ~ pattern) total += size[key(parts[2])] }
            END { printf "%.1f", total / ('"$width"' * '"$height"') }'
}

printf '| class | plain encoder | portable | NEON |\n|---|---|---|---|\n'
for class in ${QOIFY_COUNT_CLASSES:-photo noise screenshot gradient}; do
    printf '| %s | %s | %s | %s |\n' "$class" \
        "$(count '_ZN5qoify7testing20reference_qoi_encode' "$class" "$width" "$height" reference)" \
        "$(count '_ZN5qoify(7encoder|11qoi_encoder6encode)' "$class" "$width" "$height" portable)" \
        "$(count '_ZN5qoify(7encoder|11qoi_encoder6encode)' "$class" "$width" "$height" neon)"
done
