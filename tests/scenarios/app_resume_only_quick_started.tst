# The quick start starts a.rec; before the host reports its position the viewer starts b.rec.
# The resume is for a.rec only: b.rec is left where it starts, and followed. So is a file of the
# remembered name in another folder.
file /DataFiles/a.rec blocks=9000 inf
file /DataFiles/b.rec blocks=9000 inf
file /DataFiles/Old/b.rec blocks=9000 inf
play /DataFiles/a.rec at=3000
wait 20
stop
wait 1
key 0x10049                  # quick start: a.rec, to block 2711 once it reports a position
expect consumed
expect playing /DataFiles/a.rec
wait 3
play /DataFiles/b.rec at=3000
wait 30
expect nocall TAP_Hdd_ChangePlaybackPos
expect playing /DataFiles/b.rec block>=3020
key 0x10026                  # followed: Delkey opens the dialog
expect consumed
expect dialog shown
key 0x10017                  # close
stop
wait 1
key 0x10049                  # quick start: b.rec
expect playing /DataFiles/b.rec
wait 3
play /DataFiles/Old/b.rec at=100
wait 30
expect nocall TAP_Hdd_ChangePlaybackPos
expect playing /DataFiles/Old/b.rec block>=120
