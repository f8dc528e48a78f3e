# A viewer's file keeps its comments, blank lines, other keys, their order and their line ends;
# only the values of the two keys change, and the last line gets its line end. (\x23 is "#".)
puttext /ProgramFiles/Settings/Tobrin/tb.ini ; Tobrin hot keys\r\n\x23Startkey=65540\r\n\r\nStartKey=70000\nOther=x\r\n[section]\r\nDelkey=65574
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini ; Tobrin hot keys\r\n\x23Startkey=65540\r\n\r\nStartkey=65609\nOther=x\r\n[section]\r\nDelkey=65574\r\n
restart
expect text /ProgramFiles/Settings/Tobrin/tb.ini ; Tobrin hot keys\r\n\x23Startkey=65540\r\n\r\nStartkey=65609\nOther=x\r\n[section]\r\nDelkey=65574\r\n

# A file with a zero byte inside cannot be held whole: it is left exactly as it is.
put /ProgramFiles/Settings/Tobrin/tb.ini 53 74 61 72 74 6b 65 79 3d 31 0d 0a 00 3b 20 6e 6f 74 65 0d 0a
restart
expect bytes /ProgramFiles/Settings/Tobrin/tb.ini 53 74 61 72 74 6b 65 79 3d 31 0d 0a 00 3b 20 6e 6f 74 65 0d 0a
