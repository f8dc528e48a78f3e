# tapemu options: --without tasks --fail TAP_Hdd_ChangeDir@1
# Where the plug-in cannot read its current folder it cannot tell a folder change that read as
# done from one that was: after a failed first folder change the confirmed file's folder is gone,
# and the file of the same name in the folder the plug-in stands in is kept.
file /ProgramFiles/Settings/Tobrin/film.rec blocks=10 inf
file /DataFiles/Films/film.rec blocks=5000 inf
play /DataFiles/Films/film.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, confirm
wait 2
remove /DataFiles/Films
wait 201
expect nocall TAP_Hdd_Delete film.rec
expect exists /ProgramFiles/Settings/Tobrin/film.rec
expect exists /ProgramFiles/Settings/Tobrin/film.rec.inf
