# Another plug-in that sees keys first takes the stop key that the deletion sends: the playback
# still stops and the file is deleted, but the key never comes back. It is given up after a
# second: the next question opens, and the viewer's play-list key answers it.
file /DataFiles/a.rec blocks=5000 inf nav
file /DataFiles/b.rec blocks=5000 inf
takekey 0x1003C
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, OK
wait 2
expect stopped
wait 200
expect absent /DataFiles/a.rec
play /DataFiles/b.rec at=1000
wait 20
key 0x10026                  # Delkey
expect consumed
expect dialog shown
key 0x10042                  # the viewer's play-list key: confirmed
expect consumed
wait 210
expect absent /DataFiles/b.rec
expect filelist open
