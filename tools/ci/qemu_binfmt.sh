#!/usr/bin/env bash
# Lets foreign binaries run directly through qemu-user, for the cross-built
# test suites (the tests start the qoify binary as a child process).
# binfmt_misc is often not mounted where PID 1 is not systemd, so this
# mounts it, registers the architectures, and undoes both on `disable`.
#
#   tools/ci/qemu_binfmt.sh enable|disable aarch64 s390x ...
set -euo pipefail
action=$1
shift
binfmt=/proc/sys/fs/binfmt_misc
state=/tmp/qoify-binfmt-mounted
case "$action" in
enable)
    if [ ! -e "$binfmt/register" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt"
        touch "$state"
    fi
    for arch in "$@"; do
        [ -e "$binfmt/qemu-$arch" ] && continue
        grep -v '^#' "/usr/lib/binfmt.d/qemu-$arch.conf" | grep . >"$binfmt/register"
    done
    ;;
disable)
    for arch in "$@"; do
        [ -e "$binfmt/qemu-$arch" ] && echo -1 >"$binfmt/qemu-$arch"
    done
    if [ -e "$state" ]; then
        umount "$binfmt"
        rm -f "$state"
    fi
    ;;
*)
    echo "usage: $0 enable|disable <arch>..." >&2
    exit 2
    ;;
esac
