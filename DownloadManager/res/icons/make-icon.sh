#!/bin/sh
# Draws icon 147 (the window's, the tray's and the desktop entry's) into 147.png beside this
# script with ImageMagick: a rounded tile with a down arrow over a tray. Run it after changing
# the drawing, look at the image and commit it.
set -eu
here=$(dirname "$0")
convert -size 256x256 gradient:'#ffb259-#55287f' \
    \( -size 256x256 xc:black -fill white -draw 'roundrectangle 8,8 247,247 48,48' \) \
    -alpha off -compose CopyOpacity -composite \
    -compose Over -fill white -stroke none \
    -draw 'rectangle 108,40 148,128' \
    -draw 'polygon 68,120 188,120 128,184' \
    -draw 'roundrectangle 48,196 208,216 8,8' \
    -depth 8 -define png:color-type=6 -strip "$here/147.png"
