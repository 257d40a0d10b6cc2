#!/usr/bin/env bash
# Draws the sample pictures of VlmMedia/DefaultImages with ImageMagick. Run once; the results are
# committed, so a build needs no ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../VlmMedia/DefaultImages"
convert -size 800x600 gradient:'#1d3557-#a8dadc' -depth 8 \
  -fill '#f1faee' -draw 'circle 560,170 560,230' \
  -fill '#457b9d' -draw 'polygon 0,600 220,330 430,600' -draw 'polygon 260,600 520,300 800,600' \
  -strip mountains_at_dusk.png
convert -size 800x600 xc:'#264653' \
  -fill '#2a9d8f' -draw 'rectangle 60,60 380,280' \
  -fill '#e9c46a' -draw 'rectangle 420,60 740,280' \
  -fill '#f4a261' -draw 'rectangle 60,320 380,540' \
  -fill '#e76f51' -draw 'rectangle 420,320 740,540' \
  -strip four_squares.png
convert -size 600x800 radial-gradient:'#ffb703-#023047' -depth 8 -colors 64 -strip sun_portrait.png
convert -size 800x450 xc:'#0b132b' \
  -fill '#5bc0be' -stroke '#5bc0be' -strokewidth 6 \
  -draw 'bezier 0,300 200,100 400,400 600,150' -draw 'bezier 200,420 400,250 600,450 800,200' \
  -strip waves_wide.png
convert -size 640x640 pattern:checkerboard -scale 1000% -crop 640x640+0+0 +repage \
  -fill '#8ecae6' -opaque black -fill '#fefae0' -opaque white -strip checkers_square.png
