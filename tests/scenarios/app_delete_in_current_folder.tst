# A confirmed deletion deletes also when the plug-in already stands in the file's folder, as it
# does after a quick start.
file /DataFiles/a.rec blocks=5000 inf nav
play /DataFiles/a.rec at=1000
wait 20
stop
wait 1
key 0x10049                  # the quick start enters /DataFiles
wait 20
expect playing /DataFiles/a.rec
expect call TAP_Hdd_ChangeDir /DataFiles
key 0x10026 0x10015 0x1001E  # Delkey, Yes, confirm
wait 203
expect absent /DataFiles/a.rec
expect absent /DataFiles/a.rec.inf
expect absent /DataFiles/a.rec.nav
