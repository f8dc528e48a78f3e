# The viewer's play-list key, pressed while the one the deletion sent is still on its way, is
# taken for it; Delkey in the same moment opens no question that the key still on its way could
# answer. Once it is back, Delkey asks as usual, and only the viewer answers.
file /DataFiles/a.rec blocks=5000 inf
file /DataFiles/b.rec blocks=5000 inf nav
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10042          # Delkey, the play-list key: confirmed
wait 2
play /DataFiles/b.rec at=1000
wait 200                     # a.rec is deleted, the play-list key sent
expect absent /DataFiles/a.rec
key 0x10042                  # the viewer's, before the plug-in's is back
expect passed 0x10042
key 0x10026
expect passed 0x10026
expect dialog hidden
wait 1                       # the plug-in's key is back
key 0x10026
expect consumed
expect dialog shown
wait 211
expect exists /DataFiles/b.rec
expect dialog shown
key 0x10017                  # close
expect dialog hidden
