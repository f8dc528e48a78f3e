# The demo of `make demo` (tools/demo.sh), run from the repository's root on the MIPS build.
# Lines that begin with "#:" are the story; every other step tells itself. Extend it as the
# plug-in grows: new steps need no change anywhere else.
#: Tobrin is installed on the receiver, which has just been switched on.

#: A recording of the evening news is on the disk.
file /DataFiles/News.rec blocks=3000 inf nav
#: The viewer picks it in the receiver's file list and watches for a while.
play /DataFiles/News.rec
wait 1000
#: A few keys on the remote that Tobrin has no use for: it passes them on.
key 0x10001 0x10002
expect passed
wait 50
screenshot build/demo/playing.png
#: The viewer stops the playback.
key 0x1003C
wait 10
expect stopped

#: The receiver is switched off and on again; Tobrin reads what was played last from "tb.lst".
restart
#: The viewer presses the quick-start key: the news play again, from the same folder...
key 0x10049
expect consumed
expect playing /DataFiles/News.rec
wait 15
#: ...and once the receiver reports it, Tobrin moves it to 300 blocks before the stop.
expect call TAP_Hdd_ChangePlaybackPos 741
expect playing /DataFiles/News.rec block>=741
screenshot build/demo/resumed.png
key 0x1003C
wait 10

#: A documentary is on the disk as well; a quarter of the way in, the viewer decides it can go.
file /DataFiles/Documentary.rec blocks=8000 inf nav
play /DataFiles/Documentary.rec at=1999
wait 11
#: The viewer presses the quick-delete key: Tobrin asks, "No" selected, its bar a quarter full.
key 0x10026
expect consumed
expect dialog shown
screenshot build/demo/dialog-en-no-quarter.png
#: A selection key moves to "Yes"...
key 0x10015
screenshot build/demo/dialog-en-yes-quarter.png
#: ...but the viewer thinks better of it: the close key closes the question, nothing is deleted.
key 0x10017
expect dialog hidden
expect playing /DataFiles/Documentary.rec
key 0x1003C
wait 10

#: A film that the viewer has seen to its last minutes is on the disk too.
file /DataFiles/Film.rec blocks=5000 inf nav
play /DataFiles/Film.rec at=4990
wait 11
#: The quick-delete key opens the question again, "No" selected, the bar full to the end.
key 0x10026
expect dialog shown
screenshot build/demo/dialog-en-no-end.png
#: A selection key moves to "Yes"; the confirm key confirms and closes the dialog.
key 0x10015
screenshot build/demo/dialog-en-yes-end.png
key 0x1001E
expect consumed
expect dialog hidden
#: Tobrin stops the playback with the stop key...
wait 2
expect stopped
#: ...and a moment later deletes the film with its ".inf" and ".nav" files.
wait 200
expect absent /DataFiles/Film.rec
expect absent /DataFiles/Film.rec.inf
expect absent /DataFiles/Film.rec.nav
expect exists /DataFiles/News.rec

#: The viewer sets the receiver's menus to German and restarts it: Tobrin now asks in German.
language 2
restart
file /DataFiles/Krimi.rec blocks=6000 inf nav
play /DataFiles/Krimi.rec at=1499
wait 11
key 0x10026
expect dialog shown
screenshot build/demo/dialog-de-no-quarter.png
key 0x10015
screenshot build/demo/dialog-de-yes-quarter.png
key 0x10017
expect dialog hidden
#: Near the end of the crime story the same question, "Nein" and then "Ja" selected; closed again.
play /DataFiles/Krimi.rec at=5990
wait 11
key 0x10026
screenshot build/demo/dialog-de-no-end.png
key 0x10015
screenshot build/demo/dialog-de-yes-end.png
key 0x10017
expect dialog hidden
expect exists /DataFiles/Krimi.rec
