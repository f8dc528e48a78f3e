# The play-list key that the plug-in sends after a deletion is on its way when the viewer presses
# Delkey and then Stop, which is taken for it. No question opens while the key is on its way, so
# the plug-in's own key, arriving next, answers none: the file the viewer plays is kept.
file /DataFiles/a.rec blocks=5000 inf
file /DataFiles/b.rec blocks=5000 inf nav
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10042          # Delkey, the play-list key: confirmed
wait 2
play /DataFiles/b.rec at=1000
wait 200                     # a.rec is deleted, the play-list key sent
expect absent /DataFiles/a.rec
key 0x10026                  # Delkey, before the plug-in's key is back
expect passed 0x10026
expect dialog hidden
key 0x1003C                  # Stop, taken for the plug-in's key
wait 1                       # the plug-in's play-list key
wait 211
expect exists /DataFiles/b.rec
expect exists /DataFiles/b.rec.nav
