#!/usr/bin/env bash
# Draws the board's pictures and its chime. The outputs are committed; running this again
# reproduces them. Needs ImageMagick, fonts-liberation and python3.
set -euo pipefail
cd "$(dirname "$0")"
export MAGICK_TIME=0   # no time stamps in the files, so that they reproduce byte for byte

# Close box, 16 x 14: a raised beige button with a black cross.
convert -size 16x14 xc:'rgb(213,204,187)' \
    -fill 'rgb(234,230,221)' -draw 'line 0,0 15,0' -draw 'line 0,0 0,13' \
    -fill 'rgb(162,141,104)' -draw 'line 1,12 14,12' -draw 'line 14,1 14,12' \
    -fill black -draw 'line 0,13 15,13' -draw 'line 15,0 15,13' \
    -draw 'line 4,3 10,9' -draw 'line 5,3 11,9' -draw 'line 10,3 4,9' -draw 'line 11,3 5,9' \
    -strip +set date:create +set date:modify close.gif

# Panel, 148 x 672: twelve rows in three groups of four, a green square and a framed key each.
args=()
tops=(48 96 152 200 264 312 368 416 480 528 584 632)
for i in $(seq 0 11); do
    bath=$((i / 4 + 1)); tube=$((i % 4 + 1)); y=${tops[$i]}
    colour=black; [ "$bath" = 2 ] && colour='rgb(255,255,0)'
    args+=(-fill 'rgb(0,255,0)' -stroke black -draw "rectangle 8,$y 40,$((y + 24))")
    args+=(-fill 'rgb(120,120,120)' -stroke black -draw "rectangle 52,$y 136,$((y + 32))")
    args+=(-stroke none -fill "$colour" -annotate "+64+$((y + 23))" "$bath - $tube")
done
convert -size 148x672 xc:'rgb(211,211,211)' -font Liberation-Sans-Bold -pointsize 18 \
    "${args[@]}" -strip -quality 90 panel.jpg

# Sign-in picture, 530 x 208: a blue panel, the prompt, a close box and three buttons.
buttons=()
for x in 56 216 372; do
    buttons+=(-stroke white -strokewidth 1 -fill none -draw "rectangle $x,144 $((x + 146)),201")
    buttons+=(-stroke none -fill white -draw "polygon $((x + 8)),154 $((x + 8)),166 $((x + 16)),160")
done
convert -size 530x208 xc:'rgb(28,62,130)' \
    -stroke 'rgb(200,210,235)' -fill none -draw 'rectangle 0,0 529,207' \
    -stroke none -fill 'rgb(150,150,160)' -draw 'rectangle 1,1 40,206' \
    -font Liberation-Sans-Bold -pointsize 30 -fill white \
    -annotate 270x270+32+150 'LOG IN' \
    -pointsize 16 -annotate +56+40 'Please enter your LIMS password:' \
    -fill 'rgb(255,255,255)' -stroke none -draw 'rectangle 55,63 202,85' \
    -stroke white -strokewidth 2 -fill none -draw 'rectangle 474,10 518,54' \
    -draw 'line 482,18 510,46' -draw 'line 510,18 482,46' \
    "${buttons[@]}" \
    -stroke none -fill white -pointsize 15 \
    -annotate +82+166 'Log in' -annotate +242+166 'Log off' -annotate +398+166 'Cancel' \
    -font Liberation-Sans -pointsize 10 -fill 'rgb(190,195,205)' \
    -annotate +66+188 'Verify the password' \
    -annotate +226+188 'Log out of the application' \
    -annotate +382+182 'Close the window and' -annotate +382+194 'ignore the action' \
    -depth 8 -strip login.png

# The program's icon, 256 x 256: the board in small, teal with twelve lights, one of them red.
lights=()
for i in $(seq 0 11); do
    col=$((i / 4)); row=$((i % 4))
    x=$((40 + col * 64)); y=$((64 + row * 44))
    colour='rgb(0,255,0)'; [ "$i" = 6 ] && colour='rgb(255,0,0)'
    lights+=(-fill "$colour" -stroke black -strokewidth 3 -draw "rectangle $x,$y $((x + 48)),$((y + 30))")
done
convert -size 256x256 xc:none -fill 'rgb(0,128,128)' -stroke 'rgb(0,80,80)' -strokewidth 6 \
    -draw 'roundrectangle 8,8 247,247 28,28' \
    -fill 'rgb(224,224,224)' -stroke black -strokewidth 2 -draw 'rectangle 40,22 176,44' \
    -fill 'rgb(0,255,0)' -draw 'rectangle 190,22 214,44' \
    "${lights[@]}" -depth 8 -strip viscboard.png

python3 make_chime.py chimes.wav
