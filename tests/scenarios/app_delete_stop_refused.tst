# tapemu options: --fail TAP_GenerateEvent@1
# The firmware refuses the first stop key: no key comes back, and none is waited for. The stop is
# sent again, the file deleted once it has stopped, and the next question opens.
file /DataFiles/a.rec blocks=5000 inf nav
file /DataFiles/b.rec blocks=5000 inf
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, OK
wait 1                       # the stop key, refused
expect playing /DataFiles/a.rec
wait 2                       # sent again, and back
expect stopped
wait 200
expect absent /DataFiles/a.rec
expect absent /DataFiles/a.rec.nav
play /DataFiles/b.rec at=1000
wait 20
key 0x10026                  # Delkey
expect consumed
expect dialog shown
