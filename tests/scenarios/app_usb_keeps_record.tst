# Watching a USB file leaves the record alone: the quick start still resumes the recording
# captured before it, also when pressed during the USB playback, and never a same-named file.
file /DataFiles/Films/a.rec blocks=9000
file /DataFiles/Films/b.rec blocks=9000
file /Stick/b.rec blocks=9000
play /DataFiles/Films/a.rec at=2000
wait 50                      # block 2041
key 0x1003C
wait 1
play /Stick/b.rec usb at=4000
wait 20
key 0x1003C
wait 1
key 0x10049                  # quick start
expect consumed
expect playing /DataFiles/Films/a.rec
wait 15
expect call TAP_Hdd_ChangePlaybackPos 1741
expect nocall TAP_Hdd_PlayTs b.rec

play /Stick/b.rec usb at=4000
wait 20
key 0x10049                  # quick start during the USB playback
expect consumed
expect playing /DataFiles/Films/a.rec
