// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// The least C++ program the dialogue allows: one line written through std::cout and one double
// read through std::cin, with the streams' default settings. Built exactly as circle-area is,
// it is the floor under the design: what circle-area spends above it is its own.
#include <cstdlib>
#include <iostream>

int main()
{
    double radius = 0.0;
    std::cout << "radius?" << std::endl;
    std::cin >> radius;
    return EXIT_SUCCESS;
}
