// Linked into the test programs that run the whole menu against the loopback
// peers, so that LeakSanitizer's exit-time check does not crash in them
// however they are started (the Makefile's asan run sets the same option for
// every program).
//
// Mesa's llvmpipe loads libLLVM-15 with dlopen, so its thread-local block is
// dynamic: the first __tls_get_addr for it on the main thread gets a small
// malloc'd chunk. GCC 12's libasan records every such block for the leak
// check, and when the block starts 16 bytes past a page boundary it takes it
// for a glibc 2.19 mmapped block and reads the 16 bytes in front of it as
// that block's {size, start} header. There sits the allocator's own chunk
// header, so the check later scans a "DTLS" range such as
// 0x1f36-0x1800003038 and the tracer dies with signal 11 just above zero.
// Where the chunk lands depends on the heap's layout (more llvmpipe threads,
// a loaded machine), so the crash came and went.
//
// Without the __tls_get_addr hook the blocks are plain heap chunks that the
// check reaches through glibc's per-thread dtv, so what dynamic TLS holds
// still counts as reachable (libLLVM's block is not reported). Globals,
// stacks and static TLS are scanned as before.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
