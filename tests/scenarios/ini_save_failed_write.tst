# tapemu options: --fail TAP_Hdd_Fwrite@2
# A save whose write fails leaves the viewer's "tb.ini" as it was, also when the text written
# back is shorter (without the blanks behind the value). The blanks do not make the value the
# default: the viewer's key is in force.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600 \r\nDelkey=65574\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600 \r\nDelkey=65574\r\n
key 0x10049
expect passed
key 0x10040
expect consumed
