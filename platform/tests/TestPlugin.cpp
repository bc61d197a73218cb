// Loaded by LibraryTest through its program-folder search.
extern "C" __attribute__((visibility("default"))) int TestPlugin_Answer() { return 42; }
