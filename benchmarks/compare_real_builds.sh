#!/usr/bin/env bash
# Whole conversions of the real corpus (make_real_corpus.sh), category by
# category, one process per image: qoify as built now against qoify built
# from an earlier commit (in a git worktree), with `cat` of the same BMPs as
# the floor of reading them. Every image's file is first checked to be the
# same from both builds. Medians with hyperfine, the commands in turn; pin
# it to a core (taskset -c N) on a shared machine. Needs hyperfine.
#
#   [RUNS=10] [ONLY=photos] benchmarks/compare_real_builds.sh <commit> <corpus folder>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 <commit> <corpus folder>" >&2; exit 2; }
baseline=$(git -C "$root" rev-parse --short "$1")
corpus="$(cd "$2" && pwd)"
runs="${RUNS:-10}"
command -v hyperfine >/dev/null || { echo "needs hyperfine (Debian: apt-get install hyperfine)" >&2; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench --target qoify >/dev/null
now="$root/build/bench/qoify"
baseline_tree="$root/build/baseline-$baseline"
if [ ! -x "$baseline_tree/build/bench/qoify" ]; then
    rm -rf "$baseline_tree"
    git -C "$root" worktree add -f --detach "$baseline_tree" "$baseline" >/dev/null
    (cd "$baseline_tree" && cmake --preset bench >/dev/null && cmake --build --preset bench --target qoify >/dev/null)
fi
then="$baseline_tree/build/bench/qoify"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '| category | images | MB in | %s (ms) | now (ms) | now / %s | cat (ms) |\n' "$baseline" "$baseline"
printf '|---|---|---|---|---|---|---|\n'
for folder in "$corpus"/${ONLY:-*}/; do
    category=$(basename "$folder")
    compgen -G "$folder*.bmp" >/dev/null || continue
    mkdir -p "$work/$category"
    cp "$folder"*.bmp "$work/$category/"
    cd "$work/$category"
    for image in *.bmp; do
        "$now" "$image" >/dev/null
        mv "$image.qoi" "$image.now.qoi"
        "$then" "$image" >/dev/null
        cmp -s "$image.qoi" "$image.now.qoi" || { echo "the builds differ on $category/$image" >&2; exit 1; }
    done
    hyperfine --style none --warmup 1 --runs "$runs" -N --export-json "$work/$category.json" \
        "bash -c 'for f in *.bmp; do $then \"\$f\" >/dev/null; done'" \
        "bash -c 'for f in *.bmp; do $now \"\$f\" >/dev/null; done'" \
        "bash -c 'for f in *.bmp; do cat \"\$f\" >/dev/null; done'" >/dev/null
    images=(./*.bmp)
    python3 - "$work/$category.json" "$category" "${#images[@]}" "$(du -cm ./*.bmp | tail -1 | cut -f1)" <<'PY'
import json, sys
then, now, cat = (r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"])
print(f"| {sys.argv[2]} | {sys.argv[3]} | {sys.argv[4]} | {then:.0f} | {now:.0f} | {now / then:.2f} | {cat:.0f} |")
PY
    cd "$root"
    rm -rf "${work:?}/$category"
done
