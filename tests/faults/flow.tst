# The everyday flow, run by run.sh with one host call failing: the start-up reads what run.sh put
# on the disk, then a quick start of the remembered Old.rec, its quick delete, a tracked playback
# of News.rec to its end, a media file stopped and quick-started, and the hot keys once more. The
# keys are the viewer's from "tb.ini" (65600 and 65601); run.sh gives the empty disk the defaults.
# What this expects holds whichever call fails; run.sh checks the disk afterwards.
file /DataFiles/Old.rec blocks=3000 inf nav
file /DataFiles/News.rec blocks=2000 inf nav
file /DataFiles/Keep.rec blocks=1000 inf
file /MediaFiles/Clip.mkv blocks=100000
file /ProgramFiles/Old.rec blocks=10 inf   # the same name in the folder the plug-in starts in
key 0x10040                  # quick start: Old.rec, from block 200
wait 20
key 0x10041 0x10015 0x1001E  # quick delete: Delkey, Yes, confirm
wait 202
play /DataFiles/News.rec at=1900
wait 120                     # to its end: the record is written
play /MediaFiles/Clip.mkv at=40000   # a media file, stopped and started again
wait 20
key 0x1003C
wait 2
key 0x10040                  # through the firmware's media functions, 6000 blocks back
wait 20
key 0x1003C
wait 2
# The plug-in still answers its hot keys.
play /DataFiles/Keep.rec
wait 20
key 0x10041
expect consumed
expect dialog shown
key 0x10017                  # close
expect consumed
expect dialog hidden
stop
wait 1
key 0x10040
expect consumed
