# A "tb.lst" longer than a record is written as a whole record, without the old tail.
folder /ProgramFiles/Settings/Tobrin
file /ProgramFiles/Settings/Tobrin/tb.lst blocks=1
file /DataFiles/a.rec blocks=5000 inf
play /DataFiles/a.rec at=1000
wait 20
stop
wait 1
expect size /ProgramFiles/Settings/Tobrin/tb.lst 2184
restart
key 0x10049
wait 20
expect playing /DataFiles/a.rec block>=700
