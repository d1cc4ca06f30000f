#!/usr/bin/env bash
# Instructions per pixel of the encoder alone, per implementation and image class,
# counted by valgrind (callgrind, collecting only inside qoi_encoder::encode)
# on 6000 x 4000 generated images: deterministic on a shared machine, where
# timings are not. The plain encoder of the tests is counted the same way.
# Valgrind does not run AVX-512, so that implementation is not counted.
# Given a corpus folder (make_real_corpus.sh), counts each of its
# categories instead, every image of the category encoded once, with
# each step's share per category.
#
#   benchmarks/count_instructions.sh [corpus folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for tool in valgrind callgrind_annotate bc; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: valgrind, bc)" >&2; exit 1; }
done
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
once="$root/build/bench/benchmarks/encode_once"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${1:-}
paths="plain $(for p in portable sse41 avx2; do
    valgrind -q "$once" photo 1 1 "$p" >/dev/null 2>&1 && echo "$p"; done)"
# The images to count: generated classes at 6000 x 4000, or the corpus's categories.
images=(photo noise screenshot gradient)
if [ -n "$corpus" ]; then
    images=()
    for folder in "$corpus"/*/; do
        compgen -G "$folder*.bmp" >/dev/null && images+=("${folder%/}")
    done
fi
# encode_once's arguments for an image class or a category folder.
once_arguments() {
    if [ -d "$1" ]; then echo "$1"; else echo "$1 6000 4000"; fi
}
# Pixels encoded by one run, from encode_once's last word.
pixels_of() {
    # shellcheck disable=SC2046
    "$once" $(once_arguments "$1") plain | awk '{ print $(NF - 1) }'
}
printf '| image |'; for p in $paths; do printf ' %s |' "$p"; done; printf '\n|---|'
for p in $paths; do printf -- '---|'; done; printf '\n'
for image in "${images[@]}"; do
    printf '| %s |' "$(basename "$image")"
    pixels=$(pixels_of "$image")
    for p in $paths; do
        collect='qoify::qoi_encoder::encode*'
        [ "$p" = plain ] && collect='qoify::testing::plain_qoi_encode*'
        # shellcheck disable=SC2046
        valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="$collect" \
            "$once" $(once_arguments "$image") "$p" >/dev/null 2>&1
        total=$(callgrind_annotate "$work/out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
        printf ' %.1f |' "$(echo "$total / $pixels" | bc -l)"
    done
    printf '\n'
done

# Each step's share on the photo-like image, from a build that keeps the
# steps out of line (QOIFY_COUNT_STEPS).
steps_build="$root/build/count-steps"
cmake -S "$root" -B "$steps_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOIFY_BUILD_BENCHMARKS=ON \
    -DCMAKE_CXX_FLAGS=-DQOIFY_COUNT_STEPS >/dev/null
cmake --build "$steps_build" --target encode_once >/dev/null
# The stretch pipeline's steps (portable, SSE2) and the AVX2 groups' steps.
step_of() {
    case "$1" in
    *load_keys*) echo "1 load and positions" ;;
    *index_hits*) echo "2 index query" ;;
    *choose_chunks*) echo "3 chunk choice" ;;
    *store_keys*) echo "4 index update" ;;
    *repeating_pixels*) echo "run probe" ;;
    *encode_three_channels*) echo "5 packing, runs and the loop" ;;
    *::load*) echo "1 load" ;;
    *prepare_candidates*) echo "2 candidates" ;;
    *find_hits_and_emit*) echo "3+4 index and emission" ;;
    *find_hits*) echo "3 index" ;;
    *prepare_slots* | *store_slots* | *emit_slots*) echo "4 emission" ;;
    *encode_sparse*) echo "sparse mode" ;;
    *end_of_run*) echo "run skipping" ;;
    *) echo "rest" ;;
    esac
}
steps_of_image=photo
[ -n "$corpus" ] && steps_of_image=all
for image in "${images[@]}"; do
    [ "$steps_of_image" = all ] || [ "$image" = "$steps_of_image" ] || continue
    pixels=$(pixels_of "$image")
    echo
    echo "Instructions per pixel by step, $(basename "$image"):"
    for p in $paths; do
        [ "$p" = plain ] && continue
        # shellcheck disable=SC2046
        valgrind --tool=callgrind --callgrind-out-file="$work/steps" \
            --toggle-collect='qoify::qoi_encoder::encode*' \
            "$steps_build/benchmarks/encode_once" $(once_arguments "$image") "$p" >/dev/null 2>&1
        printf '%s:' "$p"
        callgrind_annotate --inclusive=no "$work/steps" 2>/dev/null | grep -E '^ *[0-9,]+ \(' |
            grep -v 'PROGRAM TOTALS' |
            while read -r count _ name; do echo "$(step_of "$name")|${count//,/}"; done |
            awk -F'|' -v pixels="$pixels" '{sum[$1] += $2} END {for (s in sum) printf " %s %.1f;\n", s, sum[s] / pixels}' |
            sort | tr -d '\n'
        echo
    done
done
