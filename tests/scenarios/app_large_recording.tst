# Recordings of more than 4 GiB (sparse on the host): one grows past 4 GiB while it plays, one is
# remembered beyond 4 GiB, resumed there and deleted.
file /DataFiles/Growing.rec blocks=475900 inf         # 4294521600 bytes, 4 GiB less 445696
play /DataFiles/Growing.rec at=475000 grow=10
wait 20
expect size /DataFiles/Growing.rec 4296326400
expect playing /DataFiles/Growing.rec block>=475010
stop
wait 1
file /DataFiles/Long.rec blocks=500000 inf nav        # 4512000000 bytes
expect size /DataFiles/Long.rec 4512000000
play /DataFiles/Long.rec at=480000
wait 50
key 0x1003C
wait 1
expect stopped
restart
key 0x10049                                            # quick start
expect playing /DataFiles/Long.rec mode=2
wait 15
expect call TAP_Hdd_ChangePlaybackPos 479741
expect playing /DataFiles/Long.rec block>=479741
key 0x10026 0x10015 0x1001E                            # Delkey, Yes, confirm
wait 202
expect absent /DataFiles/Long.rec
expect absent /DataFiles/Long.rec.nav
expect exists /DataFiles/Growing.rec
