#!/bin/bash
# Draws the program's icons and pictures with ImageMagick (convert). Run once
# from this folder; the generated files are committed beside it.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

GOLD_TOP='#f6d365'
GOLD_SIDE='#c9962b'
GOLD_LINE='#7a5a12'
SILVER_TOP='#e4e8ee'
SILVER_SIDE='#a9b1bc'
SILVER_LINE='#58616d'
FONT=DejaVu-Sans-Bold

# coin CX CY RX RY THICK TOP SIDE LINE: drawing primitives of one coin seen
# from slightly above (a disc with its edge below it).
coin() {
    local cx=$1 cy=$2 rx=$3 ry=$4 t=$5 top=$6 side=$7 line=$8
    echo "-fill '$side' -stroke '$line' -strokewidth 3 -draw \"ellipse $cx,$((cy + t)) $rx,$ry 0,180\""
    echo "-stroke none -draw \"rectangle $((cx - rx)),$cy $((cx + rx)),$((cy + t))\""
    echo "-stroke '$line' -draw \"line $((cx - rx)),$cy $((cx - rx)),$((cy + t))\""
    echo "-draw \"line $((cx + rx)),$cy $((cx + rx)),$((cy + t))\""
    echo "-fill '$top' -draw \"ellipse $cx,$cy $rx,$ry 0,360\""
    echo "-fill none -stroke '$side' -strokewidth 2 -draw \"ellipse $cx,$cy $((rx - 9)),$((ry - 4)) 0,360\""
}

# A coin facing the viewer: CX CY R TOP SIDE LINE
face() {
    local cx=$1 cy=$2 r=$3 top=$4 side=$5 line=$6
    echo "-fill '$side' -stroke '$line' -strokewidth 3 -draw \"circle $cx,$cy $((cx + r)),$cy\""
    echo "-fill '$top' -stroke none -draw \"circle $((cx - 2)),$((cy - 2)) $((cx + r - 7)),$cy\""
    echo "-fill none -stroke '$side' -strokewidth 2 -draw \"circle $cx,$cy $((cx + r - 12)),$cy\""
}

# draw NAME PRIMITIVES...: renders a 128x128 picture into $tmp/NAME.png
draw() {
    local name=$1
    shift
    eval convert -size 128x128 xc:none "$@" "$tmp/$name.png"
}

# ico NAME FILE SIZES...: the picture at each size, in one .ico file
ico() {
    local name=$1 file=$2
    shift 2
    local parts=()
    for s in "$@"; do
        convert "$tmp/$name.png" -filter Lanczos -resize "${s}x${s}" "$tmp/$name-$s.png"
        parts+=("$tmp/$name-$s.png")
    done
    convert "${parts[@]}" "$file"
}

stack() {
    coin 64 100 46 16 12 $GOLD_TOP $GOLD_SIDE $GOLD_LINE
    coin 60 80 46 16 12 $GOLD_TOP $GOLD_SIDE $GOLD_LINE
    coin 66 60 46 16 12 $GOLD_TOP $GOLD_SIDE $GOLD_LINE
    coin 62 40 46 16 12 $GOLD_TOP $GOLD_SIDE $GOLD_LINE
}

# The program's icon: a stack of gold coins.
draw cstack $(stack)
ico cstack cstack.ico 16 24 32 48 64
draw coinstackbig $(stack)
ico coinstackbig coinstackbig.ico 32 48 64 128

# Add: the stack with a green plus.
draw coinstackall $(stack) \
    "-fill '#2e9d3a' -stroke '#145a1c' -strokewidth 3 -draw \"circle 98,30 98,4\"" \
    "-fill white -stroke none -draw \"rectangle 94,14 102,46\" -draw \"rectangle 82,26 114,34\""
ico coinstackall coinstackall.ICO 16 24 32 48 64 96

# Copy: two coins, the copy behind the original.
draw coincopy3 $(face 48 48 40 $SILVER_TOP $SILVER_SIDE $SILVER_LINE) \
    $(face 80 80 40 $GOLD_TOP $GOLD_SIDE $GOLD_LINE) \
    "-fill '$GOLD_LINE' -stroke none -font $FONT -pointsize 40 -gravity center -annotate +16+16 '2'"
ico coincopy3 coincopy3.ICO 16 24 32 48 64 96

# Delete: a coin struck through with a red cross.
draw cancel $(face 64 64 48 $GOLD_TOP $GOLD_SIDE $GOLD_LINE) \
    "-stroke '#7d0d0d' -strokewidth 22 -draw \"line 26,26 102,102\" -draw \"line 102,26 26,102\"" \
    "-stroke '#e03131' -strokewidth 14 -draw \"line 26,26 102,102\" -draw \"line 102,26 26,102\""
ico cancel cancel.ICO 16 24 32 48 64 96

# Print: a printer with a sheet coming out.
draw print \
    "-fill '#f4f4f4' -stroke '#3b4452' -strokewidth 4 -draw \"rectangle 34,10 94,50\"" \
    "-fill '#8a93a1' -stroke '#3b4452' -strokewidth 4 -draw \"roundrectangle 10,44 118,96 10,10\"" \
    "-fill '#2e9d3a' -stroke none -draw \"circle 100,60 100,66\"" \
    "-fill '#f4f4f4' -stroke '#3b4452' -strokewidth 4 -draw \"rectangle 30,78 98,120\"" \
    "-stroke '#9aa7b8' -strokewidth 3 -draw \"line 40,92 88,92\" -draw \"line 40,104 88,104\""
