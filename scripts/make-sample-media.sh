#!/usr/bin/env bash
# Draws the sample pictures and the sample movie of VlmMedia/DefaultImages with ImageMagick and
# FFmpeg's own generators. Run once; the results are committed, so a build needs neither tool.
# Every random pattern has a fixed seed, so a rerun draws the same pictures.
set -euo pipefail
cd "$(dirname "$0")/../VlmMedia/DefaultImages"

# --- Shapes and gradients -------------------------------------------------------------------------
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
convert -size 640x640 pattern:checkerboard -scale 1000% -crop 640x640+0+0 +repage -auto-level -threshold 50% \
  -fill '#8ecae6' -opaque black -fill '#fefae0' -opaque white -strip checkers_square.png
# A lighthouse at night (GIF: few colours).
convert -size 700x700 gradient:'#0d1b2a-#1b263b' \
  -fill '#e0e1dd' -draw 'circle 560,120 560,150' \
  -fill '#415a77' -draw 'rectangle 0,560 700,700' \
  -fill '#e0e1dd' -draw 'polygon 300,560 330,260 370,260 400,560' \
  -fill '#c1121f' -draw 'rectangle 318,380 382,420' -draw 'rectangle 310,480 390,520' \
  -fill '#ffd166' -draw 'rectangle 330,230 370,260' \
  -fill '#ffd16680' -draw 'polygon 350,245 0,150 0,330' -draw 'polygon 350,245 700,190 700,290' \
  -colors 32 -strip lighthouse_night.gif
# Meadow stripes (TIFF) and a small sunrise (BMP).
convert -size 900x600 gradient:'#a7c957-#386641' \
  -fill '#f2e8cf' -draw 'circle 700,140 700,200' \
  -stroke '#6a994e' -strokewidth 14 -fill none \
  -draw 'bezier 0,420 300,360 600,480 900,400' -draw 'bezier 0,520 300,460 600,580 900,500' \
  -strip -compress lzw meadow_stripes.tif
convert -size 480x320 gradient:'#ff9f1c-#2ec4b6' -fill '#ffbf69' -draw 'circle 240,320 240,230' \
  -type truecolor -strip BMP3:sunrise_small.bmp

# --- Fractal plasma -------------------------------------------------------------------------------
# A 12-megapixel photograph-sized JPEG: the cells decode it at a reduced scale.
convert -seed 7 -size 4256x2832 plasma:'#264653-#e9c46a' -blur 0x3 -modulate 100,130 \
  -quality 82 -sampling-factor 4:2:0 -strip plasma_clouds_12mp.jpg
convert -seed 21 -size 1600x500 plasma:fractal -blur 0x2 \
  \( -size 1600x500 gradient:'#03045e-#48cae4' \) -compose overlay -composite \
  -quality 88 -strip aurora_panorama.jpg
convert -seed 3 -size 500x900 plasma:'#7b2cbf-#ff9e00' -blur 0x2 -depth 8 -strip plasma_tall.png
# A JPEG 2000 picture under the picture mask's own extension.
convert -size 800x800 radial-gradient:'#ffbe0b-#3a0ca3' \
  -fill none -stroke '#fb5607' -strokewidth 10 \
  -draw 'circle 400,400 400,260' -draw 'circle 400,400 400,160' -draw 'circle 400,400 400,60' \
  -strip jp2:sunset_rings.jpg2000

# --- A small movie for the movie stills -----------------------------------------------------------
# Eight seconds of a zoom into the Mandelbrot set, 25 frames a second.
ffmpeg -loglevel error -y -f lavfi -i 'mandelbrot=size=480x270:rate=25:start_scale=2.5:end_scale=0.05' \
  -t 8 -c:v mpeg4 -q:v 6 -pix_fmt yuv420p mandelbrot_voyage.mp4
