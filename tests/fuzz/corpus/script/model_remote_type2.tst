# tapemu options: --sysid 0x1234 --model "0x1234 TRF-2400 2"
# A receiver whose model table entry gives remote type 2: its remote sends 0x1004A for the
# quick-delete key, which reaches the key commands as 0x10026. A key passed on goes back to the
# firmware as it was sent, flags included.
file /DataFiles/News.rec blocks=3000 inf
play /DataFiles/News.rec
wait 20
key 0x10026                  # on this remote another key (0x10046)
expect passed 0x10026
expect dialog hidden
key 0x3004A                  # bit 17 set: the handler sees 0x30026, not the quick-delete key
expect passed 0x3004A
expect dialog hidden
key 0x1004A
expect consumed
expect dialog shown
key 0x10017                  # close
expect consumed
expect dialog hidden
# The quick-start key of this remote, 0x1003E, is the handler's 0x10049.
key 0x1003C
wait 5
expect stopped
key 0x1003E
expect consumed
expect playing /DataFiles/News.rec