ico print print.ico 16 24 32 48

# Save: a disk.
draw save \
    "-fill '#2f5fa8' -stroke '#13284a' -strokewidth 4 -draw \"roundrectangle 14,14 114,114 10,10\"" \
    "-fill '#e9eef5' -stroke '#13284a' -strokewidth 3 -draw \"rectangle 32,16 96,54\"" \
    "-fill '#2f5fa8' -stroke none -draw \"rectangle 78,22 90,48\"" \
    "-fill '#f4f4f4' -stroke '#13284a' -strokewidth 3 -draw \"rectangle 28,72 100,112\"" \
    "-stroke '#9aa7b8' -strokewidth 3 -draw \"line 38,84 90,84\" -draw \"line 38,96 90,96\""
ico save save.ICO 16 24 32 48 64 96

# Undo: an arrow turning back.
draw undo \
    "-fill none -stroke '#1d6f42' -strokewidth 18 -draw \"arc 30,34 110,110 180,360\"" \
    "-draw \"line 110,72 110,92\"" \
    "-fill '#1d6f42' -stroke '#1d6f42' -strokewidth 2 -draw \"polygon 8,72 54,72 31,104\""
ico undo undo.ICO 16 24 32 48 64 96

# Find: a magnifying glass over a coin.
draw gFind $(face 52 52 34 $GOLD_TOP $GOLD_SIDE $GOLD_LINE) \
    "-fill '#cfe8ff80' -stroke '#20242a' -strokewidth 9 -draw \"circle 58,58 58,20\"" \
    "-stroke '#5b3a1a' -strokewidth 16 -draw \"line 86,86 116,116\""
ico gFind gFind.ICO 16 24 32 48 64 96

# History: an open book.
draw AAbook \
    "-fill '#7b4a22' -stroke '#3d230e' -strokewidth 3 -draw \"polygon 6,30 64,40 122,30 122,110 64,120 6,110\"" \
    "-fill '#fbf6e8' -stroke '#8d7a58' -strokewidth 2 -draw \"polygon 12,26 62,36 62,110 12,100\"" \
    "-draw \"polygon 66,36 116,26 116,100 66,110\"" \
    "-stroke '#b3a37f' -strokewidth 3 -draw \"line 20,44 54,51\" -draw \"line 20,58 54,65\" -draw \"line 20,72 54,79\"" \
    "-draw \"line 74,51 108,44\" -draw \"line 74,65 108,58\" -draw \"line 74,79 108,72\""
ico AAbook AAbook.ico 16 24 32 48 64 96

# Details: a pencil writing on a sheet.
draw write \
    "-fill '#fdfdfb' -stroke '#6b7280' -strokewidth 3 -draw \"rectangle 14,8 92,120\"" \
    "-stroke '#9aa3b0' -strokewidth 3 -draw \"line 26,30 80,30\" -draw \"line 26,46 80,46\" -draw \"line 26,62 70,62\" -draw \"line 26,78 60,78\"" \
    "-fill '#f2b134' -stroke '#6b4a0c' -strokewidth 3 -draw \"polygon 112,30 124,42 66,100 54,88\"" \
    "-fill '#f5d9a8' -draw \"polygon 54,88 66,100 46,108\"" \
    "-fill '#333333' -stroke none -draw \"polygon 46,108 52,100 54,106\""
ico write write.ico 16 24 32 48 64 96

# Letter buttons: a letter on a small gold plate.
for L in {A..Z}; do
    file="$L.ICO"
    [ "$L" = A ] && file=LA.ICO
    convert -size 128x128 xc:none \
        -fill "$GOLD_SIDE" -stroke "$GOLD_LINE" -strokewidth 6 -draw "roundrectangle 4,4 124,124 22,22" \
        -fill "$GOLD_TOP" -stroke none -draw "roundrectangle 14,14 114,114 16,16" \
        -fill '#1b2a6b' -font $FONT -pointsize 92 -gravity center -annotate +0+4 "$L" \
        "$tmp/letter.png"
    convert "$tmp/letter.png" -filter Lanczos -resize 16x16 "$tmp/letter16.png"
    convert "$tmp/letter.png" -filter Lanczos -resize 32x32 "$tmp/letter32.png"
    convert "$tmp/letter16.png" "$tmp/letter32.png" "$file"
done

# The picture shown for an entry without one.
convert -size 120x120 xc:'#eef0f3' \
    -fill none -stroke '#b7bdc7' -strokewidth 2 -draw "rectangle 1,1 118,118" \
    -stroke '#b7bdc7' -strokewidth 3 -draw "circle 60,50 60,18" -draw "circle 60,50 60,26" \
    -fill '#8a93a1' -stroke none -font DejaVu-Sans -pointsize 13 -gravity south -annotate +0+12 'No picture' \
    noimage.gif

# The maker's logo for the about box.
convert -size 96x64 xc:white \
    -fill '#1b2a6b' -stroke none -draw "roundrectangle 2,2 93,61 8,8" \
    -fill "$GOLD_TOP" -font $FONT -pointsize 34 -gravity center -annotate +0+0 'PS' \
    pellmarsh.gif
