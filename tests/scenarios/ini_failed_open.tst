# tapemu options: --fail TAP_Hdd_Fopen@4
# A start that could not open "tb.ini" (the fourth open: "tb.lst" and "tb.ini" at the first
# start, "tb.lst" again at the restart) does not write it: the viewer's keys stay on the disk.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65601\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65601\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65600\r\nDelkey=65601\r\n
