# A playback stopped before the host reports its length still ends: the record is written and the
# quick-start key works again.
file /DataFiles/a.rec blocks=9000
play /DataFiles/a.rec at=2000
wait 5                       # the host still reports 0 blocks
key 0x1003C
expect stopped
wait 1
expect size /ProgramFiles/Settings/Tobrin/tb.lst 2184
key 0x10049
expect consumed
expect playing /DataFiles/a.rec
wait 400
expect nocall TAP_Hdd_ChangePlaybackPos
