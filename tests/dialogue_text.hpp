// SPDX-License-Identifier: MIT
// The program's fixed texts, as the tests expect them.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view BANNER = "Practice: Velquorn (SOLUTION) \n";
inline constexpr std::string_view PROMPT = "What is the radius of your circle in inches? ";

// The banner and the prompt: all the program writes before it reads.
inline std::string question()
{
    return std::string(BANNER).append(PROMPT);
}

// What standard output holds when the input is piped in: nothing echoes the typed number.
inline std::string pipedOutput(const std::string& area)
{
    return question() + "The area of your circle is " + area + " square inches \n";
}
