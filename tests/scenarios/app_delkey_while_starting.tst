# Delkey while the host still reports no blocks for the new playback opens no dialog and is
# passed on.
file /DataFiles/a.rec blocks=5000 inf
play /DataFiles/a.rec at=1000
wait 2
key 0x10026
expect passed 0x10026
expect dialog hidden
wait 20
key 0x10026
expect consumed
expect dialog shown
