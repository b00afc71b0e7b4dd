// The whole dialogue, byte for byte, as a user meets it.

#include "child_process.hpp"
#include "dialogue_text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

// Holds for every run that writes successfully, whatever the input.
void expectCleanRun(const Finished& result)
{
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
}

TEST(Dialogue, WritesBannerPromptAndResultLineExactly)
{
    const Finished result = run("1\n");
    EXPECT_EQ(result.out, "Practice: Velquorn (SOLUTION) \n"
                          "What is the radius of your circle in inches? "
                          "The area of your circle is 3.14159 square inches \n");
    expectCleanRun(result);
}

struct Case {
    const char* label;
    std::string input;
    const char* area;
};

std::ostream& operator<<(std::ostream& out, const Case& item)
{
    return out << item.label;
}

class Radius : public testing::TestWithParam<Case> {};

TEST_P(Radius, GivesArea)
{
    const Case& item = GetParam();
    const Finished result = run(item.input);
    EXPECT_EQ(result.out, pipedOutput(item.area)) << "input: \"" << item.input << "\"";
    expectCleanRun(result);
}

// The area is PI * radius * radius with PI = 3.14159, left to right, written like printf's %g.
INSTANTIATE_TEST_SUITE_P(
    Area, Radius,
    testing::Values(Case{"one", "1\n", "3.14159"}, Case{"minusOne", "-1\n", "3.14159"},
                    Case{"zero", "0\n", "0"}, Case{"minusZero", "-0\n", "0"},
                    Case{"roundsToSixDigits", "2\n", "12.5664"},
                    // A full-precision pi would give 78.5398.
                    Case{"fiveDecimalPi", "5\n", "78.5397"},
                    // PI * (radius * radius) would give 785398 and 7.85397e-07.
                    Case{"leftToRightLarge", "500\n", "785397"},
                    Case{"leftToRightSmall", "0.0005\n", "7.85398e-07"},
                    // PI * (radius * radius) would underflow to 0.
                    Case{"subnormal", "1e-162\n", "4.94066e-324"},
                    Case{"underflowsToZero", "1e-400\n", "0"}),
    testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    Format, Radius,
    testing::Values(Case{"fixedAtExponentMinus4", "0.01\n", "0.000314159"},
                    Case{"scientificAtExponentMinus5", "0.005\n", "7.85397e-05"},
                    Case{"thousandth", "0.001\n", "3.14159e-06"},
                    Case{"fixedBelowAMillion", "564.18\n", "999965"},
                    Case{"thousand", "1000\n", "3.14159e+06"},
                    // 999999.6 rounds up to a million: zeros and point dropped, exponent 6.
                    Case{"roundsUpToAMillion", "564.19\n", "1e+06"},
                    Case{"threeDigitExponent", "7e153\n", "1.53938e+308"},
                    Case{"areaOverflows", "1e154\n", "inf"},
                    Case{"radiusOverflows", "1e400\n", "inf"},
                    Case{"negativeRadiusOverflows", "-1e400\n", "inf"},
                    Case{"manyDigitsOverflow", "1" + std::string(400, '0') + "\n", "inf"}),
    testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    Reading, Radius,
    testing::Values(Case{"leadingBlanksAndLines", " \t\n\n\v\f\r 2\n", "12.5664"},
                    Case{"plusSign", "+2\n", "12.5664"},
                    Case{"leadingZeros", "0000000000000000000002\n", "12.5664"},
                    Case{"pointFirst", ".5\n", "0.785397"}, Case{"pointLast", "5.\n", "78.5397"},
                    Case{"secondPointEnds", "1.5.5\n", "7.06858"},
                    Case{"exponent", "2e1\n", "1256.64"},
                    Case{"capitalExponentWithSign", "2E+1\n", "1256.64"},
                    Case{"negativeExponent", "2e-1\n", "0.125664"},
                    Case{"pointThenExponent", "2.e1\n", "1256.64"},
                    Case{"secondExponentEnds", "2e1e1\n", "1256.64"},
                    Case{"pointAfterExponentEnds", "2e1.5\n", "1256.64"},
                    Case{"unitAfterNumber", "1 inch\nand more\n", "3.14159"},
                    Case{"letterRightAfterNumber", "1in\n", "3.14159"},
                    Case{"noDigitGrouping", "1,000\n", "3.14159"},
                    Case{"noHexadecimal", "0x10\n", "0"}, Case{"noEndOfLine", "2", "12.5664"},
                    Case{"longFraction", "1." + std::string(5000, '0') + "1\n", "3.14159"}),
    testing::PrintToStringParamName());

