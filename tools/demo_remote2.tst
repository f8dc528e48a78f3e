# The second act of `make demo` (tools/demo.sh): a receiver whose remote control is of type 2.
#: A second receiver, a TRF-2400: the model table "FirmwareTMS.dat" gives it a remote of type 2.

#: A concert recording plays, two thirds of it already seen.
file /DataFiles/Concert.rec blocks=4000 inf
play /DataFiles/Concert.rec at=2600
wait 50
#: This remote's quick-delete key sends 0x1004A; Tobrin reads it as its own quick-delete key and asks.
key 0x1004A
expect consumed
expect dialog shown
screenshot build/demo/remote2/dialog.png
#: The viewer thinks better of it: the close key shuts the window and the concert plays on.
key 0x10017
expect consumed
expect dialog hidden
wait 10
expect playing /DataFiles/Concert.rec
expect exists /DataFiles/Concert.rec
