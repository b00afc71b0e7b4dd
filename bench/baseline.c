/* SPDX-FileCopyrightText: 2026 The circle-area authors */
/* SPDX-License-Identifier: MIT */
/* The yardstick: the same dialogue written in C with stdio, linked as C programs usually are. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    const double PI = 3.14159;
    double radius = 0.0;
    fputs("Practice: Velquorn (SOLUTION) \n", stdout);
    fputs("What is the radius of your circle in inches? ", stdout);
    fflush(stdout);
    if (scanf("%lf", &radius) != 1) {
        radius = 0.0;
    }
    printf("The area of your circle is %g square inches \n", PI * radius * radius);
    return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
