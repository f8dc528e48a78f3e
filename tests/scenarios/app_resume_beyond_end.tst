# A remembered position beyond the end of the file (it was replaced by a shorter one) is near the
# end: the playback stays where the host started it instead of being moved past its end.
file /DataFiles/a.rec blocks=9000
play /DataFiles/a.rec at=8000
wait 50                      # block 8041
key 0x1003C
wait 1
file /DataFiles/a.rec blocks=5000
restart
key 0x10049
expect consumed
wait 400                     # block 391
expect nocall TAP_Hdd_ChangePlaybackPos
expect playing /DataFiles/a.rec
key 0x1003C
wait 1
key 0x10049                  # the record now holds the new position
expect consumed
wait 15
expect call TAP_Hdd_ChangePlaybackPos 91
