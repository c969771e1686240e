#!/usr/bin/env bash
# The publisher's .deb as a publisher gets it: CPack makes tw-publish_<version>_<arch>.deb from the
# build folder given, beside the player's package and without its files; its dependencies were
# computed from the program and name gnuplot; lintian finds nothing in it; apt-get would install
# it; unpacked into a scratch root, the program answers --help for every command and the manual
# page and the site template are there.
#
#   package-test.sh BUILD_FOLDER
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "publish package test: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig-publish.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(find "$scratch/out" -maxdepth 1 -name 'tw-publish_*.deb')
[ -f "$deb" ] || fail "cpack made no tw-publish .deb: $(cat "$scratch/cpack.log")"
[ "$(dpkg-deb --field "$deb" Package)" = tw-publish ] || fail "the package is not named tw-publish"

depends=$(dpkg-deb --field "$deb" Depends)
for needed in gnuplot libqt6core6 libtorrent-rasterbar2.0 libcurl4 libminizip1 libsodium23; do
    grep -q "$needed" <<< "$depends" || fail "Depends lacks $needed: $depends"
done
if dpkg-deb --contents "$deb" | grep -q 'tw-download'; then
    fail "the player's files are in the publisher's package"
fi

lintian_status=0
lintian --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings"

apt-get install --simulate "$deb" > "$scratch/apt.log" 2>&1 ||
    fail "apt-get would not install it: $(cat "$scratch/apt.log")"

root="$scratch/root"
dpkg-deb --extract "$deb" "$root"
for command in release resign prune check keygen stats; do
    "$root/usr/bin/tw-publish" "$command" --help | grep -q "^Usage: tw-publish $command" ||
        fail "the installed tw-publish $command did not answer --help"
done
for file in usr/share/man/man1/tw-publish.1.gz usr/share/tw-publish/nginx-site.conf \
    usr/share/doc/tw-publish/copyright usr/share/doc/tw-publish/changelog.gz; do
    [ -f "$root/$file" ] || fail "$file is not in the package"
done
man -l "$root/usr/share/man/man1/tw-publish.1.gz" 2> "$scratch/man.log" | grep -q 'tw-publish' ||
    fail "the manual page does not render: $(cat "$scratch/man.log")"
echo "publish package test: $(basename "$deb") passes ($(dpkg-deb --field "$deb" Installed-Size) KiB installed)"
