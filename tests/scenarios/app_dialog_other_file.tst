# A recording started while the dialog asks about another closes the dialog: a Yes could only
# delete the new one, which nobody was asked about.
file /DataFiles/a.rec blocks=5000
file /DataFiles/b.rec blocks=5000
play /DataFiles/a.rec at=1000
wait 20
key 0x10026
expect dialog shown
play /DataFiles/b.rec
wait 1
expect dialog hidden
key 0x10015 0x1001E          # "Yes" and confirm, had the dialog stayed
wait 210
expect exists /DataFiles/a.rec
expect exists /DataFiles/b.rec
