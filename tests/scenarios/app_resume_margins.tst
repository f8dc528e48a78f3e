# The margins the owner's guide gives: a recording is moved back 300 blocks unless fewer than 900
# were left, a media file 6000 unless fewer than 12,000 were left; a recording stopped within its
# first 300 blocks and a short media file are not moved. (At rate=0 the position stays put.)
file /DataFiles/a.rec blocks=10000
file /MediaFiles/b.mkv blocks=50000
file /MediaFiles/short.mkv blocks=1500

play /DataFiles/a.rec at=9100 rate=0   # 900 left
wait 20
key 0x1003C
wait 1
key 0x10049
wait 20
expect call TAP_Hdd_ChangePlaybackPos 8800
key 0x1003C
wait 1
play /DataFiles/a.rec at=9101 rate=0   # 899 left
wait 20
key 0x1003C
wait 1
key 0x10049
wait 20
expect playing /DataFiles/a.rec
expect nocall TAP_Hdd_ChangePlaybackPos 8801
key 0x1003C
wait 1
play /DataFiles/a.rec at=300 rate=0
wait 20
key 0x1003C
wait 1
key 0x10049
wait 20
expect playing /DataFiles/a.rec
expect nocall TAP_Hdd_ChangePlaybackPos 0
key 0x1003C
wait 1

play /MediaFiles/b.mkv at=38000 rate=0   # 12,000 left
wait 20
key 0x1003C
wait 1
key 0x10049
wait 20
expect call TAP_Hdd_ChangePlaybackPos 32000
key 0x1003C
wait 1
play /MediaFiles/b.mkv at=38001 rate=0   # 11,999 left
wait 20
key 0x1003C
wait 1
key 0x10049
wait 20
expect playing /MediaFiles/b.mkv
expect nocall TAP_Hdd_ChangePlaybackPos 32001
key 0x1003C
wait 1
play /MediaFiles/short.mkv at=1400 rate=0
wait 20
key 0x1003C
wait 1
key 0x10049
wait 20
expect playing /MediaFiles/short.mkv
expect nocall TAP_Hdd_ChangePlaybackPos 1400
