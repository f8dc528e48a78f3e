# tapemu options: --fail TAP_GenerateEvent
# The firmware refuses every key the plug-in sends. After three stop keys the file, which still
# plays, is not deleted; the log says why, and the next question opens.
file /DataFiles/a.rec blocks=5000 inf nav
play /DataFiles/a.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, OK
wait 3
expect playing /DataFiles/a.rec
expect text /ProgramFiles/Settings/Kornex.log 2026-12-22 20:15:00 Tobrin: /DataFiles/a.rec not deleted, it still played after 3 stop keys\r\n
wait 300
expect nocall TAP_Hdd_Delete a.rec
expect exists /DataFiles/a.rec
expect exists /DataFiles/a.rec.inf
expect exists /DataFiles/a.rec.nav
key 0x10026                  # Delkey
expect consumed
expect dialog shown
