# tapemu options: --pts 1 --block-size 0x10000
# Sizes beyond 32 bits, alike on both builds (probe TAP): a picture whose size field wraps is
# refused; one of 46340 x 46340 draws only the rows its region shows; a read of 0x10001 items of
# 64 KiB moves the three items the file holds.
file /DataFiles/three.bin blocks=3
key 0xE001
key 0xE010
expect terminal 1 huge putgd 2 0 fread 3
expect pixel 100 65 FF0000FF
expect pixel 109 69 FF0000FF
expect pixel 100 64 FF00FF00
expect pixel 99 65 FF112233
