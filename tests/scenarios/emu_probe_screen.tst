# tapemu options: --pts 1
# The screen: regions, drawing, clipping, composition (run with the emulator's probe TAP).
expect dialog hidden
expect pixel 0 0 FF000000
key 0x10001
expect passed
# Region 0 at (10, 20), 100 x 50, filled, with a 3D box at (10, 10) of 20 x 10.
key 0xE001
expect consumed
expect dialog shown
expect call TAP_Osd_Create 10 20 100 50
expect pixel 11 21 FF112233
expect pixel 20 30 FFAAAAAA
expect pixel 30 30 FFAAAAAA
expect pixel 20 35 FFAAAAAA
expect pixel 39 30 FF555555
expect pixel 20 39 FF555555
expect pixel 25 39 FF555555
expect pixel 39 35 FF555555
expect pixel 25 35 FF808080
expect pixel 60 45 FFFF0000
# Half-transparent white over the black background.
expect pixel 70 45 FF808080
# Drawing past the region's edges is clipped to it.
expect pixel 110 20 FF000000
expect pixel 109 69 FF00FF00
expect pixel 110 69 FF000000
expect pixel 109 70 FF000000
expect pixel 10 21 FF112233
# The firmware's region table holds the width.
key 0xE00A
expect terminal 1 width 100
# SaveBox hands out a heap block (0 outside the region) that TAP_MemFree takes back.
key 0xE002
expect terminal 1 saved FF00FF00 00000000 FF00FF00
expect terminal 1 freed 1
expect pixel 10 20 FF00FF00
expect pixel 11 20 FF0000FF
expect pixel 12 20 FF000000
# PutGd: replacing, as a sprite, a method it does not know, a region that does not exist.
expect terminal 1 putgd 0 0 2 1
expect terminal 1 savebox of no region 0
expect pixel 30 50 FFFF0000
expect pixel 32 50 FFFF0000
expect pixel 33 50 FF000000
expect pixel 33 51 FF00FF00
expect pixel 43 50 FF112233
expect pixel 40 51 FF00FF00
expect pixel 50 50 FF112233
expect pixel 108 68 FFFF0000
expect pixel 109 69 FF00FF00
expect call TAP_Osd_PutGd 0 20 30
expect nocall TAP_Osd_PutGd 0 21
# Deleting the region clears the screen and its width.
key 0xE003
expect dialog hidden
expect pixel 11 21 FF000000
key 0xE00A
expect terminal 1 width 0
