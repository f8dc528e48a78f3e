# After a quick start a host that reports the length but still position 0 gets no seek: the
# resume waits for the position, and then moves the playback 300 blocks back.
startlength on
file /DataFiles/a.rec blocks=9000 inf
play /DataFiles/a.rec at=5000
wait 20
stop
wait 1
key 0x10049
expect consumed
wait 5
expect nocall TAP_Hdd_ChangePlaybackPos
expect playing /DataFiles/a.rec block=0
wait 6
expect call TAP_Hdd_ChangePlaybackPos 4711
expect playing /DataFiles/a.rec block>=4711
