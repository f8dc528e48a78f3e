# tapemu options: --pts 1,2 --without tasks --without _hddDivxFolder --block-size 100 --rate 4 --start-delay 3
# Firmware groups and single symbols left out; block size, rate and start delay (probe TAP).
key 0xE009
expect terminal 1 system id=0x0 lang=0 tick=0 state=0/31 chdir=0,1
expect terminal 1 symbols tasks=0,0 osd=1 media=0 utf8=0
key 0xE005
expect terminal 1 terminal two open, outside closed
expect terminal 2 on two
key 0xE004
expect terminal 1 media missing
file /DataFiles/News.rec blocks=10
expect size /DataFiles/News.rec 1000
play /DataFiles/News.rec
wait 2
expect playing /DataFiles/News.rec block=0
wait 1
expect playing /DataFiles/News.rec block=4
wait 1
expect playing /DataFiles/News.rec block=8
wait 1
expect stopped
