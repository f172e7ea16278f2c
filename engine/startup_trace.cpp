/*
 * Prints start-up timings on stderr, measured from an origin that startClock sets before main().
 * The environment is read only there, so changing the variable later has no effect.
 */
#include "engine/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace engine {
namespace {

struct Origin {
    bool on = false;
    timespec wall{};
};

double msBetween(const timespec& a, const timespec& b) {
    // From 1.9 s to 2.1 s the seconds give 1000 ms and the nanoseconds -800 ms, together 200 ms.
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

Origin& origin() {
    // A local static is built on first use, so it is ready however early the constructor function
    // runs.
    static Origin o;
    return o;
}

// Runs when the loader has finished with every library the program needs, before main().
__attribute__((constructor)) void startClock() {
    const char* v = std::getenv("GRANIVO_STARTUP_TRACE");
    Origin& o = origin();
    o.on = v && *v && std::strcmp(v, "0") != 0;
    clock_gettime(CLOCK_MONOTONIC, &o.wall);
    if (o.on) startupMark("libraries loaded and relocated (CPU time = the loader's share)");
}

} // namespace

bool startupTraceOn() {
    return origin().on;
}

void startupMark(const char* step) {
    const Origin& o = origin();
    if (!o.on) return;
    timespec now{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "startup %8.2f ms  cpu %8.2f ms  %s\n", msBetween(o.wall, now),
                 msBetween(timespec{}, cpu), step);
}

} // namespace engine
