#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop gets:
# the installed files, the freedesktop validators on them, and the installed
# program started offscreen through the menu entry's Exec line, once with a
# collection file and once with bad arguments.
#   usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# ---- The installed files
for f in share/trovella/Example.tvl share/applications/trovella.desktop \
    share/metainfo/example.pellmarsh.trovella.metainfo.xml share/mime/packages/trovella.xml \
    share/man/man1/trovella.1.gz share/man/man1/trovella-cli.1.gz \
    share/icons/hicolor/scalable/apps/trovella.svg \
    share/icons/hicolor/scalable/mimetypes/application-x-trovella-collection.svg; do
    [ -s "$prefix/$f" ] || fail "not installed: $f"
done
for f in bin/trovella bin/trovella-cli bin/trovella-cli-full bin/trovella-decoder; do
    [ -x "$prefix/$f" ] || fail "not installed as a program: $f"
    # Nothing of the build tree is looked up at run time: no library path.
    if readelf -d "$prefix/$f" | grep -qE 'RPATH|RUNPATH'; then fail "$f keeps a library path"; fi
done
# PNG icons of every size, each as large as its folder says (IHDR width and height).
for size in 16 22 24 32 48 64 128 256; do
    for icon in apps/trovella mimetypes/application-x-trovella-collection; do
        png=$prefix/share/icons/hicolor/${size}x${size}/$icon.png
        [ -f "$png" ] || fail "not installed: $png"
        read -r w1 w2 h1 h2 <<<"$(od -An -tu1 -j18 -N6 "$png" | awk '{print $1, $2, $5, $6}')"
        [ $((w1 * 256 + w2)) -eq "$size" ] && [ $((h1 * 256 + h2)) -eq "$size" ] ||
            fail "$png is not ${size}x${size}"
    done
done
# The installed decoder answers for a shipped picture.
answer=$("$prefix/bin/trovella-decoder" --fit 64x64 --pixels 1000000 --bytes 1000000 \
    --memory 3221225472 --cpu 5 --wall 5 -- \
    "$(ls -d "$prefix"/share/trovella/pictures/* | head -n1)" | head -c4)
[ "$answer" = TVD1 ] || fail "the installed trovella-decoder gave no answer"
shipped=$(ls "$build/share/trovella/pictures" | wc -l)
installed=$(ls "$prefix/share/trovella/pictures" | wc -l)
[ "$shipped" -gt 0 ] && [ "$installed" -eq "$shipped" ] ||
    fail "pictures: $installed installed of $shipped"
for page in trovella trovella-cli; do
    gzip -dc "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1" || fail "man page $page"
done

# Every command of trovella-cli's usage has its place in the man page.
usage=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/trovella-cli" 2>&1 || true)
commands=$(echo "$usage" | sed -n 's/^.*trovella-cli \([a-z-]*\).*$/\1/p')
[ -n "$commands" ] || fail "trovella-cli printed no usage"
for command in $commands; do
    gzip -dc "$prefix/share/man/man1/trovella-cli.1.gz" | grep -qx "\.B trovella-cli $command" ||
        fail "the man page of trovella-cli lacks the command $command"
done

# ---- The validators
desktop-file-validate "$prefix/share/applications/trovella.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/example.pellmarsh.trovella.metainfo.xml" ||
    fail "appstreamcli validate"
update-mime-database "$prefix/share/mime" >"$tmp/mime.log" 2>&1 || fail "update-mime-database: $(cat "$tmp/mime.log")"
grep -q 'type="application/x-trovella-collection"' "$prefix/share/mime/application/x-trovella-collection.xml" ||
    fail "the MIME type is not in the database built from the package"

# ---- The installed program
cli=$prefix/bin/trovella-cli
export QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
# The shipped example is replaced by a marker collection of two coins, so a
# start that copies it shows where it was read from.
"$cli" export "$prefix/share/trovella/Example.tvl" "$tmp/example.csv" >/dev/null
head -n 3 "$tmp/example.csv" >"$tmp/marker.csv"
rm "$prefix/share/trovella/Example.tvl"
"$cli" import "$tmp/marker.csv" "$prefix/share/trovella/Example.tvl" >/dev/null
# A collection of the user's: every coin of the example, under a name with a blank.
mkdir -p "$tmp/work/coins"
"$cli" import "$tmp/example.csv" "$tmp/work/coins/my coins.tvl" >/dev/null

# start NAME ARGS...: starts the installed program through the desktop
# entry's Exec line (%f replaced by ARGS) in a fresh home of its own, from
# the folder $tmp/work; its standard error goes to $tmp/NAME.err.
start() {
    local name=$1
    shift
    local home=$tmp/home-$name
    mkdir -p -m 700 "$home"
    local exec words=() command=()
    exec=$(sed -n 's/^Exec=//p' "$prefix/share/applications/trovella.desktop")
    read -ra words <<<"$exec"
    for w in "${words[@]}"; do
        if [ "$w" = %f ]; then command+=("$@"); else command+=("$w"); fi
    done
    (cd "$tmp/work" && exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" \
        PATH="$prefix/bin:$PATH" "${command[@]}" 2>"$tmp/$name.err") &
    pids+=($!)
    eval "pid_$name=$!"
}
# waits until NAME's settings name CURRENT as the current collection.
wait_current() {
    local name=$1 current=$2 ini=$tmp/home-$1/.config/trovella/Trovella.ini
    for _ in $(seq 300); do
        if grep -qxF "MarlwoodFile=$current" "$ini" 2>/dev/null; then return 0; fi
        local pid_var=pid_$name
        kill -0 "${!pid_var}" 2>/dev/null || fail "$name: the program ended early: $(cat "$tmp/$name.err")"
        sleep 0.2
    done
    fail "$name: the settings never named $current: $(cat "$ini" 2>/dev/null)"
}

start file "coins/my coins.tvl"
start bad --bogus missing.tvl
wait_current file "$tmp/work/coins/my coins.tvl"
wait_current bad "Example.tvl"
sleep 0.5
for name in file bad; do
    pid_var=pid_$name
    kill -0 "${!pid_var}" 2>/dev/null || fail "$name: the program did not keep running"
done

# With a collection file: opened without a word, and the first-start choice
# (copying the example, or a new file) never made.
if grep -q '^trovella:' "$tmp/file.err"; then fail "file: $(cat "$tmp/file.err")"; fi
[ ! -e "$tmp/home-file/.local/share/trovella/Example.tvl" ] || fail "file: the example was copied"
[ ! -e "$tmp/home-file/.local/share/trovella/Newfile.tvl" ] || fail "file: a new file was made"

# With bad arguments: each named on standard error, then the usual first
# start, which copies the installed example with its pictures.
for line in "trovella: unknown option '--bogus'" "trovella: missing.tvl: no such file" \
    "trovella: starting with the last collection used (usage: trovella [FILE.tvl])"; do
    grep -qxF "$line" "$tmp/bad.err" || fail "bad: no line \"$line\" in: $(cat "$tmp/bad.err")"
done
working=$tmp/home-bad/.local/share/trovella
# (list reads while the program holds the file.)
listed=$("$cli" list "$working/Example.tvl" 2>/dev/null) || true
[ "$(echo "$listed" | wc -l)" -eq 2 ] &&
    [ "$listed" = "$("$cli" list "$prefix/share/trovella/Example.tvl" 2>/dev/null)" ] ||
    fail "bad: the working folder's example is not the installed one: $listed"
[ "$(ls "$working/pictures" | wc -l)" -eq "$shipped" ] || fail "bad: the pictures were not copied"

echo "install test: 1 passed, 0 failed"
