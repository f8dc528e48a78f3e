# tapemu options: --without tasks
# A firmware without the task table: the plug-in cannot read its folder record and goes by what
# the folder changes report. The place is remembered over a restart, the quick start resumes it,
# and the quick delete deletes the file with its side files.
file /DataFiles/Films/film.rec blocks=9000 inf nav
file /DataFiles/film.rec blocks=10 inf
play /DataFiles/Films/film.rec at=3000
wait 20
key 0x1003C                  # stop
wait 1
expect size /ProgramFiles/Settings/Tobrin/tb.lst 2184
restart
key 0x10049                  # quick start
expect consumed
wait 30
expect call TAP_Hdd_ChangePlaybackPos 2711
expect playing /DataFiles/Films/film.rec block>=2711
key 0x10026                  # Delkey
expect consumed
expect dialog shown
key 0x10047 0x1001E          # left (Yes), OK
wait 300
expect absent /DataFiles/Films/film.rec
expect absent /DataFiles/Films/film.rec.inf
expect absent /DataFiles/Films/film.rec.nav
expect exists /DataFiles/film.rec
expect exists /DataFiles/film.rec.inf
