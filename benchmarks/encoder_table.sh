#!/usr/bin/env bash
# The README's table in one command: builds the bench preset, times the
# plain encoder and every implementation on the real-image corpus (medians
# of 5 interleaved repetitions), keeps the whole report in
# build/bench/encoder.json and prints the plain encoder, the default
# implementation and their ratio per category, as the README's table. With
# --chart, also draws the chart into build/bench/encoder-speed.svg, or into
# the file that --chart=FILE names (doc/encoder-speed.svg to update the
# tracked one). Without a corpus folder, the generated images are timed
# instead.
#
#   benchmarks/encoder_table.sh [--chart[=FILE]] [corpus folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
chart=
case "${1:-}" in
--chart) chart=build/bench/encoder-speed.svg && shift ;;
--chart=*) chart="${1#--chart=}" && shift ;;
esac
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_encoder >/dev/null
report=build/bench/encoder.json
corpus=()
[ $# -ge 1 ] && corpus=(env QOIFY_BENCH_CORPUS="$(cd "$1" && pwd)")
# Google Benchmark's console output goes to standard error (and
# build/bench/encoder.txt): the table is what standard output shows. Its
# "Library was built as DEBUG" line is about Debian's build of the
# benchmark library, not about qoify's code, which the bench preset builds
# optimised: said so after it.
console=build/bench/encoder.txt
"${corpus[@]}" build/bench/benchmarks/bench_encoder --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$report" --benchmark_out_format=json 2>&1 | tee "$console" >&2
if grep -q 'built as DEBUG' "$console"; then
    echo "(Google Benchmark's \"built as DEBUG\" warning is about Debian's build of that library;" \
        "qoify's code is built optimised.)" >&2
fi
# The processor as /proc/cpuinfo names it, with its family and model.
cpu_field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ *//' || true; }
processor="$(cpu_field 'model name'), family $(cpu_field 'cpu family'), model $(cpu_field model)"
echo "Processor: $processor; medians of 5 interleaved repetitions; megapixels per second"
echo
python3 benchmarks/summarize_encoder.py --short "$report"
if [ -n "$chart" ]; then
    python3 benchmarks/plot_encoder_chart.py "$report" "$chart" "$processor"
    echo "chart: $chart" >&2
fi
