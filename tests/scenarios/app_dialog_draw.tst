# The dialog on the screen, on both builds: its texts centred, the bar at half the recording, the
# highlight moving from "No" to "Yes", and the window gone when it closes.
file /DataFiles/a.rec blocks=716
play /DataFiles/a.rec at=358 rate=0
wait 11
key 0x10026
expect dialog shown
expect call TAP_Osd_Create 180 212 360 155 0 2
expect call TAP_Osd_SaveBox 0 128 6 104 23     # "Delete File?", 103 pixels
expect call TAP_Osd_SaveBox 0 237 121 26 23    # "No", 25 pixels
# Title bar edge and fill, the progress frame, the bar's last column (179) and the frame behind it.
expect pixel 180 212 FF464646
expect pixel 185 215 FF202020
expect pixel 180 249 FF464646
expect pixel 359 247 FF787878
expect pixel 359 249 FFFFFFFF
expect pixel 360 249 FF101010
expect pixel 539 249 FF464646
# The highlight on "No", a plain box under "Yes".
expect pixel 430 333 FFF7C66B
expect pixel 290 333 FF242424
key 0x10015
expect pixel 290 333 FFF7C66B
expect pixel 430 333 FF242424
key 0x10017
expect dialog hidden
