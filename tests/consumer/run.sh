#!/usr/bin/env bash
# Builds TamselFacade as static and as shared libraries and, for each, installs it to a
# temporary prefix and checks what a user gets:
#   - no header at the include root: everything is under include/TamselFacade/;
#   - tests/consumer built on the installed package (find_package), and run, with the plugin
#     host: a shared object that links the package and is loaded with dlopen;
#   - tests/consumer built on the source tree (add_subdirectory), and run (shared only: the
#     test builds' consumer.add_subdirectory test builds it on the static libraries);
#   - tests/consumer/main.cpp built with the flags of the installed pkg-config file, and run;
#   - a C host (tests/bindings/c/tamsel_c_shared_test.c) built with those of tamsel.pc, and run;
#     in the static kind also linked statically with `pkg-config --static`;
#   - the .tar.gz that CPack makes holds what the install put in the prefix.
# Then both kinds are installed into one prefix, and tests/consumer is built on each of them
# (TamselFacade_SHARED): neither clobbers the other, BUILD_SHARED_LIBS chooses when that is
# not set, and a kind that is not installed is refused. (tools/package/debian.sh checks the
# Debian packages.)
# Uses $CXX when set; TAMSEL_CONSUMER_JOBS sets the build's parallelism (default: nproc).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
consumer="$root/tests/consumer"
jobs=${TAMSEL_CONSUMER_JOBS:-$(nproc)}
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
        -DBUILD_SHARED_LIBS="$shared" -DTAMSEL_BUILD_TESTS=OFF -DTAMSEL_WERROR=ON \
        -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/$kind-configure.log" \
        || { cat "$work/$kind-configure.log"; exit 1; }
    cmake --build "$build" -j "$jobs"
    cmake --install "$build" > /dev/null
    cmake --install "$build" --prefix "$work/both" > /dev/null
    at_root=$(find "$prefix/include" -mindepth 1 -maxdepth 1 ! -name TamselFacade)
    if [[ -n $at_root ]]; then
        echo "installed at the include root: $at_root" >&2
        exit 1
    fi

    step "$kind: find_package"
    cmake -S "$consumer" -B "$work/$kind/find-package" "${generator[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
    cmake --build "$work/$kind/find-package" -j "$jobs"
    ctest --test-dir "$work/$kind/find-package" --output-on-failure
    # A plugin that holds the static facade exports nothing of it. (The core interface's
    # classes are exported by design: <ParameterMgrPlatformConnectorExport.h>.)
    plugin=$(find "$work/$kind/find-package" -maxdepth 1 -name '*plugin_host*.so')
    if [[ $kind == static ]] && nm -D --defined-only "$plugin" | grep 'TamselFacade'; then
        echo "$plugin exports the symbols above" >&2
        exit 1
    fi

    # (The static kind's add_subdirectory build is the consumer.add_subdirectory test of
    # every test build.)
    if [[ $kind == shared ]]; then
        step "$kind: add_subdirectory"
        cmake -S "$consumer" -B "$work/$kind/add-subdirectory" "${generator[@]}" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS="$shared" \
            -DTAMSEL_SOURCE_DIR="$root" > /dev/null
        cmake --build "$work/$kind/add-subdirectory" -j "$jobs"
        ctest --test-dir "$work/$kind/add-subdirectory" --output-on-failure
    fi

    step "$kind: pkg-config"
    pc_file=$(find "$prefix" -name TamselFacade.pc)
    pc_dir=$(dirname "$pc_file")
    read -r -a pc_flags <<< "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs TamselFacade)"
    "${CXX:-c++}" -std=c++20 -o "$work/$kind/pkg-config-consumer" "$consumer/main.cpp" \
        "${pc_flags[@]}"
    LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir TamselFacade)" \
        "$work/$kind/pkg-config-consumer" "$consumer/consumer.conf" > /dev/null
    echo "pkg-config consumer passed"

    step "$kind: a C host on libtamsel, through tamsel.pc"
    read -r -a c_flags <<< "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs tamsel)"
    "${CC:-cc}" -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/$kind/c-consumer" \
        -DTAMSEL_EXAMPLE_CONF="\"$root/examples/audio/audio.conf\"" \
        "$root/tests/bindings/c/tamsel_c_shared_test.c" "${c_flags[@]}"
    LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir tamsel)" \
        "$work/$kind/c-consumer"
    if [[ $kind == static ]]; then
        # libtamsel.a, linked as `pkg-config --static` says; -Bstatic makes the linker take
        # the archives over the shared libraries beside them. Nothing of libtamsel is
        # loaded at run time.
        read -r -a c_static <<< "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --static --cflags --libs tamsel)"
        "${CC:-cc}" -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/$kind/c-static-consumer" \
            -DTAMSEL_EXAMPLE_CONF="\"$root/examples/audio/audio.conf\"" \
            "$root/tests/bindings/c/tamsel_c_shared_test.c" \
            -Wl,-Bstatic "${c_static[@]}" -Wl,-Bdynamic
        if readelf -d "$work/$kind/c-static-consumer" | grep -E 'NEEDED.*(tamsel|TamselFacade)'; then
            echo "the static C host needs the shared libraries above" >&2
            exit 1
        fi
        "$work/$kind/c-static-consumer"
    fi

    step "$kind: the .tar.gz package"
    (cd "$build" && cpack -G TGZ -B "$work/$kind/packages" > /dev/null)
    list_tree "$prefix" > "$work/$kind/installed.txt"
    tarball=$(find "$work/$kind/packages" -maxdepth 1 -name '*.tar.gz')
    mkdir "$work/$kind/tgz"
    tar -xzf "$tarball" -C "$work/$kind/tgz" --strip-components=1
    list_tree "$work/$kind/tgz" > "$work/$kind/tgz.txt"
    diff -u "$work/$kind/installed.txt" "$work/$kind/tgz.txt"
    echo "$(basename "$tarball") holds the $(wc -l < "$work/$kind/installed.txt") installed files"
