# tapemu options: --sysid 22010 --model "0x1234 TRF-2400 2" --model "22010 CRP-2401CI+ 1"
# A "CRP-2401CI+" without "tb.ini": the new file gives its own quick-start key, 65598.
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65598\r\nDelkey=65574\r\n
file /DataFiles/News.rec blocks=3000 inf
play /DataFiles/News.rec
wait 20
key 0x1003C
wait 5
key 0x1003E
expect consumed
expect playing /DataFiles/News.rec
key 0x1003C
wait 5
# A file that names a key keeps it.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65540\r\nDelkey=65574\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65540\r\nDelkey=65574\r\n
# A file without a Startkey line gets the fixed default, not the model's.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Delkey=65574\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Delkey=65574\r\nStartkey=65609\r\n
