# Keys reach the TAP's handler; what it passes on, the receiver acts on.
file /DataFiles/News.rec blocks=100 inf
play /DataFiles/News.rec
wait 20
key 0x10001
expect passed
expect call TAP_GetState
expect playing /DataFiles/News.rec
# The stop key ends the playback.
key 0x1003C
expect passed
expect stopped
# The play-list key opens the file list; the next key passed on closes it, and does nothing else.
expect filelist closed
key 0x10042
expect filelist open
play /DataFiles/News.rec
expect filelist closed
key 0x10042 0x1003C
expect filelist closed
expect playing /DataFiles/News.rec
key 0x1003C
expect stopped
# Calls since the TAP was last started, matched on their leading arguments.
expect call TAP_Hdd_ChangeDir /ProgramFiles
expect call TAP_Hdd_Exist Settings
expect call TAP_Hdd_Create Tobrin 224
expect call TAP_Hdd_Create Tobrin 0xE0
expect nocall TAP_Hdd_Create Tobrin 208
expect nocall TAP_Hdd_Delete /DataFiles/News.rec
expect call TAP_GetSystemVar 1
expect call TAP_Hdd_ChangeDir
# A restart loads the TAP again; the disk stays, the calls start anew.
restart
expect exists /DataFiles/News.rec
expect stopped
expect nocall TAP_GetState
expect call TAP_Hdd_Exist Tobrin
wait 1
expect call TAP_GetState
