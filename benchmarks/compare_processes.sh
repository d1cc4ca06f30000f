#!/usr/bin/env bash
# Times whole conversions side by side in one run: qoify, ffmpeg's QOI
# encoder (when installed) and `cat` of the same BMP as the floor, on
# generated images of four classes at 6000 x 4000 and 640 x 480, and on a
# real photograph when one is installed (Debian: plasma-workspace-wallpapers
# and imagemagick). Checks first that qoify's output equals ffmpeg's byte
# for byte, and reports peak resident memory. Needs hyperfine and GNU time
# (Debian: hyperfine, time).
#
#   benchmarks/compare_processes.sh [work folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/tmp/qoify-bench}"
runs_large="${RUNS_LARGE:-10}"
runs_small="${RUNS_SMALL:-30}"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
qoify="$root/build/bench/qoify"
make_bmp="$root/build/bench/tests/make_bmp"
have_ffmpeg=0
command -v ffmpeg >/dev/null && have_ffmpeg=1

mkdir -p "$work"
cd "$work"
classes=(photo noise screenshot gradient)
sizes=("6000 4000" "640 480")
photograph=/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg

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
    [ -f real_photo_2560x1600.bmp ] || convert "$photograph" -type TrueColor BMP3:real_photo_2560x1600.bmp
    images+=(real_photo_2560x1600.bmp)
fi

rm -f peaks.txt.new
for image in "${images[@]}"; do
    "$qoify" "$image" >/dev/null
    if [ "$have_ffmpeg" = 1 ]; then
        ffmpeg -nostdin -loglevel error -y -i "$image" "$image.ffmpeg.qoi"
        cmp "$image.qoi" "$image.ffmpeg.qoi" || { echo "MISMATCH: $image"; exit 1; }
    fi
    peak_kib=$(/usr/bin/time -v "$qoify" "$image" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}')
    runs=$runs_large
    case "$image" in *640x480*) runs=$runs_small ;; esac
    commands=("$qoify $image" "cat $image")
    [ "$have_ffmpeg" = 1 ] && commands+=("ffmpeg -nostdin -loglevel error -y -i $image $image.ffmpeg.qoi")
    hyperfine --style none --warmup 2 --runs "$runs" -N --export-json "$image.json" "${commands[@]}" >/dev/null
    echo "$image $peak_kib" >>peaks.txt.new
done
mv peaks.txt.new peaks.txt

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
peaks = dict(line.split() for line in open(os.path.join(work, "peaks.txt")))
print("| image | qoify | cat (floor) | ffmpeg | qoify / ffmpeg | qoify / cat | qoify peak RSS |")
print("|---|---|---|---|---|---|---|")
for image, peak in peaks.items():
    results = json.load(open(os.path.join(work, image + ".json")))["results"]
    median = {r["command"].split()[0].split("/")[-1]: r["median"] for r in results}
    q, c, f = median.get("qoify"), median.get("cat"), median.get("ffmpeg")
    ms = lambda t: f"{t * 1000:.1f} ms" if t is not None else "n/a"
    ratio = lambda a, b: f"{a / b:.3f}" if a and b else "n/a"
    print(f"| {image[:-4]} | {ms(q)} | {ms(c)} | {ms(f)} | {ratio(q, f)} | {ratio(q, c)} | {int(peak) / 1024:.1f} MiB |")
PY
