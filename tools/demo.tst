# The demo of `make demo` (tools/demo.sh), run from the repository's root on the MIPS build.
# Lines that begin with "#:" are the story; every other step tells itself. Extend it as the
# plug-in grows: new steps need no change anywhere else.
#: Tobrin is installed on the receiver, which has just been switched on.

#: A recording of the evening news is on the disk.
file /DataFiles/News.rec blocks=3000 inf nav
#: The viewer picks it in the receiver's file list and watches for a while.
play /DataFiles/News.rec
wait 100
#: A few keys on the remote that Tobrin has no use for: it passes them on.
key 0x10001 0x10002
expect passed
wait 50
screenshot build/demo/playing.png
#: The viewer stops the playback.
key 0x1003C
wait 10
expect stopped
