// circle-area: asks for the radius of a circle in inches and writes its area in square inches.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

double circleArea(const double& PI, const double& radius)
{
    // Left to right on purpose: (PI * radius) * radius fixes the result to the last bit.
    return PI * radius * radius;
}

// Says on standard error that standard output failed, and why when the system said why.
void reportWriteError(int error)
{
    std::cerr << "circle-area: write error";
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
    // The read below would flush through the tie anyway; flushing here keeps the errno of a
    // failed write, which converting the radius may overwrite.
    const int promptError = std::cout ? 0 : errno;

    std::cin >> radius;

    errno = 0;
    std::cout << "The area of your circle is " << circleArea(PI, radius) << " square inches "
              << std::endl;
    if (std::cout) {
        return EXIT_SUCCESS;
    }
    // Output that never reached its destination must not be reported as success.
    reportWriteError(promptError != 0 ? promptError : errno);
    return EXIT_FAILURE;
}
