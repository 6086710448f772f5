#!/usr/bin/env bash
# Writes the tamsel(1) man page, docs/tamsel.1, from its source docs/tamsel.md with pandoc
# (Debian package pandoc). The page is committed, so that building needs no pandoc; the
# test tamsel_manpage_current (with pandoc) runs this with --check.
#
#     tools/docs/make-manpage.sh           rewrite docs/tamsel.1
#     tools/docs/make-manpage.sh --check   fail when docs/tamsel.1 is not what it would write
#
# The version and the date are those of the project's version in CHANGELOG.md
# ("## [0.1.0] - 2026-12-22"), so that the page changes only with its source or a release.
set -euo pipefail
cd "$(dirname "$0")/../.."

version=$(sed -nE 's/^ +VERSION ([0-9]+\.[0-9]+\.[0-9]+)$/\1/p' CMakeLists.txt | head -n 1)
date=$(sed -nE "s/^## \[${version//./\\.}\] - ([0-9-]+)$/\1/p" CHANGELOG.md)
if [[ -z $version || -z $date ]]; then
    echo "make-manpage: no dated release $version in CHANGELOG.md" >&2
    exit 1
fi

# A man page's section names are upper case, and its NAME line is plain "name - summary"
# for whatis. pandoc gives each table 70 ens, wider than an 80-column terminal once indented:
# the widths are scaled to fit.
render() {
    sed -E -e 's/^## (.*)$/## \U\1/' -e 's/^`tamsel` — /tamsel - /' docs/tamsel.md |
        pandoc --from markdown --to man --standalone --columns=40 --shift-heading-level-by=-1 \
            --metadata section=1 --metadata date="$date" \
            --metadata footer="TamselFacade $version" --metadata header="TamselFacade manual" |
        perl -pe 's/lw\(([0-9.]+)n\)/sprintf("lw(%dn)", $1 * 0.9)/ge'
}

if [[ ${1:-} == --check ]]; then
    if ! diff -u docs/tamsel.1 <(render); then
        echo "docs/tamsel.1 is not current: run tools/docs/make-manpage.sh" >&2
        exit 1
    fi
    echo "docs/tamsel.1 is current"
else
    render > docs/tamsel.1
fi
