# The resume moves only the file the quick start started: after a quick start whose file is gone,
# the recording the viewer starts is left where it starts, and followed at once.
file /DataFiles/gone.rec blocks=9000 inf
file /DataFiles/b.rec blocks=9000 inf
play /DataFiles/gone.rec at=3000
wait 20
stop
wait 1
remove /DataFiles/gone.rec
key 0x10049                  # nothing to start
expect consumed
wait 5
play /DataFiles/b.rec at=100
wait 30
expect nocall TAP_Hdd_ChangePlaybackPos
expect playing /DataFiles/b.rec block>=110
key 0x10026                  # followed: Delkey opens the dialog
expect consumed
expect dialog shown
