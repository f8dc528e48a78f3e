# While a confirmed deletion waits for its delay, the quick-delete key asks nothing: the play-list
# key the plug-in sends after the deletion would otherwise confirm a second question unasked.
file /DataFiles/a.rec blocks=5000 inf
file /DataFiles/b.rec blocks=5000
play /DataFiles/a.rec at=1000
wait 20
key 0x10026
key 0x10042
expect dialog hidden
wait 5
expect stopped
play /DataFiles/b.rec at=1000
wait 20
expect playing /DataFiles/b.rec
key 0x10026
expect passed
expect dialog hidden
wait 200
expect absent /DataFiles/a.rec
expect filelist open
wait 420
expect exists /DataFiles/b.rec
