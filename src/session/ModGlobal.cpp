/*
 * Holds the single process-wide ModGlobal and the replaceable end-of-program handler; a reset
 * keeps CommandLine, since main() sets it before start-up reads it.
 */
#include "ModGlobal.h"

#include <cstdio>
#include <cstdlib>

namespace oc {

namespace {
ModGlobal g_values;
std::function<void(int)> g_endProgram;
} // namespace

ModGlobal& modGlobal() {
    return g_values;
}

void resetModGlobal() {
    const QString commandLine = g_values.CommandLine;
    g_values = ModGlobal{};
    g_values.CommandLine = commandLine;
}

void endProgram(int status) {
    if (g_endProgram) {
        g_endProgram(status);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no exit handlers and no destructors, so the two standard streams are flushed by
    // hand first or buffered output would be lost.
    std::_Exit(status);
}

void setEndProgramHandler(std::function<void(int)> handler) {
    g_endProgram = std::move(handler);
}

} // namespace oc
