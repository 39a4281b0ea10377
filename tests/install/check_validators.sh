#!/usr/bin/env bash
# The desktop entry, the AppStream metainfo (as configured, with its version) and both manual
# pages, each checked by the tool the desktop and Debian check them with. Any error fails.
#   check_validators.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1" build="$2"
status=0
check() {
    echo "== $*"
    if ! "$@"; then
        echo "FAILED: $*"
        status=1
    fi
}
check desktop-file-validate "$src/packaging/org.korvela.Korvela.desktop"
# --no-net: the screenshots' addresses are checked for form, not fetched (the tests stay offline).
check appstreamcli validate --no-net --explain "$build/packaging/org.korvela.Korvela.metainfo.xml"
for page in korvela.6 korvela-server.1; do
    # man --warnings prints groff's complaints on standard error and still exits 0: any is a fault.
    echo "== man --warnings $page"
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$build/packaging/$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
        echo "$warnings"
        echo "FAILED: man --warnings $page"
        status=1
    fi
done
# The desktop entry names the icon and the binary the packages install.
grep -qx 'Icon=korvela' "$src/packaging/org.korvela.Korvela.desktop" || { echo "FAILED: Icon"; status=1; }
grep -qx 'Exec=korvela' "$src/packaging/org.korvela.Korvela.desktop" || { echo "FAILED: Exec"; status=1; }
exit "$status"
