# A file played from a USB drive is never remembered, and Delkey does not offer to delete it.
file /DataFiles/usb.rec blocks=100
play /DataFiles/usb.rec usb
wait 20
key 0x10026
expect passed
expect dialog hidden
wait 150
expect stopped
expect absent /ProgramFiles/Settings/Tobrin/tb.lst
