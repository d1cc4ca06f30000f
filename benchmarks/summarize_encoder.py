#!/usr/bin/env python3
"""Prints the encoder benchmark's medians as Markdown tables: for each image
class or corpus category, the plain encoder's and every implementation's
megapixels per second encoded as the program encodes (pieces of 1 MiB, each
just read), the default implementation against the plain encoder and its
share of the fastest implementation, and (for a corpus) the category's chunk
mix; then the same implementations encoding whole images from memory.
Python's standard library only.

    benchmarks/summarize_encoder.py [--short] encoder.json

With --short, only the plain encoder, the default implementation and their
ratio, as the program encodes: the README's table.
"""
import json
import sys

# Rows and columns in a fixed order (random interleaving shuffles the report).
CATEGORIES = ["photos", "icons_512", "icons_64", "cutouts", "game_screenshots", "web_pages", "photo_textures",
              "plant_textures", "pixel_art", "photo", "noise", "screenshot", "gradient", "real_photo"]
IMPLEMENTATIONS = ["plain", "portable", "sse2", "sse41", "avx2", "avx512", "neon"]
# The README's labels for the categories that need a word of explanation.
LABELS = {"photos": "photos (wallpapers, 2-9 MP)", "cutouts": "cutouts (sprites on black)",
          "web_pages": "web_pages (1280 x 1024)"}


def ranked(names, preferred, base=lambda name: name):
    return sorted(names, key=lambda n: (preferred.index(base(n)) if base(n) in preferred else len(preferred), n))



def main():
    arguments = sys.argv[1:]
    short = arguments[:1] == ["--short"]
    arguments = arguments[1:] if short else arguments
    if len(arguments) != 1:
        sys.exit(__doc__)
    with open(arguments[0], encoding="utf-8") as source:
        report = json.load(source)
    tables = {"piece": {}, "memory": {}}
    mix = {}
    for run in report["benchmarks"]:
        if run.get("aggregate_name") != "median":
            continue
        parts = run["run_name"].removesuffix("/manual_time").split("/")
        if parts[0] == "plain":  # the plain encoder, whole images: in both tables
            for table in tables.values():
                table[("plain", parts[1])] = run["Mpx/s"]
            if "run%" in run:
                mix[parts[1]] = run
            continue
        timing, implementation, image = parts[0], parts[1].removeprefix("qoify_"), parts[2]
        tables[timing][(implementation, image)] = run["Mpx/s"]
    print_table(tables["piece"], mix, short)
    if not short:
        print()
        print("From memory (whole images, read where they lie):")
        print()
        print_table(tables["memory"], {}, False)


def print_table(speeds, mix, short):
    if not speeds:
        sys.exit("no median aggregates in the report: run the benchmark with --benchmark_repetitions")
    images = ranked(set(image for _, image in speeds), CATEGORIES)
    implementations = ranked(set(implementation for implementation, _ in speeds), IMPLEMENTATIONS,
                             lambda name: name.replace("(default)", ""))
    default = next((i for i in implementations if i.endswith("(default)")), None)
    if short:
        implementations = [i for i in implementations if i in ("plain", default)]
        mix = {}
    # The README's header: the default named as such.
    shown = [i.replace("(default)", " (default here)") for i in implementations]
    default_name = default.replace("(default)", "") if default else "default"
    header = ["category"] + shown + [f"{default_name} / plain"] + ([] if short else ["default / fastest"])
    if mix:
        header.append("chunk mix (share of pixels; mean run length)")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for image in images:
        row = [LABELS.get(image, image) if short else image] + [f"{speeds[(i, image)]:.0f}" if (i, image) in speeds else "n/a" for i in implementations]
        plain = speeds.get(("plain", image))
        row.append(f"{speeds[(default, image)] / plain:.2f}x" if plain and (default, image) in speeds else "n/a")
        if not short:
            fastest = max((speeds[(i, image)] for i in implementations if i != "plain" and (i, image) in speeds),
                          default=0)
            row.append(f"{speeds[(default, image)] / fastest:.2f}" if fastest and (default, image) in speeds
                       else "n/a")
        if mix:
            m = mix.get(image, {})
            row.append(", ".join(f"{kind.upper()} {m[kind + '%']:.0f}%" for kind in ("run", "index", "diff", "luma", "rgb")
                                 if kind + "%" in m) + (f"; runs of {m['run_length']:.1f}" if m else ""))
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
