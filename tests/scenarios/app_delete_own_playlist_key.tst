# The play-list key that a deletion confirmed with it sends afterwards answers no question: a
# dialog the viewer opens on the next file as the key is on its way stays open, and that file is
# kept.
file /DataFiles/a.rec blocks=5000 inf
file /DataFiles/b.rec blocks=5000 inf nav
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10042          # Delkey, the play-list key: confirmed
wait 2
play /DataFiles/b.rec at=1000
wait 200                     # a.rec is deleted, the play-list key sent
expect absent /DataFiles/a.rec
key 0x10026                  # Delkey on b.rec while the key is on its way
wait 211
expect exists /DataFiles/b.rec
expect exists /DataFiles/b.rec.inf
expect filelist open
