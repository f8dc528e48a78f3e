# A media file is resumed through the firmware's media playback, 6000 blocks early.
file /MediaFiles/Holiday/beach.mkv blocks=60000
play /MediaFiles/Holiday/beach.mkv at=30000
wait 50                      # block 30041
key 0x1003C
wait 1
restart
key 0x10049
expect consumed
expect call ApplHdd_SelectFolder
wait 15
expect call TAP_Hdd_ChangePlaybackPos 24041
expect playing /MediaFiles/Holiday/beach.mkv mode=6 block>=24041
