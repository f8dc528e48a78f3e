# A fresh disk: start-up creates "tb.ini" in the settings folder, Startkey before Delkey, each
# line ended by CR LF.
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65609\r\nDelkey=65574\r\n
expect bytes /ProgramFiles/Settings/Tobrin/tb.ini 53 74 61 72 74 6b 65 79 3d 36 35 36 30 39 0d 0a 44 65 6c 6b 65 79 3d 36 35 35 37 34 0d 0a
# The next start reads the file and leaves it as it is.
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65609\r\nDelkey=65574\r\n
