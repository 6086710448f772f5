#!/usr/bin/env bash
# Checks that the Debian packages in a folder give hosts the dependencies that the ABI policy
# promises (docs/install.md, "Versions and compatibility"): builds a C++ host and a C host
# against the unpacked libtamselfacade-dev and asks dpkg-shlibdeps what each depends on.
#   - The C++ libraries' soname carries the minor version while the major one is 0 (the
#     major alone from 1.0), the package that holds them is named after it, and a C++ host
#     depends on that package: a host built against 0.1 is never satisfied by 0.2.
#   - A C host depends on libtamsel0 alone, from its symbols file: at least the version
#     that brought the functions it calls, satisfied by every later 0.x.
#   - A release binds a C++ host to its version or later; a development build to itself.
#   - The symbols file lists exactly what libtamsel exports (dpkg-gensymbols -c4).
# Both hosts run on the unpacked libraries. Run by tools/package/debian.sh.
#
#     tools/package/check-dependencies.sh PACKAGE_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
packages=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-dependencies.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "check-dependencies: $*" >&2; exit 1; }

# Each package raw (with its control files, as dpkg-shlibdeps reads a package being built)
# in debian/<package>, and all of them in one tree.
mkdir -p "$work/debian" "$work/tree"
for deb in "$packages"/*.deb; do
    package=$(dpkg-deb --field "$deb" Package)
    dpkg-deb --raw-extract "$deb" "$work/debian/$package"
    dpkg-deb --extract "$deb" "$work/tree"
done
dev_package=$(find "$packages" -maxdepth 1 -name 'libtamselfacade-dev_*.deb')
version=$(dpkg-deb --field "$dev_package" Version)
upstream=${version%-*}
libdir=$(dirname "$(find "$work/tree" -name libtamsel.so.0)")
pcdir=$libdir/pkgconfig

# The sonames, and the packages named after them.
facade_soname=$(readelf -d "$libdir/libTamselFacade.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
c_soname=$(readelf -d "$libdir/libtamsel.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
major=${upstream%%.*}
minor=${upstream#*.}; minor=${minor%%.*}
if ((major == 0)); then abi=$major.$minor; else abi=$major; fi
[[ $facade_soname == "libTamselFacade.so.$abi" ]] \
    || fail "the C++ facade's soname is $facade_soname, not libTamselFacade.so.$abi"
[[ $c_soname == "libtamsel.so.$major" ]] || fail "libtamsel's soname is $c_soname"
facade_package=libtamselfacade$abi
c_package=libtamsel$major
for package in "$facade_package" "$c_package"; do
    [[ -d $work/debian/$package ]] || fail "no package $package"
done

# The symbols file against what the library exports.
symbols_version=$(sed -n 's/^ tamsel_version@Base //p' "$work/debian/$c_package/DEBIAN/symbols")
# A function added to the C interface goes into cmake/debian/libtamsel.symbols as
# " tamsel_name@Base UNRELEASED".
(cd "$work" && dpkg-gensymbols -c4 -p"$c_package" -v"$upstream" -e"$libdir/$c_soname" \
    -I"$work/debian/$c_package/DEBIAN/symbols" -O"$work/symbols.generated" \
    > "$work/symbols.diff") \
    || { cat "$work/symbols.diff" >&2
         fail "cmake/debian/libtamsel.symbols does not list what libtamsel exports (above)"; }

# The hosts, built as a packager's host would be: through the pkg-config files (the linker
# finds the libraries' own dependencies in the unpacked folder, not in the system's).
read -r -a cxx_flags <<< "$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs TamselFacade)"
read -r -a c_flags <<< "$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tamsel)"
"${CXX:-c++}" -std=c++20 -o "$work/cxx-host" "$root/tests/consumer/main.cpp" "${cxx_flags[@]}" \
    -Wl,-rpath-link,"$libdir"
"${CC:-cc}" -std=c99 -o "$work/c-host" \
    -DTAMSEL_EXAMPLE_CONF="\"$root/examples/audio/audio.conf\"" \
    "$root/tests/bindings/c/tamsel_c_shared_test.c" "${c_flags[@]}" -Wl,-rpath-link,"$libdir"
LD_LIBRARY_PATH=$libdir "$work/cxx-host" "$root/tests/consumer/consumer.conf" > /dev/null \
    || fail "the C++ host failed on the unpacked libraries"
LD_LIBRARY_PATH=$libdir "$work/c-host" > /dev/null || fail "the C host failed"

depends() {
    (cd "$work" && printf 'Source: host\n\nPackage: host\nArchitecture: any\n' > debian/control \
        && dpkg-shlibdeps -O -S"$work/debian/$facade_package" -S"$work/debian/$c_package" \
            -l"$libdir" "$1" 2> /dev/null) | sed 's/^shlibs:Depends=//'
}
cxx_depends=$(depends "$work/cxx-host")
c_depends=$(depends "$work/c-host")
echo "a C++ host depends on: $cxx_depends"
echo "a C host depends on:   $c_depends"

if [[ $upstream == *+* ]]; then wanted="= $version"; else wanted=">= $version"; fi
[[ ", $cxx_depends," == *", $facade_package ($wanted),"* ]] \
    || fail "a C++ host should depend on $facade_package ($wanted)"
[[ ", $c_depends," == *", $c_package (>= $symbols_version),"* ]] \
    || fail "a C host should depend on $c_package (>= $symbols_version)"
[[ $c_depends != *libtamselfacade* ]] || fail "a C host should not depend on the C++ libraries"
echo "dependencies: as the ABI policy says"
