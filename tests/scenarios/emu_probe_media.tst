# tapemu options: --pts 1
# The firmware's media and work-folder functions, and the TAP's own playback calls (probe TAP).
file /MediaFiles/Clip.mp4 blocks=50
key 0xE004
expect terminal 1 media unmarked=1 missing=3 outside=2 unselected=1
expect terminal 1 media select=0 set=0 start=0 absent=1
expect call ApplHdd_SelectFolder
expect nocall ApplHdd_SelectFolder 0
expect call Appl_StartPlaybackMedia Clip.mp4 0 1 0
expect call ApplHdd_SaveWorkFolder
expect call ApplHdd_RestoreWorkFolder
expect playing /MediaFiles/Clip.mp4 block=0 mode=6
wait 15
expect playing /MediaFiles/Clip.mp4 block=6
# TAP_Hdd_PlayTs in the TAP's folder, then TAP_Hdd_ChangePlaybackPos.
file /DataFiles/News.rec blocks=100 inf
key 0xE008
expect call TAP_Hdd_PlayTs News.rec
expect playing /DataFiles/News.rec mode=2
wait 10
expect playing /DataFiles/News.rec block=21
# A generated key is delivered at the next tick, before its idle event.
key 0xE007
expect call TAP_GenerateEvent 256 0x1003C
expect playing /DataFiles/News.rec
wait 1
expect stopped
# What the play information tells the TAP: a recording reports its information file.
key 0xE00B
expect terminal 1 play mode=0 block=0 of 0 name=- path=-
play /DataFiles/News.rec at=7
key 0xE00B
expect terminal 1 play mode=2 block=0 of 0 name=News.rec.inf path=/mnt/hd/DataFiles/News.rec.inf
wait 10
key 0xE00B
expect terminal 1 play mode=2 block=8 of 100 name=News.rec.inf
play /DataFiles/News.rec usb
key 0xE00B
expect terminal 1 path=/mnt/sda1/DataFiles/News.rec.inf
play /MediaFiles/Clip.mp4 usb
key 0xE00B
expect terminal 1 play mode=6 block=0 of 0 name=Clip.mp4 path=/mnt/sda1/MediaFiles/Clip.mp4
