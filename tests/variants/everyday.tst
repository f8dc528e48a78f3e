# The everyday flows, run by run.sh under each firmware variant of variants.txt: a recording
# remembered over a restart, resumed and deleted with its side files by the quick delete, a media
# file remembered and resumed, and a deletion answered with the play-list key. @START@ and @DEL@
# are the codes the remote sends for the hot keys; a line "?USE ..." runs only where the variant
# offers USE, "?!USE ..." only where it does not.
file /DataFiles/Films/film.rec blocks=9000 inf nav
file /DataFiles/film.rec blocks=10 inf       # the same name in the folder above
file /MediaFiles/Holiday/beach.mkv blocks=60000
file /DataFiles/b.rec blocks=5000 inf nav
play /DataFiles/Films/film.rec at=3000
wait 20
key 0x1003C                  # stop: the record is written
wait 1
expect size /ProgramFiles/Settings/Tobrin/tb.lst 2184
restart
key @START@                  # quick start: 300 blocks before the remembered 3011
expect consumed
wait 30
expect call TAP_Hdd_ChangePlaybackPos 2711
expect playing /DataFiles/Films/film.rec block>=2711
key @DEL@                    # quick delete
expect consumed
expect dialog shown
key 0x10015 0x1001E          # Yes, OK
expect dialog hidden
wait 2
expect stopped
wait 200
expect absent /DataFiles/Films/film.rec
expect absent /DataFiles/Films/film.rec.inf
expect absent /DataFiles/Films/film.rec.nav
expect exists /DataFiles/film.rec
expect exists /DataFiles/film.rec.inf
play /MediaFiles/Holiday/beach.mkv at=30000
wait 20
key 0x1003C
wait 1
restart
key @START@                  # 6000 blocks before the remembered 30011
expect consumed
wait 30
?media expect call TAP_Hdd_ChangePlaybackPos 24011
?media expect playing /MediaFiles/Holiday/beach.mkv block>=24011
?!media expect stopped
?!media expect nocall TAP_Hdd_ChangePlaybackPos
play /DataFiles/b.rec at=100
wait 20
key @DEL@
expect consumed
expect dialog shown
key 0x10042                  # the play-list key: confirmed, the file list opens afterwards
expect consumed
wait 210
expect absent /DataFiles/b.rec
expect absent /DataFiles/b.rec.nav
expect filelist open
