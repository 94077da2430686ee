// Linked into the test programs that run the whole menu against the loopback
// peers. Under a loaded machine LeakSanitizer's thread-stopping tracer crashes
// in these processes (signal 11 in the tracer, after every test has passed),
// so they run without the leak check; the address and undefined-behaviour
// checks stay on.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }
