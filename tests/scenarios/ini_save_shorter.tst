# tapemu options: --fail TAP_Hdd_Create
# A shorter text is written over the file in place, and the rest of the old file becomes a line of
# blanks: no file is deleted and made anew, so a create that fails costs nothing, and the file
# stays a text file. The next start reads the blank line as one more line and saves the file
# unchanged.
folder /ProgramFiles/Settings/Tobrin
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=00065600\t\r\nDelkey=65574\r\n; mine\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65574\r\n; mine\r\n  \r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65574\r\n; mine\r\n  \r\n
file /DataFiles/a.rec blocks=5000
play /DataFiles/a.rec at=1000
wait 20
stop
wait 1
key 0x10040                  # the quick start is the viewer's 65600
expect consumed
wait 20
expect playing /DataFiles/a.rec block>=700

# The zero bytes that earlier saves left behind a shorter text end it when it is read, and the
# next start turns them into blanks.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65601\r\nDelkey=65574\r\n\x00\x00\x00\x00\x00
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65601\r\nDelkey=65574\r\n   \r\n
