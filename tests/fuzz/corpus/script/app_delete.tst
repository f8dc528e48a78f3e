# A recording is deleted with its side files through the dialog: Delkey, Yes, confirm.
file /DataFiles/seen.rec blocks=5000 inf nav
file /DataFiles/keep.rec blocks=5000 inf nav
play /DataFiles/seen.rec at=1000
wait 20
key 0x10026                  # Delkey
expect consumed
expect dialog shown
key 0x1001E                  # confirm on "No": only closes
expect consumed
expect dialog hidden
key 0x10026
key 0x10015                  # select "Yes"
expect consumed
key 0x1001E
expect consumed
expect dialog hidden
wait 1
expect call TAP_GenerateEvent 256 65596 65596
wait 1
expect stopped
wait 199
expect exists /DataFiles/seen.rec
wait 1
expect absent /DataFiles/seen.rec
expect absent /DataFiles/seen.rec.inf
expect absent /DataFiles/seen.rec.nav
expect exists /DataFiles/keep.rec
expect exists /DataFiles/keep.rec.inf
expect filelist closed
