#!/bin/bash
# Draws the program's desktop icons: the application icon (a stack of gold
# coins) and the icon of a collection file (a page with a coin), each as a
# scalable SVG and as PNG files of the freedesktop sizes, rendered from the
# SVG with rsvg-convert (Debian's librsvg2-bin). Sizes up to 24 pixels use a
# simpler drawing with thicker lines so that they stay legible. Run once from
# this folder; the generated files are committed beside it.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

GOLD_LIGHT='#fbe39a'
GOLD_TOP='#f6d365'
GOLD_SIDE='#c9962b'
GOLD_LINE='#6e4f0e'

# coin CX CY RX RY THICK STROKE: one coin seen from slightly above, its top
# face centred on CX,CY, with a reeded edge.
coin() {
    local cx=$1 cy=$2 rx=$3 ry=$4 t=$5 w=$6
    local left=$((cx - rx)) right=$((cx + rx))
    echo "<path d='M $left,$cy v $t A $rx,$ry 0 0 0 $right,$((cy + t)) v -$t Z' fill='url(#side)' stroke='$GOLD_LINE' stroke-width='$w' stroke-linejoin='round'/>"
    if [ "$rx" -ge 60 ]; then
        # Reeding: short strokes along the visible edge.
        local i
        for i in -5 -4 -3 -2 -1 0 1 2 3 4 5; do
            local x=$((cx + i * rx / 6))
            echo "<line x1='$x' y1='$((cy + 4))' x2='$x' y2='$((cy + t + 4))' stroke='$GOLD_LINE' stroke-opacity='0.35' stroke-width='$((w / 2 + 1))'/>"
        done
    fi
    echo "<ellipse cx='$cx' cy='$cy' rx='$rx' ry='$ry' fill='url(#top)' stroke='$GOLD_LINE' stroke-width='$w'/>"
    echo "<ellipse cx='$cx' cy='$cy' rx='$((rx * 3 / 4))' ry='$((ry * 3 / 4))' fill='none' stroke='$GOLD_SIDE' stroke-width='$w'/>"
}

defs() {
    cat <<DEFS
<defs>
  <linearGradient id='top' x1='0' y1='0' x2='1' y2='1'>
    <stop offset='0' stop-color='$GOLD_LIGHT'/><stop offset='1' stop-color='$GOLD_TOP'/>
  </linearGradient>
  <linearGradient id='side' x1='0' y1='0' x2='1' y2='0'>
    <stop offset='0' stop-color='$GOLD_SIDE'/><stop offset='0.45' stop-color='$GOLD_TOP'/>
    <stop offset='1' stop-color='$GOLD_SIDE'/>
  </linearGradient>
</defs>
DEFS
}

svg() {
    echo "<?xml version='1.0' encoding='UTF-8'?>"
    echo "<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256' viewBox='0 0 256 256'>"
    defs
    cat
    echo "</svg>"
}

# The application icon: four coins, each a little off the one below.
{
    coin 132 206 100 34 30 5
    coin 120 158 100 34 30 5
    coin 136 110 100 34 30 5
    coin 124 62 100 34 30 5
} | svg >trovella.svg

# Small sizes: three coins filling the square, bold outlines.
{
    coin 128 188 116 44 40 14
    coin 128 118 116 44 40 14
    coin 128 48 116 44 40 14
} | svg >"$tmp/trovella-small.svg"

# The collection file: a page with a folded corner and a small stack on it.
page() {
    local w=$1
    echo "<path d='M 44,12 H 168 L 216,60 V 244 H 44 Z' fill='#fdfdfb' stroke='#5f6670' stroke-width='$w' stroke-linejoin='round'/>"
    echo "<path d='M 168,12 V 60 H 216' fill='#e4e7eb' stroke='#5f6670' stroke-width='$w' stroke-linejoin='round'/>"
}
{
    page 6
    echo "<g stroke='#a3aab4' stroke-width='6'><line x1='68' y1='48' x2='148' y2='48'/><line x1='68' y1='72' x2='148' y2='72'/><line x1='68' y1='96' x2='192' y2='96'/></g>"
    coin 130 200 66 22 20 5
    coin 126 168 66 22 20 5
    coin 132 136 66 22 20 5
} | svg >application-x-trovella-collection.svg
{
    page 16
    coin 130 186 70 28 30 14
    coin 130 124 70 28 30 14
} | svg >"$tmp/collection-small.svg"

for size in 16 22 24 32 48 64 128 256; do
    app=trovella.svg
    doc=application-x-trovella-collection.svg
    if [ "$size" -le 24 ]; then
        app="$tmp/trovella-small.svg"
        doc="$tmp/collection-small.svg"
    fi
    mkdir -p "icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$app" -o "icons/${size}x${size}/trovella.png"
    rsvg-convert -w "$size" -h "$size" "$doc" -o "icons/${size}x${size}/application-x-trovella-collection.png"
done
