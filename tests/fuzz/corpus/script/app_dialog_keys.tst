# The dialog's keys are passed on while no dialog is shown; the stop key closes a shown dialog
# and still stops the playback, and nothing is deleted.
file /DataFiles/a.rec blocks=5000
key 0x1001E
expect passed
key 0x10017
expect passed
key 0x10015
expect passed
key 0x10026                  # Delkey with nothing captured
expect passed
play /DataFiles/a.rec at=100
wait 20
key 0x1001E
expect passed
key 0x10026
expect dialog shown
key 0x10048                  # "Yes"
key 0x1003C                  # stop
expect passed
expect dialog hidden
expect stopped
wait 300
expect exists /DataFiles/a.rec
expect nocall TAP_Hdd_Delete a.rec
