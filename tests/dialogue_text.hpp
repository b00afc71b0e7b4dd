// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// The program's fixed texts, as the tests expect them: every test takes them from here, and
// one test (Dialogue.WritesBannerPromptAndResultLineExactly) holds them as literals.
#pragma once

#include "child_process.hpp"

#include <cstring>
#include <string>
#include <string_view>

inline constexpr std::string_view BANNER = "Practice: Velquorn (SOLUTION) \n";
inline constexpr std::string_view PROMPT = "What is the radius of your circle in inches? ";

// The banner and the prompt: all the program writes before it reads.
inline std::string question()
{
    return std::string(BANNER).append(PROMPT);
}

// The line that gives `area`.
inline std::string resultLine(const std::string& area)
{
    return "The area of your circle is " + area + " square inches \n";
}

// What standard output holds when the input is piped in: nothing echoes the typed number.
inline std::string pipedOutput(const std::string& area)
{
    return question() + resultLine(area);
}

// `text` as a terminal shows it: each newline turned into a carriage return and a newline.
inline std::string onTerminal(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return shown;
}

// The banner and the prompt as `connection` shows them.
inline std::string questionOn(Connection connection)
{
    const bool terminal = connection == Connection::Terminal ||
                          connection == Connection::TerminalJob ||
                          connection == Connection::BackgroundJob;
    return terminal ? onTerminal(question()) : question();
}

// The one line of a failure on `stream` ("read" or "write"), with the system's reason for
// `error`, or none where it is 0.
inline std::string failure(const std::string& stream, int error)
{
    const std::string reason = error != 0 ? std::string(": ") + std::strerror(error) : "";
    return "circle-area: " + stream + " error" + reason + "\n";
}
