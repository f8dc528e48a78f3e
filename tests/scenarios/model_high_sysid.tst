# tapemu options: --sysid 0x155FA --model "22010 CRP-2401CI+ 2"
# A system id with bits above bit 15: the model name is looked up by its low 16 bits (22010, a
# "CRP-2401CI+", whose quick-start key goes into the new "tb.ini"), the remote type by the whole
# id, which matches no entry: the remote stays of type 1 and 0x1004A is passed on.
expect text /ProgramFiles/Settings/Tobrin/tb.ini Startkey=65598\r\nDelkey=65574\r\n
file /DataFiles/News.rec blocks=3000 inf
play /DataFiles/News.rec
wait 20
key 0x1004A
expect passed 0x1004A
expect dialog hidden
