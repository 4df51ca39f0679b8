// A library that loads but offers none of the entry points connect looks for.
extern "C" __attribute__((visibility("default"))) int NothingToSee(void) {
    return 0;
}
