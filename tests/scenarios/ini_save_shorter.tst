# tapemu options: --fail TAP_Hdd_Create
# A shorter text is written over the file in place, its tail filled with zero bytes, which the
# reading takes for the end of the text: no file is deleted and made anew, so a create that fails
# costs nothing. The next start reads the file as the text and saves it unchanged.
folder /ProgramFiles/Settings/Tobrin
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=0065600\r\nDelkey=65574\r\n; mine\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65574\r\n; mine\r\n\x00\x00
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65574\r\n; mine\r\n\x00\x00
file /DataFiles/a.rec blocks=5000
play /DataFiles/a.rec at=1000
wait 20
stop
wait 1
key 0x10040                  # the quick start is the viewer's 65600
expect consumed
wait 20
expect playing /DataFiles/a.rec block>=700
