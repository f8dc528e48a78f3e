# tapemu options: --fail TAP_Hdd_ChangeDir@1
# After a failed first folder change the plug-in has learnt the wrong success value: the failed
# change into the remembered folder, which is gone, reads as done. The quick start starts no file
# of the same name in the folder it stood in, and Yes deletes nothing.
file /DataFiles/Films/film.rec blocks=9000 inf
file /DataFiles/film.rec blocks=9000 inf nav
play /DataFiles/Films/film.rec at=3000
wait 20
stop
wait 1
remove /DataFiles/Films
key 0x10049                  # quick start
expect consumed
wait 30
expect stopped
expect nocall TAP_Hdd_PlayTs
play /DataFiles/film.rec at=100   # the viewer's own start is followed as any
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, OK: this file, which the viewer chose
wait 202
expect absent /DataFiles/film.rec
