#!/usr/bin/env bash
# Builds the Debian package from the build (CPack's DEB generator, as
# tools/package.sh does) into a temporary folder and checks its name, its
# dependencies and its contents.
#   usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
cpack --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
deb=$tmp/trovella_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$tmp")"

# Run-time dependencies: the libraries the programs link (computed), and the
# fonts the report layouts are measured against.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libsqlite3-0 \
    libstdc++6 fonts-dejavu-core fonts-urw-base35; do
    echo "$names" | grep -qxF "$package" || fail "Depends lacks $package: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
for f in /usr/bin/trovella /usr/bin/trovella-cli /usr/bin/trovella-cli-full /usr/bin/trovella-decoder \
    /usr/share/trovella/Example.tvl \
    /usr/share/applications/trovella.desktop /usr/share/mime/packages/trovella.xml \
    /usr/share/metainfo/example.pellmarsh.trovella.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/trovella.png /usr/share/icons/hicolor/scalable/apps/trovella.svg \
    /usr/share/man/man1/trovella.1.gz /usr/share/man/man1/trovella-cli.1.gz \
    /usr/share/doc/trovella/copyright; do
    grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
done
# One version everywhere: the package's, the metainfo's newest release and the man pages'.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -x "$deb" "$tmp/root"
grep -q "<release version=\"$version\"" "$tmp/root/usr/share/metainfo/example.pellmarsh.trovella.metainfo.xml" ||
    fail "the metainfo's release is not $version"
for page in trovella trovella-cli; do
    gzip -dc "$tmp/root/usr/share/man/man1/$page.1.gz" >"$tmp/$page.1"
    head -1 "$tmp/$page.1" | grep -qF "\"Trovella $version\"" || fail "the man page $page does not say $version"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$tmp/root/usr/share/doc/trovella/copyright" || fail "the copyright file is not machine-readable"
strings -el "$tmp/root/usr/bin/trovella" >"$tmp/strings"
grep -qxF "Version $version" "$tmp/strings" || fail "the program does not say Version $version"
outside=$(grep -v '^/usr/' "$tmp/contents" | grep -vx '/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
# Stripped programs, as a package ships them.
for f in trovella trovella-cli trovella-cli-full trovella-decoder; do
    if readelf -S "$tmp/root/usr/bin/$f" | grep -q '\.debug_info'; then fail "$f is not stripped"; fi
done
echo "package test: 1 passed, 0 failed ($(du -k "$deb" | cut -f1) KB)"
