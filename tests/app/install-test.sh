#!/bin/sh
# cmake --install into a scratch prefix: the program, its desktop entry (valid, naming the
# program and its icon) and icon 147 land where a desktop finds them.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/tw-download"
entry="$prefix/share/applications/tw-download.desktop"
desktop-file-validate "$entry"
grep -qx 'Exec=tw-download' "$entry"
grep -qx 'Icon=tw-download' "$entry"
file "$prefix/share/icons/hicolor/256x256/apps/tw-download.png" | grep -q 'PNG image data, 256 x 256'
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
