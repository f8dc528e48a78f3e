# tapemu options: --tick-start 4294967000
# Near the end of the tick counter's range the resume window and the deletion's delay still
# last their 300 and 200 ticks across the wrap to 0.
file /DataFiles/a.rec blocks=9000 inf nav
play /DataFiles/a.rec at=2000
wait 50                      # block 2041
key 0x1003C
wait 1
key 0x10049                  # the window closes 300 ticks later, past the wrap
expect consumed
wait 15
expect call TAP_Hdd_ChangePlaybackPos 1741
wait 40
key 0x10026 0x10015 0x1001E  # Delkey, "Yes", confirm
wait 1                       # the stop key goes out: the deletion waits until past the wrap
expect call TAP_GenerateEvent 256 65596 65596
wait 200
expect exists /DataFiles/a.rec
wait 1
expect absent /DataFiles/a.rec
