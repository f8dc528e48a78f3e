# While a confirmed deletion waits, the quick start does not start the file about to be deleted.
file /DataFiles/a.rec blocks=5000 inf nav
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, confirm
wait 2
expect stopped
key 0x10049
expect consumed
wait 20
expect nocall TAP_Hdd_PlayTs
expect stopped
wait 190
expect absent /DataFiles/a.rec
expect stopped
