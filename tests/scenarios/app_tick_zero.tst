# tapemu options: --tick-start 4294966945
# A quick start pressed exactly 300 ticks before the tick counter wraps: its window ends at 0,
# which must not read as "no resume pending".
file /DataFiles/a.rec blocks=9000 inf nav
play /DataFiles/a.rec at=2000
wait 50                      # block 2041
key 0x1003C
wait 1
key 0x10049                  # at tick 4294966996
expect consumed
wait 15
expect call TAP_Hdd_ChangePlaybackPos 1741
