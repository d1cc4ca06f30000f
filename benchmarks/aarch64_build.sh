# shellcheck shell=bash
# shellcheck disable=SC2154 # $root comes from the sourcing script
# Sourced by the scripts that run the 64-bit ARM build under qemu-user
# (needs $root): checks for the cross compiler and qemu, then builds one
# target of a release cross build in a folder under build/.
#
#   build_aarch64 <folder under build/> <target> [cmake arguments]
build_aarch64() {
    local tool folder=$1 target=$2
    shift 2
    for tool in aarch64-linux-gnu-g++ qemu-aarch64-static; do
        command -v "$tool" >/dev/null ||
            { echo "needs $tool (Debian: g++-aarch64-linux-gnu, qemu-user-static)" >&2; exit 1; }
    done
    cmake -S "$root" -B "$root/build/$folder" -G Ninja --toolchain "$root/cmake/linux-cross.cmake" \
        -DQOIFY_CROSS_ARCH=aarch64 -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQOIFY_BUILD_TOOLS=OFF "$@" >/dev/null
    cmake --build "$root/build/$folder" --target "$target" >/dev/null
}
