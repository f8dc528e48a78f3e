# tapemu options: --sysid 0x1234 --model "0x1234 TRF-2400 1"
# Remote type 1: no key is translated; 0x1004A is passed on, 0x10026 opens the dialog.
file /DataFiles/News.rec blocks=3000 inf
play /DataFiles/News.rec
wait 20
key 0x1004A
expect passed 0x1004A
expect dialog hidden
key 0x10026
expect consumed
expect dialog shown
