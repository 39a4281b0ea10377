// Linked into every program of a sanitized build (KORVELA_SANITIZE): the sanitizers read these at
// start. Options given in the environment (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS) still win.

extern "C" {

// intercept_tls_get_addr=0: the runtime of this compiler (GCC 12) guesses, for every dynamic TLS
// block a library asks for, whether it starts with a header that glibc stopped writing years ago,
// and takes any block whose address lands 16 bytes past a page boundary for one. The two words it
// then reads as a range are heap garbage, and the leak checker's tracer faults on them at exit
// ("Tracer caught signal 11"). Which block lands there depends on the heap's layout, so a window
// run (whose GL driver loads a library with large TLS) failed or passed by the length of its data
// folder's path. Without the interception the blocks are ordinary heap chunks, reached through the
// thread's TLS vector, so the leak check still sees through them.
const char* __asan_default_options() {
    return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:"
           "intercept_tls_get_addr=0";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks in libraries that are not ours, which we can neither fix nor free. Each names its library.
const char* __lsan_default_suppressions() {
    return
        // libdbus: SDL's start-up asks it about the session bus, and it keeps that connection's
        // buffers for the process's life without a pointer LeakSanitizer can find.
        "leak:libdbus-1.so\n";
}

// The GL driver (Mesa's) is loaded at run time and unloaded at exit. Its process-wide state, still
// held by its own globals, then looks leaked, and the reports point into unmapped code that names
// no library. Keeping every loaded library until the process ends leaves that state reachable, as
// it is, and any real report names its library.
int dlclose(void*) {
    return 0;
}

}  // extern "C"
