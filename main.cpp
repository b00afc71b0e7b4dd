// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// circle-area: asks for the radius of a circle in inches and writes its area in square inches.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

double circleArea(const double& PI, const double& radius)
{
    // Left to right on purpose: (PI * radius) * radius fixes the result to the last bit.
    return PI * radius * radius;
}

// Says on standard error which stream failed ("read" or "write"), and why when the system said.
// The line goes out whole in one write, so that runs sharing a standard error never mix their
// lines and a signal cannot cut one short; it is built without the heap, which may be what ran
// out.
void reportError(const char* what, int error)
{
    std::array<char, 256> line{};
    std::size_t size = 0;
    // A reason too long for the line is cut, leaving room for the newline.
    const auto append = [&line, &size](const char* text) {
        const std::size_t length = std::min(std::strlen(text), line.size() - 1 - size);
        std::copy_n(text, length, std::next(line.begin(), static_cast<std::ptrdiff_t>(size)));
        size += length;
    };
    append("circle-area: ");
    append(what);
    append(" error");
    if (error != 0) {
        append(": ");
        append(std::strerror(error));
    }
    line.at(size) = '\n';
    // Where even this line cannot be written, there is nowhere left to say so.
    static_cast<void>(std::fwrite(line.data(), 1, size + 1, stderr));
}

int main()
{
    const double PI = 3.14159;
    // Stays 0 if input ends before a number: the area is then 0, as for input with no number.
    double radius = 0.0;

    errno = 0;
    std::cout << "Practice: Velquorn (SOLUTION) \n"
              << "What is the radius of your circle in inches? " << std::flush;
    // Nobody can see the question, so there is nobody to wait for.
    if (!std::cout) {
        reportError("write", errno);
        return EXIT_FAILURE;
    }

    errno = 0;
    std::cin >> radius;
    // End of input and input with no number are answers; a failed read (stdin's error indicator)
    // or memory running out while collecting the number (badbit) is not: no radius was read.
    if (std::ferror(stdin) != 0 || std::cin.bad()) {
        // Converting an out-of-range number sets ERANGE over the read's own errno, and no read
        // fails with ERANGE: the reason is then unknown.
        reportError("read", errno == ERANGE ? 0 : errno);
        return EXIT_FAILURE;
    }

    errno = 0;
    std::cout << "The area of your circle is " << circleArea(PI, radius) << " square inches "
              << std::endl;
    if (!std::cout) {
        // Output that never reached its destination must not be reported as success.
        reportError("write", errno);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
