// SPDX-License-Identifier: MIT
// A program the executable check must refuse: built with SSE arithmetic, or
// needing a DLL that is not Windows' own.

#include <cstdio>
#include <cstdlib>

#ifdef QUENDEL_FIXTURE_DLL
extern "C" __declspec(dllimport) double fixture_scale(double value);
#else
static double fixture_scale(double value) {
    return value * 1.5;
}
#endif

int main(int argc, char** argv) {
    double total = 0;
    for (int i = 1; i < argc; ++i) total += fixture_scale(std::atof(argv[i]));
    std::printf("%f\n", total);
    return 0;
}
