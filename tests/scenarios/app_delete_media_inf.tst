# A media file whose name ends in ".inf" keeps its whole name: its deletion removes it, and not
# a file in a folder named after the front of the name.
file /MediaFiles/Holiday.inf blocks=60000
file /MediaFiles/Hol/Holiday blocks=10
play /MediaFiles/Holiday.inf at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, confirm
wait 203
expect absent /MediaFiles/Holiday.inf
expect exists /MediaFiles/Hol/Holiday
