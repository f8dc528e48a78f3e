# tapemu options: --fail TAP_Hdd_Fread@1
# A start that could not read "tb.ini" does not write it: the viewer's keys stay on the disk.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65601\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65601\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65601\r\n
file /DataFiles/a.rec blocks=5000
play /DataFiles/a.rec at=1000
wait 20
key 0x10041
expect consumed
expect dialog shown
