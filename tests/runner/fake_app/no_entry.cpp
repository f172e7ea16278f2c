// An application library without the entry point the engine looks for.
extern "C" __attribute__((visibility("default"))) int granivo_some_other_symbol() {
    return 0;
}
