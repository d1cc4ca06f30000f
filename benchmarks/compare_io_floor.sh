#!/usr/bin/env bash
# Whole conversions of the generated 24 MP classes against their I/O floor,
# side by side in one run: qoify (its default implementation), the
# program's conversion on each implementation the processor runs
# (convert_with), and io_floor, which reads the BMP and writes a file of
# the QOI's size in 1 MiB pieces and encodes nothing. Each implementation's
# encoding, timed as the program encodes (bench_encoder's piece/ figure),
# is added to the floor: a conversion at its limit takes floor + encode.
# Checks first that every implementation's file equals qoify's. Needs
# hyperfine (Debian: hyperfine); pin it to a core (taskset -c N).
#
#   benchmarks/compare_io_floor.sh [work folder] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/tmp/qoify-floor}"
runs="${2:-10}"
command -v hyperfine >/dev/null || { echo "needs hyperfine (Debian: apt-get install hyperfine)" >&2; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin="$root/build/bench"
mkdir -p "$work"
cd "$work"
implementations=()
for implementation in avx512 avx2 sse41 neon portable; do
    refusal=$("$bin/benchmarks/convert_with" "$implementation" /dev/null 2>&1 || true)
    [[ "$refusal" == *"does not run here"* ]] || implementations+=("$implementation")
done
printf '| class | floor | qoify |'
for implementation in "${implementations[@]}"; do printf ' %s: whole, encode, whole / (floor + encode) |' "$implementation"; done
printf '\n|---|---|---|'
for _ in "${implementations[@]}"; do printf -- '---|'; done
printf '\n'
for class in photo noise screenshot gradient; do
    image="$class.bmp"
    [ -f "$image" ] || "$bin/tools/make_bmp" "$class" 6000 4000 "$image"
    "$bin/qoify" "$image" >/dev/null
    cp "$image.qoi" expected.qoi
    for implementation in "${implementations[@]}"; do
        "$bin/benchmarks/convert_with" "$implementation" "$image"
        cmp -s "$image.qoi" expected.qoi || { echo "MISMATCH: $implementation on $class" >&2; exit 1; }
    done
    size=$(stat -c %s expected.qoi)
    commands=("$bin/qoify $image" "$bin/benchmarks/io_floor $image floor.out $size")
    for implementation in "${implementations[@]}"; do
        commands+=("$bin/benchmarks/convert_with $implementation $image")
    done
    hyperfine --style none --warmup 2 --runs "$runs" -N --export-json "$work/$class.json" "${commands[@]}" >/dev/null
    "$bin/benchmarks/bench_encoder" --benchmark_filter="^piece/qoify_.*/$class/" --benchmark_min_time=0.3 \
        --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_out="$work/$class-encode.json" --benchmark_out_format=json >/dev/null 2>&1
    python3 - "$work/$class.json" "$work/$class-encode.json" "$class" "${implementations[@]}" <<'PY'
import json, sys
hyper, encode, name, implementations = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
ms = [r["median"] * 1000 for r in json.load(open(hyper))["results"]]
speed = {}
for run in json.load(open(encode))["benchmarks"]:
    if run.get("aggregate_name") == "median":
        speed[run["run_name"].split("/")[1].removeprefix("qoify_").replace("(default)", "")] = run["Mpx/s"]
floor = ms[1]
row = f"| {name} | {floor:.1f} ms | {ms[0]:.1f} ms |"
for i, implementation in enumerate(implementations):
    encode_ms = 24.0 / speed[implementation] * 1000
    row += f" {ms[2 + i]:.1f} ms, {encode_ms:.1f} ms, {ms[2 + i] / (floor + encode_ms):.2f} |"
print(row)
PY
done
rm -f floor.out expected.qoi
