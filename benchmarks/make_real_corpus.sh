#!/usr/bin/env bash
# Assembles a corpus of real images for the encoder benchmark, in nine
# categories modelled on the QOI format's own benchmark suite, from Debian
# packages (downloaded with apt-get download and unpacked in the corpus
# folder, never installed). Each image becomes an uncompressed 24-bit BMP,
# transparency flattened onto black:
#
#   <folder>/<category>/<name>.bmp
#
# Categories: photos (wallpapers of 2 MP or more), icons_512 and icons_64
# (SVG icons rendered at that size), cutouts (sprites with transparency),
# game_screenshots, web_pages (HTML documentation rendered by headless
# Chromium at 1280 x 1024), photo_textures, plant_textures (foliage with
# transparency), pixel_art. At most 30 images a category, spread evenly
# over the sorted candidates, so the same packages give the same corpus.
#
# The folder must lie outside the checkout; about 680 MB of packages are
# downloaded into it, and with them unpacked it takes about 2.4 GB of disk
# (the packages may be removed afterwards: rm -r <folder>/packages). Needs apt-get and dpkg-deb, ImageMagick, librsvg2-bin,
# chromium and unzip (Debian: apt-get install imagemagick librsvg2-bin
# chromium unzip).
#
#   benchmarks/make_real_corpus.sh /tmp/qoify-corpus [category ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 <corpus folder outside the checkout> [category ...]" >&2; exit 2; }
mkdir -p "$1"
corpus="$(cd "$1" && pwd)"
case "$corpus/" in "$root"/*)
    echo "the corpus folder $corpus is inside the checkout: choose one outside it" >&2
    exit 2
    ;;
esac
for tool in apt-get dpkg-deb convert identify rsvg-convert chromium unzip; do
    command -v "$tool" >/dev/null || {
        echo "needs $tool (Debian: apt-get install imagemagick librsvg2-bin chromium unzip)" >&2
        exit 1
    }
done
per_category=30
packages="$corpus/packages"
mkdir -p "$packages/debs"

# Unpacks a package into $packages/<name> once; prints that folder.
unpack() {
    local name=$1
    if [ ! -d "$packages/$name" ]; then
        (cd "$packages/debs" && apt-get download "$name" >/dev/null 2>&1) ||
            { echo "apt-get download $name failed" >&2; exit 1; }
        dpkg-deb -x "$packages"/debs/"$name"_*.deb "$packages/$name.new"
        mv "$packages/$name.new" "$packages/$name"
    fi
    echo "$packages/$name"
}

# Reads file names, keeps those whose size (and transparency, if asked)
# suit: keep <min width> <min height> <max pixels> [alpha]
keep() {
    local min_width=$1 min_height=$2 max_pixels=$3 want_alpha=${4:-}
    while IFS= read -r file; do
        read -r width height alpha < <(identify -format '%w %h %A\n' "$file" 2>/dev/null | head -1) || continue
        [ -n "$width" ] || continue
        [ "$width" -ge "$min_width" ] && [ "$height" -ge "$min_height" ] || continue
        [ $((width * height)) -le "$max_pixels" ] || continue
        [ -z "$want_alpha" ] || [ "$alpha" != False ] || continue
        echo "$file"
    done
}

# Picks at most $per_category of the sorted names, spread evenly.
pick() {
    sort | awk -v n="$per_category" '{ line[NR] = $0 } END {
        if (NR <= n) { for (i = 1; i <= NR; i++) print line[i]; exit }
        for (i = 0; i < n; i++) print line[int(i * NR / n) + 1] }'
}

# The BMP's name: the source's path below the package, as one word.
bmp_name() {
    local file=${1#"$packages"/}
    file=${file%.*}
    echo "${file//[^A-Za-z0-9_-]/_}.bmp"
}

# to_bmp <source image> <category> [<file to name it after>]
to_bmp() {
    local source=$1 category=$2 named_after=${3:-$1}
    # -quiet: a source's odd metadata (ImageMagick's ParseError and
    # profile warnings) is not the corpus's business; errors still fail.
    convert -quiet "$source[0]" -background black -alpha remove -alpha off -type TrueColor \
        BMP3:"$corpus/$category/$(bmp_name "$named_after")"
}

# Renders SVG icons at a size, then converts them.
icons() {
    local category=$1 size=$2 rendered
    rendered=$(mktemp -d)
    while IFS= read -r svg; do
        local png="$rendered/$(basename "$svg" .svg).png"
        rsvg-convert -w "$size" -h "$size" "$svg" -o "$png" 2>/dev/null || continue
        to_bmp "$png" "$category" "$svg"
    done
    rm -rf "$rendered"
}

web_pages() {
    local profile shot
    profile=$(mktemp -d)
    shot=$(mktemp -d)
    while IFS= read -r page; do
        # Its own home and profile: nothing is left in the user's ~/.config.
        HOME="$profile" XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" \
            chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
            --disable-background-networking --disable-component-update --disable-sync \
            --user-data-dir="$profile" --hide-scrollbars --window-size=1280,1024 \
            --screenshot="$shot/page.png" "file://$page" >/dev/null 2>&1 || continue
        to_bmp "$shot/page.png" web_pages "$page"
    done
    rm -rf "$profile" "$shot"
}


make_photos() {
    {
        find "$(unpack mate-backgrounds)/usr/share/backgrounds/mate/nature" -name '*.jpg'
        find "$(unpack plasma-workspace-wallpapers)" -name '2560x1600.jpg'
        find "$(unpack ukui-wallpapers)" -name '*.jpg'
    } | keep 1900 1050 20000000 | pick | while IFS= read -r f; do to_bmp "$f" photos; done
}

make_icons_512() {
    find "$(unpack papirus-icon-theme)/usr/share/icons/Papirus/64x64/apps" -type f -name '*.svg' | pick |
        icons icons_512 512
}

make_icons_64() {
    {
        find "$(unpack elementary-icon-theme)/usr/share/icons/elementary" -path '*/64/*' -type f -name '*.svg'
        find "$(unpack numix-icon-theme-circle)/usr/share/icons/Numix-Circle/48/apps" -type f -name '*.svg'
    } | pick | icons icons_64 64
}

make_cutouts() {
    {
        find "$(unpack pingus-data)/usr/share/games/pingus/data/images" -name '*.png'
        find "$(unpack hedgewars-data)/usr/share/games/hedgewars/Data/Graphics" -name '*.png'
    } | keep 100 100 4000000 alpha | pick | while IFS= read -r f; do to_bmp "$f" cutouts; done
}

make_game_screenshots() {
    {
        find "$(unpack warzone2100-data)/usr/share/doc" \( -name '*.jpg' -o -name '*.png' \) | keep 400 300 4000000
        find "$(unpack neverball-data)/usr/share/games/neverball" -path '*/shot-*' -name '*.jpg'
    } | pick | while IFS= read -r f; do to_bmp "$f" game_screenshots; done
}

