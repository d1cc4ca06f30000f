# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034 # $root comes from, $baseline_qoify goes to, the sourcing script
# Sourced by the comparison scripts (needs $root): builds qoify from an
# earlier commit in a git worktree under build/, once, and sets
# $baseline_qoify to it.
#
#   build_baseline_qoify <commit> <preset>
build_baseline_qoify() {
    local commit tree
    commit=$(git -C "$root" rev-parse --short "$1")
    tree="$root/build/baseline-$commit"
    if [ ! -x "$tree/build/$2/qoify" ]; then
        rm -rf "$tree"
        git -C "$root" worktree add -f --detach "$tree" "$commit" >/dev/null
        (cd "$tree" && cmake --preset "$2" >/dev/null && cmake --build --preset "$2" --target qoify >/dev/null)
    fi
    baseline_qoify="$tree/build/$2/qoify"
}
