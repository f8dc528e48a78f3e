# A deletion confirmed for a recording whose folder is gone by the time it runs deletes nothing,
# not even a file of the same name in the folder the plug-in stands in.
file /DataFiles/Films/film.rec blocks=5000 inf nav
file /DataFiles/film.rec blocks=10 inf
file /ProgramFiles/Settings/Tobrin/film.rec blocks=10
play /DataFiles/Films/film.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, confirm
wait 2                       # stopped; the record is written
expect stopped
remove /DataFiles/Films
expect absent /DataFiles/Films
wait 200
expect nocall TAP_Hdd_Delete film.rec
expect exists /DataFiles/film.rec
expect exists /DataFiles/film.rec.inf
expect exists /ProgramFiles/Settings/Tobrin/film.rec
