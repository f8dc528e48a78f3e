# A USB file started over a captured recording, without a stop in between: Delkey does not offer
# to delete, and the recording of the same name in the captured folder stays.
file /DataFiles/Films/a.rec blocks=5000 inf nav
file /DataFiles/Films/b.rec blocks=5000 inf nav
file /Stick/b.rec blocks=5000
play /DataFiles/Films/a.rec at=1000
wait 20
play /Stick/b.rec usb
wait 20
key 0x10026                  # Delkey
expect passed
expect dialog hidden
key 0x10015 0x1001E          # "Yes" and confirm, had a dialog opened
wait 210
expect exists /DataFiles/Films/b.rec
expect exists /DataFiles/Films/b.rec.inf
expect exists /DataFiles/Films/b.rec.nav
expect playing /Stick/b.rec
