# The stand-in video's golden screenshots, compared pixel for pixel on both builds by
# tests/unit/golden_test.cpp. `make golden` writes them again (tapemu --update-goldens). At the start the sun sinks into the
# hills' edge; at a quarter its glow lies under the caption.
file /DataFiles/Holiday/Lake.rec blocks=8000
play /DataFiles/Holiday/Lake.rec at=0
wait 11
expect screen standin-start.png
play /DataFiles/Holiday/Lake.rec at=1999
wait 11
expect screen standin-quarter.png
