#!/usr/bin/env bash
# Whole conversions of the real corpus (make_real_corpus.sh), category by
# category, as a user converting a folder runs them: one process per image,
# qoify against ffmpeg's QOI encoder, with `cat` of the same BMPs as the
# floor. Every image's file from qoify is first checked to equal ffmpeg's
# byte for byte. Medians with hyperfine, the commands in turn. Needs
# hyperfine and ffmpeg (Debian: hyperfine, ffmpeg).
#
#   benchmarks/compare_real_content.sh <corpus folder> [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 <corpus folder> [runs]" >&2; exit 2; }
corpus="$(cd "$1" && pwd)"
runs="${2:-5}"
for tool in hyperfine ffmpeg; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: apt-get install $tool)" >&2; exit 1; }
done
cmake --preset bench >/dev/null
cmake --build --preset bench --target qoify >/dev/null
qoify="$root/build/bench/qoify"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '| category | images | qoify | ffmpeg | qoify / ffmpeg | cat (floor) |\n|---|---|---|---|---|---|\n'
for folder in "$corpus"/*/; do
    category=$(basename "$folder")
    compgen -G "$folder*.bmp" >/dev/null || continue
    rm -rf "$work/$category"
    mkdir -p "$work/$category"
    cp "$folder"*.bmp "$work/$category/"
    cd "$work/$category"
    for image in *.bmp; do
        "$qoify" "$image" >/dev/null
        ffmpeg -nostdin -loglevel error -y -i "$image" "$image.ffmpeg.qoi"
        cmp -s "$image.qoi" "$image.ffmpeg.qoi" || { echo "MISMATCH with ffmpeg: $category/$image" >&2; exit 1; }
    done
    hyperfine --style none --warmup 1 --runs "$runs" -N --export-json "$work/$category.json" \
        "bash -c 'for f in *.bmp; do $qoify \"\$f\" >/dev/null; done'" \
        "bash -c 'for f in *.bmp; do ffmpeg -nostdin -loglevel error -y -i \"\$f\" \"\$f.ffmpeg.qoi\"; done'" \
        "bash -c 'for f in *.bmp; do cat \"\$f\" >/dev/null; done'" >/dev/null
    python3 - "$work/$category.json" "$category" "$(ls ./*.bmp | wc -l)" <<'PY'
import json, sys
medians = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
q, f, c = medians
print(f"| {sys.argv[2]} | {sys.argv[3]} | {q * 1000:.0f} ms | {f * 1000:.0f} ms | {q / f:.3f} | {c * 1000:.0f} ms |")
PY
    cd "$root"
done
