# tapemu options: --utf8
# A deletion enters only the folder it captured, byte for byte: when "K\xF6ln" is gone, the UTF-8
# spelling of that name ("K\xC3\xB6ln") is another folder, and its file is kept.
file /DataFiles/K\xF6ln/news.rec blocks=5000 inf
file /DataFiles/K\xC3\xB6ln/news.rec blocks=10 inf
play /DataFiles/K\xF6ln/news.rec at=1000
wait 20
key 0x10026 0x10015 0x1001E  # Delkey, Yes, confirm
wait 2
remove /DataFiles/K\xF6ln
wait 201
expect nocall TAP_Hdd_Delete news.rec
expect exists /DataFiles/K\xC3\xB6ln/news.rec
expect exists /DataFiles/K\xC3\xB6ln/news.rec.inf
