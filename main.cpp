// circle-area: asks for the radius of a circle in inches and writes its area in square inches.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

double circleArea(const double& PI, const double& radius)
{
    // Left to right on purpose: (PI * radius) * radius is the result to the last bit.
    return PI * radius * radius;
}

int main()
{
    const double PI = 3.14159;
    // Stays 0 when input ends before any number, so the area is then 0, as for input with no
    // number.
    double radius = 0.0;

    errno = 0;
    std::cout << "Practice: Velquorn (SOLUTION) \n"
              << "What is the radius of your circle in inches? " << std::flush;
    // The read below flushes too, through the tie; flushing here lets us keep the write's errno,
    // which converting the radius may overwrite.
    int writeError = std::cout ? 0 : errno;

    std::cin >> radius;

    errno = 0;
    std::cout << "The area of your circle is " << circleArea(PI, radius) << " square inches "
              << std::endl;
    if (std::cout) {
        return EXIT_SUCCESS;
    }

    // Output that never reached its destination must not be reported as success.
    if (writeError == 0) {
        writeError = errno;
    }
    std::cerr << "circle-area: write error";
    if (writeError != 0) {
        std::cerr << ": " << std::strerror(writeError);
    }
    std::cerr << '\n';
    return EXIT_FAILURE;
}
