# tapemu options: --fail TAP_Hdd_ChangeDir@1
# After a failed first folder change the folder changes report the opposite of what they did; the
# folder record shows where the plug-in stands, so the quick start still starts the remembered
# recording, and the deletion still deletes it.
file /DataFiles/Films/film.rec blocks=9000 inf nav
play /DataFiles/Films/film.rec at=3000
wait 20
stop
wait 1
key 0x10049                  # quick start
expect consumed
wait 30
expect call TAP_Hdd_ChangePlaybackPos 2711
expect playing /DataFiles/Films/film.rec block>=2711
key 0x10026 0x10015 0x1001E  # Delkey, Yes, OK
wait 202
expect absent /DataFiles/Films/film.rec
expect absent /DataFiles/Films/film.rec.nav
