#!/usr/bin/env bash
# Whole conversions of the real corpus (make_real_corpus.sh), category by
# category, as a user converting a folder runs them: one process per image,
# qoify against ffmpeg's QOI encoder, with `cat` of the same BMPs as the
# floor. With BASELINE=<commit>, qoify built from that commit (in a git
# worktree) is timed beside them. Every image's file from qoify is first
# checked to equal ffmpeg's (and the baseline's) byte for byte. Medians
# with hyperfine, the commands in turn; pin it to a core (taskset -c N) on
# a shared machine. Needs hyperfine and ffmpeg (Debian: hyperfine, ffmpeg).
#
#   [BASELINE=<commit>] benchmarks/compare_real_content.sh <corpus folder> [runs]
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
baseline_qoify=""
if [ -n "${BASELINE:-}" ]; then
    # shellcheck source=benchmarks/baseline_build.sh
    . "$root/benchmarks/baseline_build.sh"
    build_baseline_qoify "$BASELINE" bench
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${BASELINE:-}" ]; then
    printf '| category | images | MB | qoify | %s | qoify / %s | ffmpeg | qoify / ffmpeg | cat (floor) |\n' "$BASELINE" "$BASELINE"
    printf '|---|---|---|---|---|---|---|---|---|\n'
else
    printf '| category | images | MB | qoify | ffmpeg | qoify / ffmpeg | cat (floor) |\n|---|---|---|---|---|---|---|\n'
fi
for folder in "$corpus"/*/; do
    category=$(basename "$folder")
    compgen -G "$folder*.bmp" >/dev/null || continue
    rm -rf "${work:?}/$category"
    mkdir -p "$work/$category"
    cp "$folder"*.bmp "$work/$category/"
    cd "$work/$category"
    for image in *.bmp; do
        "$qoify" "$image" >/dev/null
        ffmpeg -nostdin -loglevel error -y -i "$image" "$image.ffmpeg.qoi"
        cmp -s "$image.qoi" "$image.ffmpeg.qoi" || { echo "MISMATCH with ffmpeg: $category/$image" >&2; exit 1; }
        if [ -n "$baseline_qoify" ]; then
            "$baseline_qoify" "$image" >/dev/null
            cmp -s "$image.qoi" "$image.ffmpeg.qoi" || { echo "MISMATCH with the baseline: $category/$image" >&2; exit 1; }
        fi
    done
    # The baseline's command only with a baseline: qoify, [baseline,] ffmpeg, cat.
    baseline_command=()
    [ -n "$baseline_qoify" ] && baseline_command=("bash -c 'for f in *.bmp; do $baseline_qoify \"\$f\" >/dev/null; done'")
    hyperfine --style none --warmup 1 --runs "$runs" -N --export-json "$work/$category.json" \
        "bash -c 'for f in *.bmp; do $qoify \"\$f\" >/dev/null; done'" \
        "${baseline_command[@]}" \
        "bash -c 'for f in *.bmp; do ffmpeg -nostdin -loglevel error -y -i \"\$f\" \"\$f.ffmpeg.qoi\"; done'" \
        "bash -c 'for f in *.bmp; do cat \"\$f\" >/dev/null; done'" >/dev/null
    images=(./*.bmp)
    python3 - "$work/$category.json" "$category" "${#images[@]}" "$(du -cm ./*.bmp | tail -1 | cut -f1)" \
        "${BASELINE:-}" <<'PY'
import json, sys
medians = [r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]]
q, f, c = medians[0], medians[-2], medians[-1]
row = f"| {sys.argv[2]} | {sys.argv[3]} | {sys.argv[4]} | {q:.0f} ms | "
if sys.argv[5]:
    row += f"{medians[1]:.0f} ms | {q / medians[1]:.2f} | "
print(row + f"{f:.0f} ms | {q / f:.3f} | {c:.0f} ms |")
PY
    cd "$root"
done
