# One key for both: it quick-starts while nothing is captured and opens the dialog during a
# captured playback.
file /DataFiles/b.rec blocks=9000
play /DataFiles/b.rec at=2000
wait 20
key 0x1003C
wait 1
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65574\r\nDelkey=65574\r\n
restart
key 0x10026
expect consumed
expect playing /DataFiles/b.rec
wait 15
expect call TAP_Hdd_ChangePlaybackPos 1711
key 0x10026
expect consumed
expect dialog shown
key 0x10017
expect dialog hidden
expect playing /DataFiles/b.rec
