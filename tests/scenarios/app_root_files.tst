# Files at the disk's root are resumed and deleted like any other.
file /top.rec blocks=5000 inf nav
file /clip.mkv blocks=100000
play /top.rec at=2000
wait 20
stop
wait 1
key 0x10049
expect consumed
wait 20
expect playing /top.rec block>=1700
key 0x10026 0x10015 0x1001E  # Delkey, Yes, confirm
wait 203
expect absent /top.rec
expect absent /top.rec.inf
expect absent /top.rec.nav
play /clip.mkv at=40000
wait 20
stop
wait 1
key 0x10049
wait 20
expect playing /clip.mkv block>=34000
