#!/usr/bin/env bash
# The Debian packages as a player and an operator get them:
#  1. CPack builds korvela, korvela-data and korvela-server from the build tree;
#  2. lintian finds no error in them;
#  3. every library the game opens at run time (the sonames written in its binary) and the font it
#     draws with belong to a package its Depends names;
#  4. dpkg installs the three into an empty root (dpkg --root), and from there, with nothing of the
#     build tree in reach: the game prints its version, plays headless with its data in XDG folders
#     of a fresh home, finds its assets in the root, and under a display draws a screenshot; the
#     server starts with the command line of its installed systemd unit (rebased into the root, on
#     a free port, its StateDirectory in a temporary folder) and answers /healthz.
# An empty root instead of debootstrap: no network, and seconds instead of minutes; the root's
# programs use the build machine's libraries, which is what step 3 checks the Depends against.
#   check_packages.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build="$1" work="$2" version="$3"
rm -rf "$work"
mkdir -p "$work/debs" "$work/root" "$work/home"
fail() {
    echo "FAILED: $*"
    exit 1
}

echo "== cpack"
(cd "$work/debs" && cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }
game_deb="$(ls "$work"/debs/korvela_"$version"-1_*.deb)"
data_deb="$(ls "$work"/debs/korvela-data_"$version"-1_all.deb)"
server_deb="$(ls "$work"/debs/korvela-server_"$version"-1_*.deb)"

echo "== lintian"
# Errors fail; warnings are printed for the reader. Tags that cannot apply to packages built
# outside a Debian source package are left out: there is no source package to point to.
lintian --fail-on error --tag-display-limit 0 \
    --suppress-tags no-manual-page,changelog-file-missing-in-native-package \
    "$game_deb" "$data_deb" "$server_deb" || fail "lintian reports errors"

echo "== run-time libraries in Depends"
depends="$(dpkg-deb -f "$game_deb" Depends)"
echo "Depends: $depends"
names_in_depends=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | tr '\n' ' ') "
tmp_bin="$work/korvela.packaged"
dpkg-deb --fsys-tarfile "$game_deb" | tar -xO ./usr/games/korvela >"$tmp_bin"
# The names are searched inside the binary's bytes, not as whole strings: the linker shares the
# tails of its constant strings, so one name may sit right after another.
# A version may end in a letter (libtinygltf.so.2d), and a shared tail may put one after a name
# that has none (libSDL2-2.0.so.0l): a name with a letter counts as the library the machine knows.
known_libraries="$("$(command -v ldconfig || echo /sbin/ldconfig)" -p | awk '{ print $1 }')"
mapfile -t sonames < <(grep -aoE 'lib[A-Za-z0-9_+.-]+\.so(\.[0-9]+[a-z]?)+' "$tmp_bin" | while read -r name; do
    if [[ "$name" =~ [a-z]$ ]] && ! grep -qxF "$name" <<<"$known_libraries"; then name="${name%?}"; fi
    echo "$name"
done | sort -u)
echo "libraries named in the binary: ${sonames[*]}"
for needed in libSDL2-2.0.so.0 libSDL2_ttf-2.0.so.0 libcurl.so.4 libsystemd.so.0 libcrypto.so.3; do
    [[ " ${sonames[*]} " == *" $needed "* ]] || fail "the game no longer names $needed: update this list and Depends"
done
fonts=()
for name in $(grep -aoE '[A-Za-z0-9_-]+\.ttf' "$tmp_bin" | sort -u); do
    font="$(find /usr/share/fonts -name "$name" -print -quit)"
    [ -n "$font" ] && fonts+=("$font")
