# What the host state and other events do: the key commands act only in the normal state (0 31),
# the dialog's keys only outside it, and any other event is handed back untouched.
file /DataFiles/a.rec blocks=5000 inf
event 0x1234 7 9             # an event the plug-in has no use for
expect passed
event 0x100 0x10001          # a key it has no use for, as the firmware delivers it
expect passed
state 0 30                   # not the normal state: the quick-start key is passed on
key 0x10049
expect passed
expect stopped
state 0 31
key 0x10049                  # nothing remembered yet: consumed, nothing starts
expect consumed
expect stopped
wait 301                     # past the resume window
play /DataFiles/a.rec at=1000
wait 20
key 0x10026                  # Delkey: the dialog opens and the host leaves its normal state
expect dialog shown
state 0 31                   # the firmware reports the normal state while the dialog is shown
key 0x10015                  # a selection key is then passed on
expect passed
key 0x10026                  # and Delkey closes the dialog
expect consumed
expect dialog hidden
key 0x10026
expect dialog shown
state 2 0                    # a menu of the receiver's: Delkey is passed on, the dialog stays
key 0x10026
expect passed
expect dialog shown
key 0x10017                  # the close key closes it
expect consumed
expect dialog hidden
