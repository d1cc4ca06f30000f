#!/usr/bin/env bash
# Cycles a pixel of a group with new pixels (the path that dense content
# takes every group), for the AVX2 and AVX-512 implementations, by
# llvm-mca's models of processors that are not at hand: the group's
# instructions from the built objects, from the group's load to the loop's
# back edge, branches left out. A model, not a timing: it shows what the
# instructions cost where they cannot be run, and it knows nothing of the
# runs, the probe or the memory.
#
#   benchmarks/model_group_cycles.sh [llvm-mca]
#
# Needs an llvm-mca that knows Zen 4 (LLVM 17 or later; Debian: llvm-19) and gawk.
# LLVM 19's Zen 4 model crashes on vpconflictd; there it stands in as
# vplzcntd (one more vector instruction on the same operands), which that
# model times too short if anything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mca=${1:-$(command -v llvm-mca-19 || command -v llvm-mca || true)}
[ -n "$mca" ] || { echo "needs llvm-mca (Debian: llvm-19)" >&2; exit 1; }
command -v gawk >/dev/null || { echo "needs gawk (Debian: gawk)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
objects="$root/build/release/CMakeFiles/qoify_core.dir/src/qoi/encoder/instruction_sets"

# The path of encode_three_channels around the first line that matches
# `start` (the group's load): from the head of the loop (the target of the
# first jump after the load back to a few instructions before it) to that
# jump, every other jump taken as not taken.
group_path() {
    local object=$1 start=$2
    objdump -d --no-show-raw-insn "$object" |
        awk '/^[0-9a-f]+ <.*encode_three_channels/ { inside = 1; next }
             /^[0-9a-f]+ </ { inside = 0 }
             inside && NF > 1 { print }' |
        start="$start" gawk '
            {
                address[NR] = strtonum("0x" gensub(/:$/, "", 1, $1))
                line = $0; sub(/^[^\t]*\t/, "", line); sub(/ *<.*$/, "", line); sub(/#.*$/, "", line)
                text[NR] = line
                if (!load && $0 ~ ENVIRON["start"]) { load = NR }
            }
            END {
                for (i = load; i <= NR && !edge; ++i) {
                    if (text[i] ~ /^j/) {
                        split(text[i], parts, /[ \t]+/)
                        target = strtonum("0x" parts[2])
                        if (target < address[load] && target >= address[load] - 48) { edge = i }
                    }
                }
                for (i = 1; i < edge; ++i) {
                    if (address[i] >= target && text[i] !~ /^j/) { print text[i] }
                }
            }'
}

# The group's first load: AVX2's first half group, AVX-512's masked 48 bytes.
group_path "$objects/avx2.cpp.o" 'vmovdqu +\(%r[a-z0-9]+,%r[a-z0-9]+,1\),%xmm' >"$work/avx2.s"
group_path "$objects/avx512.cpp.o" 'vmovdqu8 +\(%r[a-z0-9]+\),%zmm[0-9]+\{%k[0-9]\}\{z\}' >"$work/avx512.s"
sed 's/vpconflictd/vplzcntd/' "$work/avx512.s" >"$work/avx512_zen4.s"

cycles() { # file, processor, pixels a group
    "$mca" -mcpu="$2" -iterations=300 "$1" 2>/dev/null |
        awk -v pixels="$3" '/^Total Cycles:/ { printf "%.2f", $3 / 300 / pixels }'
}
printf '%-16s %-14s %-14s %s\n' processor "avx2 c/px" "avx512 c/px" "avx512 / avx2"
for cpu in znver4 icelake-server sapphirerapids; do
    avx512_file="$work/avx512.s"
    [ "$cpu" = znver4 ] && avx512_file="$work/avx512_zen4.s"
    a=$(cycles "$work/avx2.s" "$cpu" 8)
    b=$(cycles "$avx512_file" "$cpu" 16)
    printf '%-16s %-14s %-14s %.2f\n' "$cpu" "$a" "$b" "$(echo "$b / $a" | bc -l)"
done
# This processor's model, for AVX2 alone: to set beside a timing here.
printf '%-16s %-14s\n' znver3 "$(cycles "$work/avx2.s" znver3 8)"
printf 'instructions a group: avx2 %s (8 pixels), avx512 %s (16 pixels)\n' \
    "$(wc -l <"$work/avx2.s")" "$(wc -l <"$work/avx512.s")"
