#!/usr/bin/env bash
# The .deb as a player gets it. CPack makes it from the build folder given; its dependencies were
# computed from the programs (dpkg-shlibdeps); lintian finds no error in it; apt-get would
# install it; unpacked into a scratch root, the headless front end answers --help from there and
# the window program starts and says it has no display.
#
#   package-test.sh BUILD_FOLDER
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "package test: $*" >&2
    exit 1
}

make_package() {
    cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$scratch/cpack.log")"
    deb=$(find "$scratch/out" -maxdepth 1 -name '*.deb')
    [ -f "$deb" ] || fail "cpack made no .deb: $(cat "$scratch/cpack.log")"
}

check_dependencies() {
    local depends
    depends=$(dpkg-deb --field "$deb" Depends)
    for library in libqt6widgets6 libqt6dbus6 libtorrent-rasterbar2.0 libcurl4 libgoogle-glog \
        libminizip1 libssl3 fonts-wqy-microhei fonts-arphic-uming qt6-translations-l10n; do
        grep -q "$library" <<< "$depends" || fail "Depends lacks $library: $depends"
    done
}

check_with_lintian() {
    local status=0
    lintian --fail-on error "$deb" > "$scratch/lintian.log" 2>&1 || status=$?
    grep -v 'running with root privileges' "$scratch/lintian.log" || true
    [ "$status" -eq 0 ] || fail "lintian found errors"
}

check_with_apt() {
    apt-get install --simulate "$deb" > "$scratch/apt.log" 2>&1 ||
        fail "apt-get would not install it: $(cat "$scratch/apt.log")"
}

run_from_scratch_root() {
    local root="$scratch/root"
    dpkg-deb --extract "$deb" "$root"
    "$root/usr/bin/tw-download-headless" --help | grep -q '^Usage: ' ||
        fail "the installed tw-download-headless did not answer --help"
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tw-download" \
        > "$scratch/window.log" 2>&1 || status=$?
    [ "$status" -eq 1 ] && grep -q 'needs a desktop' "$scratch/window.log" ||
        fail "the installed tw-download did not start (status $status): $(cat "$scratch/window.log")"
    for file in usr/share/applications/tw-download.desktop \
        usr/share/icons/hicolor/256x256/apps/tw-download.png usr/share/doc/tw-download/copyright; do
        [ -f "$root/$file" ] || fail "$file is not in the package"
    done
}

make_package
check_dependencies
check_with_lintian
check_with_apt
run_from_scratch_root
echo "package test: $(basename "$deb") passes ($(dpkg-deb --field "$deb" Installed-Size) KiB installed)"
