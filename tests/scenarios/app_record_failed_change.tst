# tapemu options: --fail TAP_Hdd_ChangeDir@29
# As app_record_folder_gone, with the folder change into the settings folder failing at the end
# of the quick-started playback: the record is not written in the recording's folder.
puttext /DataFiles/tb.lst the viewer's own list
file /DataFiles/a.rec blocks=5000 inf
play /DataFiles/a.rec at=1000
wait 20
stop
wait 1
key 0x10049                  # the quick start enters /DataFiles
wait 20
expect playing /DataFiles/a.rec
stop
wait 1
expect text /DataFiles/tb.lst the viewer's own list
