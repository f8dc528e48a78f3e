# The viewer confirms with OK and at once opens the file list with the play-list key. The open
# list takes the stop key that the plug-in sends a tick later, and the file plays on: it is not
# deleted while it plays. The stop is sent again, and the file deleted once it has stopped.
file /DataFiles/a.rec blocks=5000 inf nav
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, OK
key 0x10042                  # the play-list key: the receiver's file list opens
expect passed
expect filelist open
wait 2                       # the stop key, taken by the open list
expect filelist closed
expect playing /DataFiles/a.rec
wait 200                     # the delay is over: the file still plays
expect nocall TAP_Hdd_Delete a.rec
expect exists /DataFiles/a.rec
wait 1                       # stopped again
expect stopped
expect exists /DataFiles/a.rec
wait 201
expect absent /DataFiles/a.rec
expect absent /DataFiles/a.rec.inf
expect absent /DataFiles/a.rec.nav
