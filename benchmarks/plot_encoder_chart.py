#!/usr/bin/env python3
"""Draws the encoder benchmark's medians as an SVG bar chart: for each image
class or corpus category (in the report's order) and encoder implementation,
the speed as a multiple of the plain encoder written from the format's rules
(bar length), with megapixels per second beside it. Categories differ
too much in speed (runs of flat colour against photographs) for one scale
of megapixels per second. Python's standard library only.

    build/bench/benchmarks/bench_encoder --benchmark_repetitions=7 \\
        --benchmark_enable_random_interleaving=true \\
        --benchmark_report_aggregates_only=true \\
        --benchmark_out=encoder.json --benchmark_out_format=json
    benchmarks/plot_encoder_chart.py encoder.json doc/encoder-speed.svg "AMD EPYC ..."
"""
import json
import sys
from xml.sax.saxutils import escape

IMPLEMENTATIONS = ["plain encoder", "portable", "sse2", "sse41", "avx2", "avx512", "neon"]
# Rows in a fixed order (random interleaving shuffles the report).
CATEGORIES = ["photos", "icons_512", "icons_64", "cutouts", "game_screenshots", "web_pages", "photo_textures",
              "plant_textures", "pixel_art", "photo", "noise", "screenshot", "gradient", "real_photo"]
COLOURS = ["#9e9e9e", "#8fb3d9", "#4f8cc9", "#3f6fa0", "#e07b39", "#7a5195", "#2e9e6b"]


def medians(report):
    """{(implementation, class): megapixels per second} from the median aggregates."""
    speeds = {}
    for run in report["benchmarks"]:
        if run.get("aggregate_name") != "median":
            continue
        name = run["run_name"].removesuffix("/manual_time")
        if name.startswith("memory/"):
            continue  # the chart shows the speeds as the program encodes
        implementation, image = name.removeprefix("piece/").split("/", 1)
        # Reports before the plain encoder had its name call it "reference".
        implementation = "plain encoder" if implementation in ("plain", "reference") else implementation.removeprefix("qoify_")
        speeds[(implementation, image)] = run["Mpx/s"]
    return speeds


def chart(speeds, subtitle):
    def rank(implementation):
        base = implementation.replace("(default)", "")
        return IMPLEMENTATIONS.index(base) if base in IMPLEMENTATIONS else len(IMPLEMENTATIONS)
    implementations = sorted(dict.fromkeys(implementation for implementation, _ in speeds), key=rank)
    classes = sorted(set(image for _, image in speeds),
                     key=lambda c: (CATEGORIES.index(c) if c in CATEGORIES else len(CATEGORIES), c))
    plain = {image: speeds.get(("plain encoder", image)) for image in classes}
    relative = {key: value / plain[key[1]] for key, value in speeds.items() if plain[key[1]]}
    top = max(relative.values())
    bar, gap, left, width = 14, 18, 130, 520
    group = bar * len(implementations) + gap
    height = 70 + group * len(classes) + 20 * len(implementations) + 20
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 110}" height="{height}" '
           'font-family="sans-serif" font-size="12">',
           '<rect width="100%" height="100%" fill="white"/>',
           f'<text x="10" y="20" font-size="15" font-weight="bold">qoify encoder speed: times the plain '
           'encoder (megapixels per second)</text>',
           f'<text x="10" y="38" fill="#555">{escape(subtitle)}</text>']
    y = 55
    for image in classes:
        out.append(f'<text x="10" y="{y + bar * len(implementations) / 2 + 4}">{image}</text>')
        for i, implementation in enumerate(implementations):
            value = speeds.get((implementation, image))
            if value is None or (implementation, image) not in relative:
                continue
            times = relative[(implementation, image)]
            length = width * times / top
            out.append(f'<rect x="{left}" y="{y + i * bar}" width="{length:.1f}" height="{bar - 2}" '
                       f'fill="{COLOURS[i % len(COLOURS)]}"/>')
            out.append(f'<text x="{left + length + 4:.1f}" y="{y + i * bar + bar - 4}" font-size="10">'
                       f'{times:.2f}x ({value:.0f})</text>')
        y += group
    for i, implementation in enumerate(implementations):
        out.append(f'<rect x="{left}" y="{y + i * 20}" width="12" height="12" fill="{COLOURS[i % len(COLOURS)]}"/>')
        label = implementation.replace("(default)", " (default here)")
        out.append(f'<text x="{left + 18}" y="{y + i * 20 + 10}">{escape(label)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as source:
        speeds = medians(json.load(source))
    if not speeds:
        sys.exit("no median aggregates in " + sys.argv[1] + ": run the benchmark with --benchmark_repetitions")
    with open(sys.argv[2], "w", encoding="utf-8") as target:
        target.write(chart(speeds, sys.argv[3]))


if __name__ == "__main__":
    main()