// No number: the read fails, the radius is 0 and the dialogue ends as usual.
INSTANTIATE_TEST_SUITE_P(
    NoNumber, Radius,
    testing::Values(Case{"letter", "abc\n", "0"}, Case{"infinityWord", "inf\n", "0"},
                    Case{"nanWord", "nan\n", "0"}, Case{"loneMinus", "-\n", "0"},
                    Case{"lonePlus", "+\n", "0"}, Case{"lonePoint", ".\n", "0"},
                    Case{"signAndPoint", "-.\n", "0"}, Case{"twoSigns", "+-2\n", "0"},
                    Case{"exponentFirst", "e2\n", "0"}, Case{"pointThenExponentOnly", ".e2\n", "0"},
                    Case{"exponentWithoutDigits", "2e\n", "0"},
                    Case{"exponentSignWithoutDigits", "2e+\n", "0"},
                    Case{"capitalExponentMinusWithoutDigits", "2E-\n", "0"},
                    Case{"exponentTwoSigns", "1e+-5\n", "0"}, Case{"emptyInput", "", "0"},
                    Case{"onlyWhiteSpace", "  \n\n\t", "0"}),
    testing::PrintToStringParamName());

TEST(Dialogue, ClosedInputGivesAreaZero)
{
    const Finished result = run("", Connection::NoInput);
    EXPECT_EQ(result.out, pipedOutput("0"));
    expectCleanRun(result);
}

TEST(Dialogue, PromptIsFlushedBeforeTheProgramWaitsOnAPipe)
{
    Child child(Connection::Pipes);
    // Nothing has been written to the program yet: the prompt must already be out.
    EXPECT_EQ(child.readUntil(std::string(PROMPT)), std::string(BANNER).append(PROMPT));
    child.send("5\n");
    const Finished result = child.finish();
    EXPECT_EQ(result.out, pipedOutput("78.5397"));
    expectCleanRun(result);
}

TEST(Dialogue, UserTypesOnThePromptLineOfATerminal)
{
    Child child(Connection::Terminal);
    // The terminal turns each newline into a carriage return and a newline.
    const std::string shown = std::string("Practice: Velquorn (SOLUTION) \r\n").append(PROMPT);
    EXPECT_EQ(child.readUntil(shown), shown);
    child.send("5\n");
    const Finished result = child.finish();
    EXPECT_EQ(result.out, shown + "5\r\nThe area of your circle is 78.5397 square inches \r\n");
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.err, "");
}

struct WriteFailure {
    const char* label;
    Connection connection;
    int error;
};

std::ostream& operator<<(std::ostream& out, const WriteFailure& item)
{
    return out << item.label;
}

class Unwritable : public testing::TestWithParam<WriteFailure> {};

TEST_P(Unwritable, ReportsTheErrorAndFails)
{
    const WriteFailure& item = GetParam();
    const Finished result = run("1\n", item.connection);
    EXPECT_EQ(result.err,
              std::string("circle-area: write error: ") + std::strerror(item.error) + "\n");
    EXPECT_EQ(result.exitCode, EXIT_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(Output, Unwritable,
                         testing::Values(WriteFailure{"fullDisk", Connection::DevFull, ENOSPC},
                                         WriteFailure{"closed", Connection::Closed, EBADF}),
                         testing::PrintToStringParamName());

TEST(Dialogue, ReaderThatGoesAwayEndsTheProgramBySigpipe)
{
    Child child(Connection::Pipes);
    child.readUntil(std::string(PROMPT));
    child.stopReading();
    child.send("1\n");
    const Finished result = child.finish();
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
}

} // namespace
