#!/usr/bin/env bash
# Redraws the product images with ImageMagick. The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
FONT=../fonts/Delius-Regular.ttf
ORANGE='rgb(246,134,86)'
GREY='rgb(88,88,88)'

# The home window's pictures are stored at twice their size on screen, 8 bits a channel, so the window
# decodes small files and scales nothing at start.

# Delete-token icon, drawn at 256 x 256 and stored at 64 x 64: a bin with a lid and three grooves.
convert -size 256x256 xc:none \
  -fill "$GREY" -draw "roundrectangle 100,22 156,52 10,10" \
  -fill none -stroke none \
  -fill "$GREY" -draw "roundrectangle 36,44 220,72 10,10" \
  -fill "$GREY" -draw "polygon 52,84 204,84 190,236 66,236" \
  -fill none -stroke 'rgb(240,240,240)' -strokewidth 10 \
  -draw "line 96,108 100,212" -draw "line 128,108 128,212" -draw "line 160,108 156,212" \
  -filter Lanczos -resize 64x64 -depth 8 -strip trash.png

# Product logo, drawn at 1146 x 521 and stored 144 pixels high: an orange key ring beside the name.
convert -size 1146x521 xc:none \
  -fill none -stroke "$ORANGE" -strokewidth 44 -draw "circle 220,260 220,150" \
  -stroke none -fill "$ORANGE" -draw "rectangle 310,238 560,282" \
  -draw "rectangle 480,282 512,350" -draw "rectangle 530,282 560,330" \
  -font "$FONT" -pointsize 210 -fill "$GREY" -annotate +600+330 'kivo' \
  -pointsize 110 -fill "$ORANGE" -annotate +640+450 'SSO' \
  -filter Lanczos -resize x144 -depth 8 -strip kivologo.png

# Application image, 512 x 512: rounded tile with the key ring.
convert -size 512x512 xc:none \
  -fill "$ORANGE" -draw "roundrectangle 16,16 496,496 90,90" \
  -fill none -stroke white -strokewidth 34 -draw "circle 170,256 170,176" \
  -stroke none -fill white -draw "rectangle 240,240 430,272" \
  -draw "rectangle 370,272 396,330" -draw "rectangle 408,272 430,312" \
  -font "$FONT" -pointsize 72 -fill white -annotate +150+450 'kivoSSO' \
  -strip kivoSSO_R.png
# The window icon: the same image at 128 x 128, 8 bits a channel. Window managers show it at 16 to 128 pixels;
# the full image (About box) decodes to 2 MB and would be kept by the application for good.
convert kivoSSO_R.png -filter Lanczos -resize 128x128 -depth 8 -strip kivoSSO_R_128.png

# Desktop icons: the application image's tile and key ring without the name, which no small size could show.
# The scalable icon (../icons/example.kivocloud.kivoSSO.svg) is the same drawing.
ICONS=../icons/hicolor
convert -size 512x512 xc:none \
  -fill "$ORANGE" -draw "roundrectangle 16,16 496,496 90,90" \
  -fill none -stroke white -strokewidth 34 -draw "circle 170,256 170,176" \
  -stroke none -fill white -draw "rectangle 240,240 430,272" \
  -draw "rectangle 370,272 396,330" -draw "rectangle 408,272 430,312" \
  -strip /tmp/kivo-icon-512.png
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$ICONS/${size}x${size}/apps"
  convert /tmp/kivo-icon-512.png -filter Lanczos -resize "${size}x${size}" -depth 8 -strip \
    "$ICONS/${size}x${size}/apps/example.kivocloud.kivoSSO.png"
done
rm -f /tmp/kivo-icon-512.png
