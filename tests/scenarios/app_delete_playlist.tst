# The play-list key confirms the deletion with "No" selected and reopens the file list.
file /DataFiles/Kids/c.rec blocks=5000 inf nav
play /DataFiles/Kids/c.rec at=100
wait 20
key 0x10026
expect dialog shown
key 0x10042
expect consumed
expect dialog hidden
expect filelist closed
wait 210
expect absent /DataFiles/Kids/c.rec
expect absent /DataFiles/Kids/c.rec.inf
expect absent /DataFiles/Kids/c.rec.nav
expect filelist open
