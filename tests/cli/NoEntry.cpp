// A loadable library that is not a VST plug-in: it exports no entry.
extern "C" __attribute__((visibility("default"))) int solvaneTestNotAnEntry() { return 0; }
