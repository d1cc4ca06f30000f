#!/usr/bin/env bash
# Runs the README's commands (its indented lines, in order) that can run on
# this machine, and fails if one of them fails: the page must stay true.
# A command is skipped, with a line saying why, when a tool it needs is not
# installed, when it would change the system (installing, removing) and
# QOIFY_README_SYSTEM is not 1 or the user is not root, when it needs the
# real-image corpus (a large download) and QOIFY_README_CORPUS is not 1, or
# when it matches the regular expression QOIFY_README_SKIP (commands the
# caller runs itself).
# Examples of use (`qoify photo.bmp`, the loop over many files) run in a
# scratch folder holding the sample as photo.bmp, with build/program first on
# the PATH.
#
#   tools/ci/check_readme_commands.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# apt-get answers its own questions yes, as the user at the keyboard would.
printf 'APT::Get::Assume-Yes "true";\n' >"$scratch/apt.conf"
export APT_CONFIG="$scratch/apt.conf" DEBIAN_FRONTEND=noninteractive

# The indented lines outside fenced blocks, a trailing backslash joining
# the next line.
readme_commands() {
    awk '
        /^```/ { fenced = !fenced; next }
        fenced || !/^    [^ ]/ { next }
        { line = substr($0, 5) }
        pending != "" { line = pending " " line; pending = "" }
        /\\$/ { pending = substr(line, 1, length(line) - 1); next }
        { print line }
    ' README.md
}

have() { command -v "$1" >/dev/null 2>&1; }
have_header() { [ -e "/usr/include/$1" ]; }

# Why the command cannot run here, or nothing.
reason_to_skip() {
    local command=$1
    if [ -n "${QOIFY_README_SKIP:-}" ] && grep -qE -- "$QOIFY_README_SKIP" <<<"$command"; then
        echo "run elsewhere by the caller"
    elif grep -qE 'make_real_corpus|QOIFY_BENCH_CORPUS|/tmp/qoify-corpus' <<<"$command" && [ "${QOIFY_README_CORPUS:-0}" != 1 ]; then
        echo "needs the real-image corpus, about 680 MB of downloads: QOIFY_README_CORPUS=1"
    elif grep -qE 'apt-get (install|remove)|cmake --install|uninstall\.cmake' <<<"$command" &&
        { [ "${QOIFY_README_SYSTEM:-0}" != 1 ] || [ "$(id -u)" != 0 ]; }; then
        echo "changes the system: needs root and QOIFY_README_SYSTEM=1"
    elif grep -q -- '--preset windows' <<<"$command" && ! { have x86_64-w64-mingw32-g++-posix && have wine; }; then
        echo "needs mingw-w64 and wine"
    elif grep -q -- '--preset bench' <<<"$command" && ! have_header benchmark/benchmark.h; then
        echo "needs Google Benchmark (libbenchmark-dev)"
    elif grep -q -- '--preset release' <<<"$command" && ! have_header gtest/gtest.h; then
        echo "needs GoogleTest (libgtest-dev)"
    elif grep -q 'cpack' <<<"$command" && ! have dpkg-deb; then
        echo "needs dpkg-deb"
    fi
}

# Examples of use run where photo.bmp exists; the rest from the checkout.
folder_for() {
    if grep -qE '^(qoify |for f in)' <<<"$1"; then
        cp samples/sample.bmp "$scratch/photo.bmp"
        echo "$scratch"
    else
        echo "$root"
    fi
}

# What installing and uninstalling may touch: all of it must be as it was
# once the README's commands (install, then uninstall) have run.
installed_state() {
    { find /usr/local /usr/share/doc/qoify /usr/share/man/man1/qoify.1.gz /usr/bin/qoify 2>/dev/null || true; } | sort
}
state_before=$(installed_state)

ran=0
skipped=0
while IFS= read -r command; do
    reason=$(reason_to_skip "$command")
    if [ -n "$reason" ]; then
        echo "== skipped ($reason): $command"
        skipped=$((skipped + 1))
        continue
    fi
    echo "== running: $command"
    folder=$(folder_for "$command")
    if ! (cd "$folder" && PATH="$root/build/program:$PATH" bash -euo pipefail -c "$command" </dev/null); then
        echo "README command failed: $command" >&2
        exit 1
    fi
    ran=$((ran + 1))
done < <(readme_commands)
echo "== README commands: $ran ran, $skipped skipped"
if [ "$(installed_state)" != "$state_before" ]; then
    echo "the README's install and uninstall commands left behind, or removed:" >&2
    diff <(echo "$state_before") <(installed_state) >&2 || true
    exit 1
fi
[ "$ran" -gt 0 ]
