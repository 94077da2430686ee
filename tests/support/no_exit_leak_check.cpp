// Linked into the test programs that run the whole menu against the loopback
// peers. Under a loaded machine LeakSanitizer's thread-stopping tracer crashes
// in these processes after every test has passed: signal 11 in
// ScanRangeForPointers at an address just above zero, while it walks the
// writable segments of the loaded libraries and before it reaches any
// thread's stack (with use_globals=0 it never crashes, but then it takes what
// only globals hold for leaks). At that point no thread of ours runs: only
// Mesa's idle rasterizer and queue threads wait. So these programs run
// without the exit-time leak check; the address and undefined-behaviour
// checks stay on.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }
