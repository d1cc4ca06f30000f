#!/usr/bin/env bash
# Times whole conversions side by side in one run: qoify, qoify as built
# from an earlier commit (BASELINE, by default the one before the encoder
# paths; built in a git worktree), ffmpeg's QOI encoder (when installed) and
# `cat` of the same BMP as the floor, on generated images of four classes at
# 6000 x 4000 and 640 x 480, and on a real photograph when one is installed
# (Debian: mate-backgrounds and imagemagick). Checks first that qoify's
# output equals ffmpeg's byte for byte, and reports peak resident memory.
# Then a batch: 1,000 BMPs of 640 x 480 converted with xargs -P over every
# core, by qoify and by ffmpeg. Needs hyperfine and GNU time (Debian:
# hyperfine, time).
#
#   benchmarks/compare_processes.sh [work folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/tmp/qoify-bench}"
runs_large="${RUNS_LARGE:-10}"
runs_small="${RUNS_SMALL:-30}"
baseline="${BASELINE:-0f1966e}"

command -v hyperfine >/dev/null || { echo "needs hyperfine (Debian: apt-get install hyperfine)" >&2; exit 1; }
have_time=0
[ -x /usr/bin/time ] && have_time=1
[ "$have_time" = 1 ] || echo "GNU time is not installed (Debian: time): peak memory is not measured"
have_ffmpeg=0
command -v ffmpeg >/dev/null && have_ffmpeg=1
[ "$have_ffmpeg" = 1 ] || echo "ffmpeg is not installed: qoify is timed without it, and its output not checked against ffmpeg's"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
qoify="$root/build/bench/qoify"
# shellcheck source=benchmarks/baseline_build.sh
. "$root/benchmarks/baseline_build.sh"
build_baseline_qoify "$baseline" release
qoify_baseline="$baseline_qoify"
make_bmp="$root/build/bench/tools/make_bmp"

mkdir -p "$work"
cd "$work"
classes=(photo noise screenshot gradient)
sizes=("6000 4000" "640 480")
photograph=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg

images=()
for size in "${sizes[@]}"; do
    read -r width height <<<"$size"
    for class in "${classes[@]}"; do
        image="${class}_${width}x${height}.bmp"
        [ -f "$image" ] || "$make_bmp" "$class" "$width" "$height" "$image"
        images+=("$image")
    done
done
if [ -f "$photograph" ] && command -v convert >/dev/null; then
    [ -f real_photo_5640x3172.bmp ] || convert "$photograph" -type TrueColor BMP3:real_photo_5640x3172.bmp
    images+=(real_photo_5640x3172.bmp)
else
    echo "no real photograph: needs $photograph (Debian: mate-backgrounds) and ImageMagick's convert"
fi

rm -f peaks.txt.new
for image in "${images[@]}"; do
    "$qoify" "$image" >/dev/null
    if [ "$have_ffmpeg" = 1 ]; then
        ffmpeg -nostdin -loglevel error -y -i "$image" "$image.ffmpeg.qoi"
        cmp "$image.qoi" "$image.ffmpeg.qoi" || { echo "MISMATCH: $image"; exit 1; }
    fi
    peak_kib=0
    if [ "$have_time" = 1 ]; then
        peak_kib=$(/usr/bin/time -v "$qoify" "$image" 2>&1 >/dev/null |
            awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}')
    fi
    runs=$runs_large
    case "$image" in *640x480*) runs=$runs_small ;; esac
    commands=("$qoify $image" "$qoify_baseline $image" "cat $image")
    [ "$have_ffmpeg" = 1 ] && commands+=("ffmpeg -nostdin -loglevel error -y -i $image $image.ffmpeg.qoi")
    hyperfine --style none --warmup 2 --runs "$runs" -N --export-json "$image.json" "${commands[@]}" >/dev/null
    echo "$image $peak_kib" >>peaks.txt.new
done
mv peaks.txt.new peaks.txt

# The batch: 1,000 small images, every core busy.
batch=batch_640x480
if [ ! -d "$batch" ]; then
    mkdir -p "$batch.new"
    for i in $(seq 1 1000); do
        cp "photo_640x480.bmp" "$batch.new/image_$i.bmp"
    done
    mv "$batch.new" "$batch"
fi
cores=$(nproc)
batch_commands=("find $batch -name '*.bmp' -print0 | xargs -0 -n1 -P$cores $qoify >/dev/null"
    "find $batch -name '*.bmp' -print0 | xargs -0 -n1 -P$cores $qoify_baseline >/dev/null")
[ "$have_ffmpeg" = 1 ] && batch_commands+=(
    "find $batch -name '*.bmp' -print0 | xargs -0 -I{} -P$cores ffmpeg -nostdin -loglevel error -y -i {} {}.ffmpeg.qoi")
hyperfine --style none --warmup 1 --runs "${RUNS_BATCH:-5}" --export-json batch.json "${batch_commands[@]}" >/dev/null

python3 - "$work" "$qoify_baseline" <<'PY'
import json, os, sys
work, baseline = sys.argv[1], sys.argv[2]
peaks = dict(line.split() for line in open(os.path.join(work, "peaks.txt")))
print("| image | qoify | qoify (baseline) | cat (floor) | ffmpeg | qoify / baseline | qoify / ffmpeg | qoify / cat | qoify peak RSS |")
print("|---|---|---|---|---|---|---|---|---|")
def label(command):
    program = command.split()[0]
    return "baseline" if program == baseline else program.split("/")[-1]
ms = lambda t: f"{t * 1000:.1f} ms" if t is not None else "n/a"
ratio = lambda a, b: f"{a / b:.3f}" if a and b else "n/a"
for image, peak in peaks.items():
    results = json.load(open(os.path.join(work, image + ".json")))["results"]
    median = {label(r["command"]): r["median"] for r in results}
    q, b, c, f = median.get("qoify"), median.get("baseline"), median.get("cat"), median.get("ffmpeg")
    memory = f"{int(peak) / 1024:.1f} MiB" if int(peak) else "n/a"
    print(f"| {image[:-4]} | {ms(q)} | {ms(b)} | {ms(c)} | {ms(f)} | {ratio(q, b)} | {ratio(q, f)} | {ratio(q, c)} | {memory} |")
batch = [r["median"] for r in json.load(open(os.path.join(work, "batch.json")))["results"]]
print()
print("| batch of 1,000 BMPs, 640 x 480 | qoify | qoify (baseline) | ffmpeg | qoify / ffmpeg |")
print("|---|---|---|---|---|")
seconds = lambda t: f"{t:.2f} s" if t is not None else "n/a"
f = batch[2] if len(batch) > 2 else None
print(f"| xargs -P{os.cpu_count()} | {seconds(batch[0])} | {seconds(batch[1])} | {seconds(f)} | {ratio(batch[0], f)} |")
PY
