# The stop and play-list keys, which the plug-in sends itself, are refused as hot keys: the
# defaults are used and written back, and both keys keep their meaning.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65602\r\nDelkey=65596\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65609\r\nDelkey=65574\r\n
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65596\r\nDelkey=65602\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65609\r\nDelkey=65574\r\n

puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65609\r\nDelkey=65596\r\n
restart
file /DataFiles/a.rec blocks=5000 inf nav
play /DataFiles/a.rec
wait 20
key 0x1003C
expect passed
expect dialog hidden
expect stopped
wait 300
expect exists /DataFiles/a.rec

puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65602\r\n
restart
file /DataFiles/b.rec blocks=5000
play /DataFiles/b.rec
wait 20
key 0x10026 0x10042          # Delkey, then the play-list key confirms
wait 210
expect absent /DataFiles/b.rec
expect filelist open
