#!/usr/bin/env bash
# Builds TamselFacade as static and as shared libraries and, for each, installs it to a
# temporary prefix and checks what a user gets:
#   - tests/consumer built on the installed package (find_package), and run;
#   - tests/consumer built on the source tree (add_subdirectory), and run;
#   - tests/consumer/main.cpp built with the flags of the installed pkg-config file, and run;
#   - the .tar.gz and the Debian package that CPack makes hold what the install put in the
#     prefix.
# Uses $CXX when set; TAMSEL_CONSUMER_JOBS sets the build's parallelism (default 4).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
consumer="$root/tests/consumer"
jobs=${TAMSEL_CONSUMER_JOBS:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT

generator=()
if command -v ninja > /dev/null; then
    generator=(-G Ninja)
fi

step() { printf '\n--- consumer: %s\n' "$*"; }

# Relative paths of the files (and links) under a folder, sorted.
list_tree() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }

for kind in static shared; do
    if [[ $kind == shared ]]; then shared=ON; else shared=OFF; fi
    build="$work/$kind/build"
    prefix="$work/$kind/prefix"

    step "$kind: build and install to a temporary prefix"
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS="$shared" -DTAMSEL_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/$kind-configure.log" \
        || { cat "$work/$kind-configure.log"; exit 1; }
    cmake --build "$build" -j "$jobs"
    cmake --install "$build" > /dev/null

    step "$kind: find_package"
    cmake -S "$consumer" -B "$work/$kind/find-package" "${generator[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
    cmake --build "$work/$kind/find-package" -j "$jobs"
    ctest --test-dir "$work/$kind/find-package" --output-on-failure

    step "$kind: add_subdirectory"
    cmake -S "$consumer" -B "$work/$kind/add-subdirectory" "${generator[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS="$shared" \
        -DTAMSEL_SOURCE_DIR="$root" > /dev/null
    cmake --build "$work/$kind/add-subdirectory" -j "$jobs"
    ctest --test-dir "$work/$kind/add-subdirectory" --output-on-failure

    step "$kind: pkg-config"
    pc_file=$(find "$prefix" -name TamselFacade.pc)
    pc_dir=$(dirname "$pc_file")
    read -r -a pc_flags <<< "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs TamselFacade)"
    "${CXX:-c++}" -std=c++20 -o "$work/$kind/pkg-config-consumer" "$consumer/main.cpp" \
        "${pc_flags[@]}"
    LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir TamselFacade)" \
        "$work/$kind/pkg-config-consumer" "$consumer/consumer.conf" > /dev/null
    echo "pkg-config consumer passed"

    step "$kind: packages"
    (cd "$build" && cpack -G "TGZ;DEB" -B "$work/$kind/packages" > /dev/null)
    list_tree "$prefix" > "$work/$kind/installed.txt"
    tarball=$(find "$work/$kind/packages" -maxdepth 1 -name '*.tar.gz')
    mkdir "$work/$kind/tgz"
    tar -xzf "$tarball" -C "$work/$kind/tgz" --strip-components=1
    list_tree "$work/$kind/tgz" > "$work/$kind/tgz.txt"
    diff -u "$work/$kind/installed.txt" "$work/$kind/tgz.txt"
    deb=$(find "$work/$kind/packages" -maxdepth 1 -name '*.deb')
    dpkg-deb -x "$deb" "$work/$kind/deb"
    list_tree "$work/$kind/deb/usr" > "$work/$kind/deb.txt"
    diff -u "$work/$kind/installed.txt" "$work/$kind/deb.txt"
    count=$(wc -l < "$work/$kind/installed.txt")
    echo "$(basename "$tarball") and $(basename "$deb") hold the $count installed files"
done

step "passed"
