// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// Compares the program with an independent model of its reading and formatting rules on
// thousands of generated inputs, so that faults nobody thought to pick by hand still show.

#include "child_process.hpp"
#include "dialogue_text.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The radius as formatted extraction of a double reads it from the start of `input`.
double modelRadius(const std::string& input)
{
    std::size_t at = 0;
    while (at < input.size() && isBlank(input[at])) {
        ++at;
    }
    std::string text;
    bool point = false;
    bool exponent = false;
    bool digit = false;
    for (; at < input.size(); ++at) {
        const char c = input[at];
        const bool sign = c == '+' || c == '-';
        if ((sign && text.empty()) || isDigit(c)) {
            digit = digit || isDigit(c);
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E') && !exponent && digit) {
            exponent = true;
            if (at + 1 < input.size() && (input[at + 1] == '+' || input[at + 1] == '-')) {
                text += c;
                ++at;
                text += input[at];
                continue;
            }
        } else {
            break;
        }
        text += c;
    }
    // The text holds only signs, digits, points and e, so strtod sees no words or hexadecimal;
    // anything it leaves unconverted (no digit, or an exponent without digits) is a failure.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): strtod reports a pointer
    if (end != text.c_str() + text.size()) {
        return 0.0;
    }
    if (std::isinf(value)) {
        return std::copysign(DBL_MAX, value);
    }
    return value;
}

std::string modelOutput(const std::string& input)
{
    const double PI = 3.14159; // NOLINT(modernize-use-std-numbers): the program's own pi
    const double radius = modelRadius(input);
    std::array<char, 64> area{};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): %g is the very format being modelled
    const int length = std::snprintf(area.data(), area.size(), "%g", PI * radius * radius);
    if (length < 0 || static_cast<std::size_t>(length) >= area.size()) {
        throw std::runtime_error("the model could not format the area");
    }
    return pipedOutput(area.data());
}

// mt19937's sequence is fixed by the standard, unlike the library's distributions, so the inputs
// are the same on every machine.
class Inputs {
  public:
    explicit Inputs(std::uint32_t seed) : engine_(seed) {}

    std::size_t below(std::size_t bound)
    {
        return engine_() % bound;
    }

    // Short strings over characters that matter to the reader, digits most often.
    std::string weighted()
    {
        static const std::string ALPHABET = "0123456789012345678901234567890123456789"
                                            "++--..eeEE  \t\n\r\v\f,xin";
        return pick(ALPHABET, below(13));
    }

    // Any bytes at all, NUL and high bytes included.
    std::string bytes()
    {
        std::string text(below(17), '\0');
        std::ranges::generate(text, [this] { return static_cast<char>(below(256)); });
        return text;
    }

    // Well-formed numbers across the whole range of magnitudes, with something after them.
    std::string number()
    {
        static const std::string SIGNS = "+- ";
        static const std::string TAILS = " \nx.e+-5";
        std::string text(1, SIGNS.at(below(SIGNS.size())));
        text += digits(below(20));
        if (below(2) == 0) {
            text += '.' + digits(below(20));
        }
        if (below(2) == 0) {
            text += below(2) == 0 ? 'e' : 'E';
            text += SIGNS.at(below(SIGNS.size()));
            text += digits(below(4));
        }
        return text + pick(TAILS, below(3));
    }

    // Digit runs longer than any buffer a reader might assume.
    std::string longRun()
    {
        std::string text = digits(300 + below(5000));
        if (below(2) == 0) {
            text.insert(below(text.size()), 1, '.');
        }
        if (below(2) == 0) {
            text += "e-" + digits(1 + below(3));
        }
        return text;
    }

    std::string blanks()
    {
        static const std::string BLANKS = " \t\n\r\v\f";
        return pick(BLANKS, below(200));
    }

  private:
    std::string pick(const std::string& from, std::size_t length)
    {
        std::string text(length, ' ');
        std::ranges::generate(text, [&] { return from.at(below(from.size())); });
        return text;
    }

    std::string digits(std::size_t length)
    {
        return pick("0123456789", length);
    }

    std::mt19937 engine_;
};

constexpr int SHARDS = 8;
constexpr int RUNS_PER_SHARD = 600;
constexpr int MAX_REPORTED = 10;

// Each shard is a test of its own, so that ctest spreads the runs over the machine's cores.
class Model : public testing::TestWithParam<int> {};

TEST_P(Model, ProgramMatchesModel)
{
    const int shard = GetParam();
    Inputs inputs(20261220U + static_cast<std::uint32_t>(shard));
    int reported = 0;
    for (int i = 0; i < RUNS_PER_SHARD && reported < MAX_REPORTED; ++i) {
        std::string input;
        switch (i % 20) {
        case 0:
            input = inputs.bytes();
            break;
        case 1:
            input = inputs.longRun();
            break;
        case 2:
            input = inputs.blanks();
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            input = inputs.number();
            break;
        default:
            input = inputs.weighted();
            break;
        }
        const Finished result = run(input);
        const std::string expected = modelOutput(input);
        const bool clean =
            result.exitCode == EXIT_SUCCESS && result.err.empty() && result.out == expected;
        if (!clean) {
            ++reported;
            ADD_FAILURE() << "input: " << testing::PrintToString(input)
                          << "\nexit: " << result.exitCode << ", signal: " << result.signal
                          << "\nstandard error: " << testing::PrintToString(result.err)
                          << "\nexpected: " << testing::PrintToString(expected)
                          << "\nactual:   " << testing::PrintToString(result.out);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, Model, testing::Range(0, SHARDS));

} // namespace
