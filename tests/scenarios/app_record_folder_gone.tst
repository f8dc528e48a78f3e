# With the settings folder gone, the last-play record is not written at all, and the viewer's
# own "tb.lst" in the folder of the quick start stays as it is.
puttext /DataFiles/tb.lst the viewer's own list
file /DataFiles/a.rec blocks=5000 inf
play /DataFiles/a.rec at=1000
wait 20
stop
wait 1
key 0x10049                  # the quick start enters /DataFiles
wait 20
expect playing /DataFiles/a.rec
remove /ProgramFiles/Settings/Tobrin
stop
wait 1
expect text /DataFiles/tb.lst the viewer's own list
expect absent /ProgramFiles/Settings/Tobrin
