#!/usr/bin/env bash
# Times the encoder as built now against an earlier commit's, side by side:
# the two builds' bench_encoder run in turn, round after round, so that the
# shared machine's load falls on both alike; prints each benchmark's median
# over the rounds and the ratio (now / then, megapixels per second: above 1
# is faster now). The earlier commit is built in a git worktree and must
# have this benchmark (for a corpus: QOIFY_BENCH_CORPUS, 85940b2 or later).
# Extra arguments go to both benchmarks (e.g. --benchmark_filter=avx2).
#
#   [QOIFY_BENCH_CORPUS=/tmp/qoify-corpus] [ROUNDS=5] \
#       benchmarks/compare_encoder_builds.sh <commit> [benchmark arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 <commit> [benchmark arguments]" >&2; exit 2; }
baseline=$(git -C "$root" rev-parse --short "$1")
shift
rounds="${ROUNDS:-5}"
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_encoder >/dev/null
baseline_tree="$root/build/baseline-$baseline"
if [ ! -x "$baseline_tree/build/bench/benchmarks/bench_encoder" ]; then
    rm -rf "$baseline_tree"
    git -C "$root" worktree add -f --detach "$baseline_tree" "$baseline" >/dev/null
    (cd "$baseline_tree" && cmake --preset bench >/dev/null &&
        cmake --build --preset bench --target bench_encoder >/dev/null)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for round in $(seq 1 "$rounds"); do
    for build in now then; do
        binary="$root/build/bench/benchmarks/bench_encoder"
        [ "$build" = then ] && binary="$baseline_tree/build/bench/benchmarks/bench_encoder"
        "$binary" --benchmark_min_time=0.2 --benchmark_out="$work/$build-$round.json" \
            --benchmark_out_format=json "$@" >/dev/null
    done
done
python3 - "$work" "$rounds" "$baseline" <<'PY'
import json, statistics, sys
work, rounds, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3]
speeds = {"now": {}, "then": {}}
for build in speeds:
    for round in range(1, rounds + 1):
        for run in json.load(open(f"{work}/{build}-{round}.json"))["benchmarks"]:
            speeds[build].setdefault(run["name"].replace("(default)", ""), []).append(run["Mpx/s"])
print(f"| benchmark | then ({baseline}), Mpx/s | now, Mpx/s | now / then |")
print("|---|---|---|---|")
for name, now in speeds["now"].items():
    then = speeds["then"].get(name)
    if then:
        n, t = statistics.median(now), statistics.median(then)
        print(f"| {name} | {t:.0f} | {n:.0f} | {n / t:.3f} |")
PY
