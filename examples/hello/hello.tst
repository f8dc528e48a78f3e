# The key shows the box and counts; Exit hides it; other keys go on to the receiver.
key 0x10020
expect consumed
expect dialog shown
expect pixel 150 120 FF2050A0
expect text /ProgramFiles/hello.txt shown 1\n
key 0x10017
expect consumed
expect dialog hidden
key 0x10020
expect text /ProgramFiles/hello.txt shown 2\n
key 0x10020
expect dialog hidden
key 0x1003C
expect passed 0x1003C
