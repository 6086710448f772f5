#!/usr/bin/env bash
# Builds the Debian packages (cmake/TamselPackaging.cmake: the libraries, libtamselfacade-dev,
# tamsel, python3-tamsel and their -dbgsym packages) and checks them (Debian packages
# dpkg-dev, file, lintian, pkg-config): lintian, pedantic, finds no error and no warning, and
# shows no informational tag but those overridden in cmake/debian/, each with its reason;
# hosts built on them get the dependencies of the ABI policy (check-dependencies.sh).
#
#     tools/package/debian.sh [OUTPUT_FOLDER]    (default build/debian/packages)
#
# TAMSEL_PACKAGE_CONTACT="Name <address>" names whoever publishes the packages (their
# maintainer); TAMSEL_VERSION_FULL=X.Y.Z gives their version where git cannot (the build's
# own: cmake/TamselVersion.cmake); TAMSEL_JOBS sets the build's parallelism (default 4).
#
# The static and the shared libraries are built in build/debian/{static,shared}, with the
# distribution's build flags (dpkg-buildflags) and the /usr prefix (so that the libraries go
# to the multiarch folder); CPack in the shared build packs both.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$(realpath -m "${1:-build/debian/packages}")
jobs=${TAMSEL_JOBS:-4}

generator=()
if command -v ninja > /dev/null; then
    generator=(-G Ninja)
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

mkdir -p build/debian
for kind in static shared; do
    if [[ $kind == shared ]]; then shared=ON; else shared=OFF; fi
    # The static build gives the packages its libraries and export set, the shared one the
    # rest, with the command linked to the shared libraries.
    extra=(-DTAMSEL_BUILD_TOOLS=OFF)
    if [[ $kind == shared ]]; then
        extra=(-DTAMSEL_PACKAGE_STATIC_BUILD_DIR="$root/build/debian/static")
    fi
    cmake -S . -B "build/debian/$kind" "${generator[@]}" --fresh -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_SHARED_LIBS=$shared -DTAMSEL_BUILD_TESTS=OFF \
        -DTAMSEL_INSTALL_PACKAGE_DOCDIRS=ON -DTAMSEL_INSTALL_PYTHONDIR=lib/python3/dist-packages \
        -DTAMSEL_PYTHON_LIBRARY_LINK=OFF \
        ${TAMSEL_PACKAGE_CONTACT:+"-DCPACK_PACKAGE_CONTACT=$TAMSEL_PACKAGE_CONTACT"} \
        ${TAMSEL_VERSION_FULL:+"-DTAMSEL_VERSION_FULL=$TAMSEL_VERSION_FULL"} \
        "${extra[@]}" > "build/debian/$kind.configure.log" \
        || { cat "build/debian/$kind.configure.log"; exit 1; }
    cmake --build "build/debian/$kind" -j "$jobs"
done

rm -rf "$out"
(cd build/debian/shared && cpack -G DEB -B "$out" > "$root/build/debian/cpack.log") \
    || { cat build/debian/cpack.log; exit 1; }
mapfile -t debs < <(find "$out" -maxdepth 1 -name '*.deb' | LC_ALL=C sort)
mapfile -t ddebs < <(find "$out" -maxdepth 1 -name '*.ddeb' | LC_ALL=C sort)
for deb in "${debs[@]}" "${ddebs[@]}"; do
    echo "$(basename "$deb"):"
    dpkg-deb --field "$deb" Package Version Architecture Multi-Arch Depends | sed 's/^/    /'
done
if ((${#debs[@]} != 6)); then
    echo "expected six packages, got ${#debs[@]}" >&2
    exit 1
fi

# The command's package carries the configuration format that its man page points to.
# (The listing is read whole first: grep -q stops at the first match, and under pipefail the
# listing's broken pipe would fail the check.)
tool_contents=$(dpkg-deb --contents "$out"/tamsel_*.deb)
grep -q ' \./usr/share/doc/tamsel/configuration\.md$' <<< "$tool_contents" \
    || { echo "the tamsel package lacks usr/share/doc/tamsel/configuration.md" >&2; exit 1; }

# Any error, warning or informational tag fails, but those overridden with their reason.
lintian --fail-on error,warning,info --display-info --pedantic \
    --suppress-tags-from-file /dev/null "${debs[@]}" "${ddebs[@]}"
echo "lintian: no error, warning or informational tag"

# What a host built on the packages depends on.
tools/package/check-dependencies.sh "$out"

# The packages work together: the command, unpacked with the runtime library, runs.
unpacked="$out/unpacked"
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$unpacked"
done
libdir=$(dirname "$(find "$unpacked" -name 'libtamsel.so.0' | head -n 1)")
LD_LIBRARY_PATH=$libdir "$unpacked/usr/bin/tamsel" --version
# And the Python package, which finds libtamsel.so.0 through the loader, sets a criterion,
# and says the version of its package (the upstream part of it).
python_version=$(dpkg-deb --field "$out"/python3-tamsel_*.deb Version)
LD_LIBRARY_PATH=$libdir PYTHONPATH="$unpacked/usr/lib/python3/dist-packages" \
    PYTHONDONTWRITEBYTECODE=1 python3 -c '
import sys, tamsel
assert tamsel.__version__ == sys.argv[2], (tamsel.__version__, sys.argv[2])
entries = []
criteria = [tamsel.Criterion("Mode", ["Day", "Night"]),
            tamsel.Criterion("Output", ["Speaker", "Headset"]),
            tamsel.Criterion("Call", ["Idle", "Ringing", "Active"])]
log = lambda is_warning, text: entries.append(text)
with tamsel.ParameterManager(sys.argv[1], criteria, logger=log) as manager:
    manager.set("Mode", "Night")
assert any("Night" in entry for entry in entries), entries
print("python3-tamsel", tamsel.__version__ + ": a manager ran on libtamsel",
      ".".join(map(str, tamsel.version())))
' examples/audio/audio.conf "${python_version%-*}"
