# tapemu options: --without media
# On a firmware without the media playback functions the quick start of a media file does
# nothing: the key is used, nothing plays, nothing crashes.
file /MediaFiles/clip.mkv blocks=60000
play /MediaFiles/clip.mkv at=30000
wait 20
key 0x1003C
wait 1
expect size /ProgramFiles/Settings/Tobrin/tb.lst 2184
restart
key 0x10049
expect consumed
wait 400
expect stopped
expect nocall TAP_Hdd_ChangePlaybackPos
key 0x10049
expect consumed
