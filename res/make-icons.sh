#!/usr/bin/env bash
# Regenerates the program's PNG artwork from the hand-drawn SVG icon.
# Not part of the build: the PNGs are committed. Needs rsvg-convert
# (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"
svg=icons/hicolor/scalable/apps/org.example.Tessary.svg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for n in 16 32 48 64 128 256; do
  dir=icons/hicolor/${n}x${n}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$n" -h "$n" "$svg" -o "$tmp/icon.png"
  convert "$tmp/icon.png" -strip "PNG32:$dir/org.example.Tessary.png"
done

# The window picture: 35 x 35 in a 256-colour palette with on/off
# transparency. The motif fills the top-left 33 x 33, the part that both
# windows' picture controls show.
rsvg-convert -w 33 -h 33 "$svg" -o "$tmp/picture.png"
convert "$tmp/picture.png" -background none -gravity northwest -extent 35x35 \
  -strip PNG8:tessary-35.png
