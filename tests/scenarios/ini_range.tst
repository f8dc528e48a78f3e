# Values out of range, or not numbers, are corrected on disk at the next start.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=70000\r\nDelkey=0\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65609\r\nDelkey=65536\r\n

puttext /ProgramFiles/Settings/Tobrin/tb.ini Startkey=-5\r\nDelkey=655x4\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65536\r\nDelkey=65574\r\n

# A missing line is appended; a value in range stays.
puttext /ProgramFiles/Settings/Tobrin/tb.ini Delkey=65600\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini Delkey=65600\r\nStartkey=65609\r\n