done
[ "${#fonts[@]}" -ge 1 ] || fail "the game's font is not installed here"
for file in "${sonames[@]}" "${fonts[@]}"; do
    if [[ "$file" == /* ]]; then
        path="$file"
    else
        path="$("$(command -v ldconfig || echo /sbin/ldconfig)" -p | awk -v so="$file" '!found && $1 == so { print $NF; found = 1 }')"
        [ -n "$path" ] || fail "$file is not installed on this machine"
    fi
    # dpkg knows a file by the path its package ships it under: /lib or /usr/lib (merged /usr), the
    # name or the file a symbolic link points to.
    package=""
    for candidate in "$path" "$(readlink -f "$path")"; do
        for variant in "$candidate" "${candidate#/usr}" "/usr$candidate"; do
            [ -n "$package" ] || package="$(dpkg -S "$variant" 2>/dev/null | head -n 1 | cut -d: -f1 || true)"
        done
    done
    [ -n "$package" ] || fail "no package owns $path"
    echo "$file: $package"
    [[ "$names_in_depends" == *" $package "* ]] || fail "$file comes from $package, which Depends does not name"
done

echo "== install into $work/root"
# dpkg itself, on a root of its own: it unpacks the three together, refuses files two packages
# both claim, and records them. Their dependencies are this machine's packages, outside the root
# (checked against the binary above), so dpkg is told to install without them there.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless \
    -i "$game_deb" "$data_deb" "$server_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
for package in korvela korvela-data korvela-server; do
    dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${Version} ${Status}\n' "$package" |
        grep -q "install ok installed" || fail "$package is not installed in the root"
done
find "$root" -path "$root/var" -prune -o -type f -print | sed "s|^$root||" | sort

echo "== the installed desktop files"
desktop-file-validate "$root/usr/share/applications/org.korvela.Korvela.desktop" || fail "desktop-file-validate"
# The whole root as a software centre reads it: the metainfo, its desktop entry and its icons together.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

echo "== the installed game"
run_env=(env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8)
[ -n "${DISPLAY:-}" ] && run_env+=(DISPLAY="$DISPLAY")
[ -n "${XAUTHORITY:-}" ] && run_env+=(XAUTHORITY="$XAUTHORITY")
out="$("${run_env[@]}" "$root/usr/games/korvela" --version)"
[ "$out" = "korvela $version" ] || fail "korvela --version said '$out'"
"${run_env[@]}" "$root/usr/games/korvela" --headless --frames 30 --server http://127.0.0.1:1 \
    --dump-state "$work/dump.json" 2>"$work/game.err" || { cat "$work/game.err"; fail "the headless game"; }
grep -q '"name": "Menu"' "$work/dump.json" || fail "the dump shows no menu scene"
log="$work/home/.local/state/korvela/korvela.log"
[ -f "$work/home/.local/share/korvela/settings.db" ] || fail "no settings store in the XDG data folder"
[ -f "$log" ] || fail "no log in the XDG state folder"
head -n 1 "$log"
head -n 1 "$log" | grep -qF "korvela $version session: data folder $work/home/.local/share/korvela" ||
    fail "the log's first line is not the session header"
head -n 1 "$log" | grep -qF "assets $root/usr/share/korvela/assets" || fail "the game did not use the root's assets"
grep -q "vehicle data from $root/usr/share/korvela/assets" "$log" || fail "the vehicle data was not read from the root"
if [ -n "${DISPLAY:-}" ]; then
    "${run_env[@]}" "$root/usr/games/korvela" --frames 10 --server http://127.0.0.1:1 \
        --screenshot "$work/shot.png" 2>"$work/window.err" || { cat "$work/window.err"; fail "the game's window"; }
    [ "$(head -c 8 "$work/shot.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG screenshot"
    [ -d "$work/home/.cache/korvela/programs" ] || fail "no shader cache in the XDG cache folder"
    if grep -q "no icon from" "$work/window.err"; then fail "the window found no icon"; fi
else
    echo "(no DISPLAY: the window's screenshot is left out)"
fi

echo "== the installed server under its unit's command line"
unit="$root/usr/lib/systemd/system/korvela-server.service"
[ -f "$unit" ] || unit="$root/lib/systemd/system/korvela-server.service"
grep -qx 'Type=notify' "$unit" || fail "the unit is not Type=notify"
grep -qx 'RestartPreventExitStatus=2' "$unit" || fail "the unit restarts on a bad config"
grep -qx 'StateDirectory=korvela-server' "$unit" || fail "the unit has no StateDirectory"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
echo "ExecStart=$exec_start"
[[ "$exec_start" == *"--ads-config "* ]] || fail "the unit passes no --ads-config"
state="$work/state"
mkdir -p "$state"
# The unit's paths, seen inside the unpacked root; the port, one the system picks.
read -r -a command <<<"$(echo "$exec_start" | sed "s|/usr/|$root/usr/|g; s|/var/lib/korvela-server|$state|g; s|127.0.0.1:8787|127.0.0.1:0|")"
"${run_env[@]}" "${command[@]}" >"$work/server.out" 2>"$work/server.err" &
server=$!
stop_server() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
trap stop_server EXIT
url=""
for _ in $(seq 1 100); do
    url="$(sed -n 's/^korvela-server listening on //p' "$work/server.out" | head -n 1)"
    [ -n "$url" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
[ -n "$url" ] || { cat "$work/server.err"; fail "the server did not listen"; }
head -n 1 "$work/server.err" | grep -qx "korvela-server $version starting" || fail "the server's log does not start with its version"
answer="$(curl -sS --max-time 10 "$url/healthz")"
echo "GET /healthz: $answer"
[ "$answer" = '{"status":"ok"}' ] || fail "/healthz answered '$answer'"
[ -f "$state/korvela-server.db" ] || fail "the database is not in the unit's StateDirectory"
echo "packages: every check passed"
