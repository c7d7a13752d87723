// SPDX-License-Identifier: MIT
// A program the executable check must refuse: built with SSE arithmetic,
// needing a DLL that is not Windows' own, or importing a function Windows XP
// lacks.

#include <cstring>

#ifdef QUENDEL_FIXTURE_DLL
extern "C" __declspec(dllimport) double fixture_scale(double value);
#else
static double fixture_scale(double value) {
    return value * 1.5;
}
#endif

#ifdef QUENDEL_FIXTURE_VISTA
// Declared here: the headers hide it from a program for Windows XP.
extern "C" __declspec(dllimport) unsigned long long __stdcall GetTickCount64();
#endif

// Nothing else a product would not import: each fixture is refused for its
// one fault alone.
int main(int argc, char** argv) {
    double total = 0;
#ifdef QUENDEL_FIXTURE_VISTA
    total += static_cast<double>(GetTickCount64() % 2);
#endif
    for (int i = 1; i < argc; ++i) total += fixture_scale(static_cast<double>(std::strlen(argv[i])));
    return static_cast<int>(total) % 256;
}
