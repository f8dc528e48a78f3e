# Playbacks the host does not name in a way the record can hold are not followed: one without an
# open-file record, and one whose name with ".inf" (128 bytes) fills the record's name field.
file /DataFiles/a.rec blocks=5000 inf
play /DataFiles/a.rec at=1000 norecord
wait 20
key 0x10026                  # Delkey: nothing followed, passed on
expect passed
expect dialog hidden
stop
wait 2
expect absent /ProgramFiles/Settings/Tobrin/tb.lst
file /DataFiles/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.rec blocks=5000 inf
play /DataFiles/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.rec at=1000
wait 20
key 0x10026
expect passed
stop
wait 2
expect absent /ProgramFiles/Settings/Tobrin/tb.lst
# One byte shorter, the name fits with its terminator and is followed.
file /DataFiles/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.rec blocks=5000 inf
play /DataFiles/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.rec at=1000
wait 20
key 0x10026
expect consumed
expect dialog shown
