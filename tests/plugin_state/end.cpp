// The other bracket of begin.cpp.
extern "C" {
char tobrin_data_end[1] = {1};
char tobrin_bss_end[1];
}
