// SPDX-License-Identifier: MIT
// circle-area: asks for the radius of a circle in inches and writes its area in square inches.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

double circleArea(const double& PI, const double& radius)
{
    // Left to right on purpose: (PI * radius) * radius fixes the result to the last bit.
    return PI * radius * radius;
}

// Says on standard error which stream failed ("read" or "write"), and why when the system said.
void reportError(const char* what, int error)
{
    std::cerr << "circle-area: " << what << " error";
    if (error != 0) {
        std::cerr << ": " << std::strerror(error);
    }
    std::cerr << '\n';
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