make_web_pages() {
    {
        find "$(unpack postgresql-doc-15)/usr/share/doc/postgresql-doc-15/html" -name '*.html'
        find "$(unpack nodejs-doc)/usr/share/doc/nodejs/api" -name '*.html'
    } | pick | web_pages
}

make_photo_textures() {
    local textures
    textures=$(mktemp -d)
    unzip -q -o "$(unpack warzone2100-data)/usr/share/games/warzone2100/base.wz" 'texpages/*.png' -d "$textures"
    find "$textures/texpages" -maxdepth 1 -name '*.png' | keep 256 256 4000000 | pick | while IFS= read -r f; do
        to_bmp "$f" photo_textures "$packages/warzone2100-data/base.wz/texpages/$(basename "$f")"
    done
    rm -rf "$textures"
}

make_plant_textures() {
    find "$(unpack hedgewars-data)/usr/share/games/hedgewars/Data/Themes" -name '*.png' |
        grep -iE '/[^/]*(tree|bush|plant|fern|flower|leaf|leaves|grass|palm|liana|bamboo|cactus|rose|vine|shrub|weed)[^/]*$' |
        keep 64 64 4000000 alpha | pick | while IFS= read -r f; do to_bmp "$f" plant_textures; done
}

make_pixel_art() {
    {
        find "$(unpack supertux-data)/usr/share/games/supertux2/images" -path '*/tiles/*' -name '*.png'
        find "$packages/supertux-data/usr/share/games/supertux2/images" -path '*/creatures/*' -name '*.png'
    } | keep 128 128 4000000 | pick | while IFS= read -r f; do to_bmp "$f" pixel_art; done
}

all_categories=(photos icons_512 icons_64 cutouts game_screenshots web_pages photo_textures plant_textures pixel_art)
wanted=("${all_categories[@]}")
[ $# -gt 1 ] && wanted=("${@:2}")
for name in "${wanted[@]}"; do
    declare -F "make_$name" >/dev/null || { echo "no category $name: ${all_categories[*]}" >&2; exit 2; }
    rm -rf "${corpus:?}/$name"
    mkdir -p "$corpus/$name"
    echo "$name" >&2
    "make_$name"
done

for c in "${all_categories[@]}"; do
    [ -d "$corpus/$c" ] || continue
    printf '%-17s %3d images %7.1f MP\n' "$c" "$(find "$corpus/$c" -name '*.bmp' | wc -l)" \
        "$(find "$corpus/$c" -name '*.bmp' -exec identify -quiet -format '%w %h\n' {} + |
            awk '{ s += $1 * $2 } END { print s / 1e6 }')"
done
