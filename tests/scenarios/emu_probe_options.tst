# tapemu options: --pts 1,3 --sysid 0x1F4 --lang 2 --chdir-ok 1 --tick-start 1000 --utf8 --without osd
# The options of the first line, as the TAP sees them (probe TAP).
key 0xE009
expect terminal 1 system id=0x1F4 lang=2 tick=1000 state=0/31 chdir=1,0
expect terminal 1 symbols tasks=1,1 osd=0 media=1 utf8=1
key 0xE005
expect terminal 1 terminal two closed, outside closed\r\n
expect call open /dev/pts/2
