// Linked just before the plug-in's objects, as end.cpp just after them: the linker keeps input
// sections in command-line order, so the two bracket the plug-in's writable data (see
// unit/plugin_state.cpp).
extern "C" {
char tobrin_data_begin[1] = {1};
char tobrin_bss_begin[1];
}
