// SPDX-License-Identifier: MIT
// The DLL the executable check's fixture needs.

extern "C" __declspec(dllexport) double fixture_scale(double value) {
    return value * 1.5;
}
