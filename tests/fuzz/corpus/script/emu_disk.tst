# The disk commands and expectations.
folder /DataFiles/Films/Old
expect exists /DataFiles/Films/Old
expect absent /DataFiles/Films/New
file /DataFiles/News.rec blocks=3 inf nav
expect size /DataFiles/News.rec 27072
expect exists /DataFiles/News.rec.inf
expect exists /DataFiles/News.rec.nav
file /DataFiles/Empty.rec
expect size /DataFiles/Empty.rec 0
expect absent /DataFiles/Empty.rec.inf
put /DataFiles/a/b.bin 00 ff 7F 10   # parents are made as needed
expect bytes /DataFiles/a/b.bin 00 FF 7f 10
expect size /DataFiles/a/b.bin 0x4
put /DataFiles/empty.bin
expect bytes /DataFiles/empty.bin
puttext /DataFiles/t.txt a\tb\r\nc\x41\\ # not a comment
expect text /DataFiles/t.txt a\x09b\r\ncA\\ # not a comment
expect size /DataFiles/t.txt 24
# Any byte but "/" and zero in a name, UTF-8 included; \x20 for a space.
puttext /MediaFiles/Überfahrt\x20Nacht.txt ä
expect text /MediaFiles/Überfahrt\x20Nacht.txt \xC3\xA4
expect exists /MediaFiles/Überfahrt\x20Nacht.txt
expect absent /MediaFiles/Überfahrt
# The default disk holds the three folders.
expect exists /ProgramFiles
expect exists /MediaFiles
expect exists /DataFiles/../DataFiles
