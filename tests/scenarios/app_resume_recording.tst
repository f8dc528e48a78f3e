# A recording is played and stopped; after a restart one key starts it again 300 blocks earlier.
file /DataFiles/Films/film.rec blocks=9000 inf nav
play /DataFiles/Films/film.rec at=2000
wait 50                      # the host reports block 2041 at the last idle event
key 0x1003C                  # stop
expect passed
expect stopped
wait 1
expect size /ProgramFiles/Settings/Tobrin/tb.lst 2184
restart
key 0x10049                  # quick start
expect consumed
expect playing /DataFiles/Films/film.rec mode=2
expect nocall TAP_Hdd_ChangePlaybackPos
wait 15
expect call TAP_Hdd_ChangePlaybackPos 1741
expect playing /DataFiles/Films/film.rec block>=1741
