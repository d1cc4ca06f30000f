#!/usr/bin/env bash
# Instructions per pixel of the encoder alone on 64-bit ARM, portable and
# NEON implementations side by side, counted under qemu-user (no ARM machine here to
# time): qemu logs every executed translation block (-d in_asm,exec,nochain)
# and the translation blocks inside the encoder are summed. Images are 6000 x 48 strips
# of the generated classes, so that rows keep their full-width structure;
# or, given a corpus folder (make_real_corpus.sh), each category's first
# images up to 300,000 pixels. Needs g++-aarch64-linux-gnu and
# qemu-user-static.
#
#   benchmarks/count_instructions_qemu.sh [corpus folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=benchmarks/aarch64_build.sh
. "$root/benchmarks/aarch64_build.sh"
build="$root/build/aarch64-count"
build_aarch64 aarch64-count encode_once -DQOIFY_BUILD_BENCHMARKS=ON -DQOIFY_TIMING_BENCHMARK=OFF \
    -DQOIFY_STATIC_RUNTIME=OFF
width=6000 height=48
corpus=${1:-}
budget=300000

# Sums the instructions of executed translation blocks whose function matches the
# pattern (mangled names): each translation block's size comes from its in_asm listing.
# Divides by the pixels encoded, which encode_once prints last but one.
count() {
    local pattern=$1
    shift
    qemu-aarch64-static -d in_asm,exec,nochain -D "$work/trace" "$build/benchmarks/encode_once" "$@" >"$work/out"
    awk -v pattern="$pattern" -v pixels="$(awk '{ print $(NF - 1) }' "$work/out")" '
        function key(address) { sub(/^0x/, "", address); sub(/^0+/, "", address); return address }
        /^IN:/ { listing = 1; first = ""; n = 0; next }
        listing && /^0x[0-9a-f]+:/ { if (first == "") first = key(substr($1, 1, length($1) - 1)); n++; next }
        listing && /^$/ { if (first != "") size[first] = n; listing = 0; next }
        /^Trace / { split($4, parts, "/"); if ($NF ~ pattern) total += size[key(parts[2])] }
        END { printf "%.1f", total / pixels }' "$work/trace"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

plain='_ZN5qoify7testing16plain_qoi_encode'
encoder='_ZN5qoify(7encoder|11qoi_encoder6encode)'
printf '| image | plain encoder | portable | NEON |\n|---|---|---|---|\n'
if [ -n "$corpus" ]; then
    for folder in "$corpus"/*/; do
        compgen -G "$folder*.bmp" >/dev/null || continue
        printf '| %s | %s | %s | %s |\n' "$(basename "$folder")" \
            "$(count "$plain" "$folder" plain "$budget")" \
            "$(count "$encoder" "$folder" portable "$budget")" \
            "$(count "$encoder" "$folder" neon "$budget")"
    done
    exit 0
fi
for class in ${QOIFY_COUNT_CLASSES:-photo noise screenshot gradient}; do
    printf '| %s | %s | %s | %s |\n' "$class" \
        "$(count "$plain" "$class" "$width" "$height" plain)" \
        "$(count "$encoder" "$class" "$width" "$height" portable)" \
        "$(count "$encoder" "$class" "$width" "$height" neon)"
done
