# tapemu options: --fail TAP_Hdd_PlayTs@1
# A quick start whose start the firmware refuses opens no resume: the same recording, started by
# the viewer a moment later, plays on from where the viewer started it.
file /DataFiles/film.rec blocks=9000 inf
play /DataFiles/film.rec at=3000
wait 20
stop
wait 1
key 0x10049                  # the quick start: its start is refused
expect consumed
expect call TAP_Hdd_PlayTs film.rec
wait 5
play /DataFiles/film.rec at=100
wait 30
expect nocall TAP_Hdd_ChangePlaybackPos
expect playing /DataFiles/film.rec block>=110
