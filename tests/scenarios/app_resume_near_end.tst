# Stopped close to the end, a recording is started again where the host starts it: no seek.
file /DataFiles/short.rec blocks=2000
play /DataFiles/short.rec at=1500
wait 20
key 0x1003C
wait 1
restart
key 0x10049
expect consumed
wait 400
expect nocall TAP_Hdd_ChangePlaybackPos
expect playing /DataFiles/short.rec
