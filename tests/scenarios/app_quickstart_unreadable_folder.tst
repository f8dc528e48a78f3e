# tapemu options: --without tasks --fail TAP_Hdd_ChangeDir@1
# Where the plug-in cannot read its current folder, after a failed first folder change: the
# remembered folder is gone, and its failed change reads as done. The quick start starts neither
# the file of the same name in the folder it stood in nor one in a folder it stands in next.
file /DataFiles/Films/film.rec blocks=9000 inf
file /DataFiles/film.rec blocks=9000 inf
file /ProgramFiles/Settings/Tobrin/film.rec blocks=10
play /DataFiles/Films/film.rec at=3000
wait 20
stop
wait 1
remove /DataFiles/Films
key 0x10049                  # quick start
expect consumed
wait 30
expect stopped
expect nocall TAP_Hdd_PlayTs
