# The dialog's golden screenshots, compared pixel for pixel on both builds by
# tests/unit/golden_test.cpp. `make golden` writes them again (tapemu --update-goldens), with
# --backdrop backdrop.png, so that the picture behind the dialog is the same on every build.
file /DataFiles/a.rec blocks=8000
play /DataFiles/a.rec at=1999
wait 11
key 0x10026
expect screen dialog-en-no-quarter.png
key 0x10015
expect screen dialog-en-yes-quarter.png
key 0x10017
play /DataFiles/a.rec at=7990
wait 11
key 0x10026
key 0x10015
expect screen dialog-en-yes-end.png
key 0x10017
# No position yet: an empty bar.
play /DataFiles/a.rec at=0
wait 11
key 0x10026
expect screen dialog-en-no-empty.png
key 0x10017
language 2
restart
play /DataFiles/a.rec at=1999
wait 11
key 0x10026
expect screen dialog-de-no-quarter.png
key 0x10015
expect screen dialog-de-yes-quarter.png
key 0x10017
play /DataFiles/a.rec at=7990
wait 11
key 0x10026
expect screen dialog-de-no-end.png
key 0x10017
expect exists /DataFiles/a.rec
