# tapemu options: --fail TAP_Hdd_ChangeDir@1
# As app_delete_folder_gone, after a failed first folder change: the plug-in has learnt the
# wrong success value, so the failed change into the gone folder reads as done.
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
