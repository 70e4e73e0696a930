// A tiny loadable module for the library-loading tests.

extern "C" __attribute__((visibility("default"))) int kvtestmod_answer() {
    return 42;
}
