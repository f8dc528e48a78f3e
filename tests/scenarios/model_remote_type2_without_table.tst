# tapemu options: --sysid 0x1234
# A remote of type 2 on a disk without "FirmwareTMS.dat", as the owner's guide tells it: nothing
# is translated, so its quick-start (0x1003E) and quick-delete (0x1004A) keys do nothing, while
# Up and Down still move the question's selection. "Startkey=65598" gives it its quick start;
# 65610 lies beyond the accepted codes and becomes 65609.
file /DataFiles/News.rec blocks=3000 inf
play /DataFiles/News.rec at=1000
wait 20
key 0x1004A
expect passed
expect dialog hidden
key 0x1003C
wait 2
key 0x1003E
expect passed
expect stopped

puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65598\r\nDelkey=65610\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65598\r\nDelkey=65609\r\n
key 0x1003E
expect consumed
wait 20
expect playing /DataFiles/News.rec block>=700

# Delkey is now 65609 (the code that this remote sends for another button); Up moves to Yes.
file /DataFiles/Other.rec blocks=3000 inf
key 0x1003C
wait 2
play /DataFiles/Other.rec at=1000
wait 20
key 0x10049
expect consumed
expect dialog shown
key 0x1000F 0x1001E          # Up, OK
wait 202
expect absent /DataFiles/Other.rec
