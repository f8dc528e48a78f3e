# Playback as the viewer starts it, and as it runs.
file /DataFiles/News.rec blocks=40 inf
file /MediaFiles/Clip.mp4 blocks=30
expect stopped
play /DataFiles/News.rec
# During the start delay (10 ticks) the play information reports no position.
expect playing /DataFiles/News.rec block=0 mode=2
wait 9
expect playing /DataFiles/News.rec block=0
wait 1
expect playing /DataFiles/News.rec block=1
wait 4
expect playing /DataFiles/News.rec block=5 block>=5
# Up to the total, then the playback ends.
wait 34
expect playing /DataFiles/News.rec block=39
wait 1
expect stopped
# A media file, from a block on, at a rate of its own; a new playback replaces the old.
play /DataFiles/News.rec
play /MediaFiles/Clip.mp4 at=5 rate=3
expect playing /MediaFiles/Clip.mp4 mode=6
wait 12
expect playing /MediaFiles/Clip.mp4 block=14
stop
expect stopped
# A growing recording: the file on disk grows with it, also while the playback starts.
play /DataFiles/News.rec at=38 rate=1 grow=2
wait 10
expect size /DataFiles/News.rec 541440
expect playing /DataFiles/News.rec block=39
wait 5
expect playing /DataFiles/News.rec block=44
# From a USB drive.
play /DataFiles/News.rec usb
expect playing /DataFiles/News.rec