done

step "static and shared in one prefix"
# Every file that both install is the same (but the command and libtamsel.so, each linked to
# either kind), and every link points to the same place (the Python package's link to
# libtamsel.so.0 included); the libraries and the export sets have names of their own.
comm -12 "$work/static/installed.txt" "$work/shared/installed.txt" |
    grep -Ev '^(bin/tamsel|lib/libtamsel\.so.*)$' |
    while read -r file; do
        if [[ -L $work/static/prefix/$file ]]; then
            [[ $(readlink "$work/static/prefix/$file") == $(readlink "$work/shared/prefix/$file") ]] \
                || { echo "$file: the links differ" >&2; exit 1; }
        else
            cmp "$work/static/prefix/$file" "$work/shared/prefix/$file"
        fi
    done
for shared in OFF ON; do
    cmake -S "$consumer" -B "$work/both/consumer-$shared" "${generator[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/both" \
        -DTamselFacade_SHARED=$shared > /dev/null
    cmake --build "$work/both/consumer-$shared" -j "$jobs"
    ctest --test-dir "$work/both/consumer-$shared" --output-on-failure
done

# Without TamselFacade_SHARED the kind follows BUILD_SHARED_LIBS, and is shared when that
# is not set either.
for choice in "" -DBUILD_SHARED_LIBS=OFF -DBUILD_SHARED_LIBS=ON; do
    case $choice in *OFF) wanted=STATIC_LIBRARY ;; *) wanted=SHARED_LIBRARY ;; esac
    cmake -S "$consumer" -B "$work/both/choice" "${generator[@]}" --fresh \
        -DCMAKE_PREFIX_PATH="$work/both" $choice > "$work/both/choice.log"
    grep -q "TamselFacade: $wanted" "$work/both/choice.log" \
        || { echo "'$choice' did not choose $wanted:" >&2; cat "$work/both/choice.log"; exit 1; }
    echo "${choice:-no choice}: $wanted"
done

step "a kind that is not installed"
if cmake -S "$consumer" -B "$work/static/missing-kind" "${generator[@]}" \
        -DCMAKE_PREFIX_PATH="$work/static/prefix" -DTamselFacade_SHARED=ON \
        > "$work/static/missing-kind.log" 2>&1; then
    echo "TamselFacade_SHARED=ON found a package that has only static libraries" >&2
    exit 1
fi
grep -q "the shared libraries are not installed" "$work/static/missing-kind.log" \
    || { cat "$work/static/missing-kind.log"; exit 1; }
echo "TamselFacade_SHARED=ON on a static-only prefix is refused with its reason"

step "passed"
