// SPDX-License-Identifier: MIT
// The whole dialogue, byte for byte, as a user meets it.

#include "child_process.hpp"
#include "dialogue_text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Holds for every run that writes successfully, whatever the input.
void expectCleanRun(const Finished& result)
{
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "");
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

// What the user does while the program waits for the answer: nothing, or stop it, with a
// signal (kill -STOP, as from another terminal) or with the terminal's stop character (Ctrl-Z),
// and continue it with SIGCONT, as the shell's fg does; or resize the terminal's window
// (SIGWINCH); or, having started it in the background, where reading its terminal stops it
// (SIGTTIN), bring it to the foreground with fg.
enum class Pause : std::uint8_t { None, StopSignal, StopCharacter, Resize, Background };

struct Conversation {
    const char* label;
    Connection connection;
    Pause pause;
    const char* shown; // all that standard output shows, the echo of a terminal included
};

std::ostream& operator<<(std::ostream& out, const Conversation& item)
{
    return out << item.label;
}

class Converses : public testing::TestWithParam<Conversation> {};

// Does `pause` to the program waiting for its answer, and waits until it is waiting again;
// returns why that cannot be done here, or "".
std::string pauseWhileWaiting(Child& child, Pause pause)
{
    if (pause == Pause::None) {
        return "";
    }
    if (pause == Pause::Background) {
        EXPECT_EQ(child.jobStopSignal(), SIGTTIN);
        child.bringToForeground();
        return "";
    }
    if (std::string why = child.waitUntilReading(); !why.empty()) {
        return why;
    }
    if (pause == Pause::Resize) {
        child.resizeTerminal();
        return "";
    }
    if (pause == Pause::StopSignal) {
        child.signal(SIGSTOP);
    } else {
        child.send("\x1a");
    }
    child.waitUntilStopped();
    child.signal(SIGCONT);
    return "";
}

// As a user meets it: the question is out before anything is typed, and the answer comes after
// one line, while standard input is still open, as it is on a terminal until Ctrl-D. Stopped and
// continued while it waits, the program goes on waiting and answers as ever.
TEST_P(Converses, AsksFirstThenAnswersOneLineWithoutWaitingForEndOfInput)
{
    const Conversation& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string asked = questionOn(item.connection);
    Child child(item.connection);
    EXPECT_EQ(child.readUntil(asked), asked);
    if (const std::string why = pauseWhileWaiting(child, item.pause); !why.empty()) {
        GTEST_SKIP() << why;
    }
    child.send("5\n");
    const Finished result = child.collect(); // standard input stays open
    EXPECT_EQ(result.out, item.shown);
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.err, "");
}

// A pipe echoes nothing; the terminal echoes the typed line, and the stop character as ^Z, and
// ends each line with \r\n.
constexpr const char* PIPE_SHOWS = "Practice: Velquorn (SOLUTION) \n"
                                   "What is the radius of your circle in inches? "
                                   "The area of your circle is 78.5397 square inches \n";
constexpr const char* TERMINAL_SHOWS = "Practice: Velquorn (SOLUTION) \r\n"
                                       "What is the radius of your circle in inches? 5\r\n"
                                       "The area of your circle is 78.5397 square inches \r\n";

INSTANTIATE_TEST_SUITE_P(
    Input, Converses,
    testing::Values(
        Conversation{"pipe", Connection::Pipes, Pause::None, PIPE_SHOWS},
        Conversation{"terminal", Connection::Terminal, Pause::None, TERMINAL_SHOWS},
        Conversation{"terminalJob", Connection::TerminalJob, Pause::None, TERMINAL_SHOWS},
        Conversation{"pipeStopped", Connection::Pipes, Pause::StopSignal, PIPE_SHOWS},
        Conversation{"terminalJobStopped", Connection::TerminalJob, Pause::StopSignal,
                     TERMINAL_SHOWS},
        Conversation{"terminalJobCtrlZ", Connection::TerminalJob, Pause::StopCharacter,
                     "Practice: Velquorn (SOLUTION) \r\n"
                     "What is the radius of your circle in inches? ^Z5\r\n"
                     "The area of your circle is 78.5397 square inches \r\n"},
        Conversation{"terminalJobResized", Connection::TerminalJob, Pause::Resize, TERMINAL_SHOWS},
        Conversation{"backgroundJobBroughtForward", Connection::BackgroundJob, Pause::Background,
                     TERMINAL_SHOWS}),
    testing::PrintToStringParamName());

class Harness : public testing::TestWithParam<Connection> {};

// The child the tests talk to is the program they were built for, run by its launcher if it
// has one: not another build, and not whatever a launcher chooses to run.
TEST_P(Harness, RunsTheProgramNamed)
{
    if (const std::string why = unavailable(GetParam()); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Child child(GetParam());
    child.readUntil(questionOn(GetParam()));
    const Running running = child.running();
    const std::vector<std::string> command = programCommand();
    EXPECT_EQ(running.executable, std::filesystem::canonical(command.front()))
        << "the child runs " << running.executable << ", not " << command.front();
    EXPECT_EQ(running.arguments, command);
    // A launcher that ran a program of its own in place of the one named would not map it.
    const std::vector<std::filesystem::path>& mapped = running.mappedFiles;
    EXPECT_NE(std::find(mapped.begin(), mapped.end(), programFile()), mapped.end())
        << programFile() << " is not mapped in the child";
}

std::string connectionName(const testing::TestParamInfo<Connection>& connection)
{
    return connection.param == Connection::Pipes ? "pipes" : "terminalJob";
}

INSTANTIATE_TEST_SUITE_P(Program, Harness,
                         testing::Values(Connection::Pipes, Connection::TerminalJob),
                         connectionName);

// A locale whose decimal point is a comma and whose digits are grouped with a full stop: a
// program that followed it would read "2.5" as 25 and write "1.963,49", and give its reasons
// for failures in German.
constexpr const char* COMMA_LOCALE = "de_DE.UTF-8";
// A locale no machine has, as after logging in from a machine that has it.
constexpr const char* MISSING_LOCALE = "xx_YY.UTF-8";

// What the machine lacks for a test under `name`, or "" when it has all of it.
std::string localeMissing(const std::string& name)
{
    if (name == MISSING_LOCALE) {
        return "";
    }
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale == nullptr) {
        return "no locale " + name +
               " installed (Debian: apt-get install locales; localedef -i de_DE -f UTF-8 "
               "de_DE.UTF-8)";
    }
    const std::string point = nl_langinfo_l(RADIXCHAR, locale);
    const std::string reason = strerror_l(ENOSPC, locale);
    freelocale(locale);
    if (point != ",") {
        return name + " has the decimal point " + point;
    }
    if (reason == std::strerror(ENOSPC)) {
        return "the C library's messages in " + name +
               " are not installed (Debian: apt-get install locales)";
    }
    return "";
}

// A variable of the environment, and the locale it names.
using Setting = std::tuple<const char*, const char*>;

std::string settingName(const testing::TestParamInfo<Setting>& setting)
{
    std::string name = std::string(std::get<0>(setting.param)) + "_" + std::get<1>(setting.param);
    const auto notAlphanumeric = [](char c) { return std::isalnum(c) == 0; };
    std::replace_if(name.begin(), name.end(), notAlphanumeric, '_');
    return name;
}

Extras withSetting(const Setting& setting)
{
    Extras extras;
    extras.environment = {std::string(std::get<0>(setting)) + "=" + std::get<1>(setting)};
    return extras;
}

class UserLocale : public testing::TestWithParam<Setting> {};

// The program reads and writes numbers the same way whatever locale its user has chosen, and
// whether or not the machine has it.
TEST_P(UserLocale, ChangesNoByte)
{
    if (const std::string why = localeMissing(std::get<1>(GetParam())); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Child child(Connection::Pipes, withSetting(GetParam()));
    child.send("2.5\n");
    const Finished result = child.finish();
    EXPECT_EQ(result.out, pipedOutput("19.6349"));
    expectCleanRun(result);
}

INSTANTIATE_TEST_SUITE_P(Environment, UserLocale,
                         testing::Combine(testing::Values("LANG", "LC_ALL", "LC_NUMERIC",
                                                          "LC_MESSAGES"),
                                          testing::Values(COMMA_LOCALE, MISSING_LOCALE)),
                         settingName);

// Standard error one socket record a write: a failure's line must come whole, in one write(2),
// so that it cannot mix with the lines of other runs or be cut short by a signal.
Extras recordingErrors()
{
    Extras extras;
    extras.errorRecords = true;
    return extras;
}

void expectFailure(const Finished& result, const std::string& stream, int error)
{
    EXPECT_EQ(result.errWrites, std::vector<std::string>{failure(stream, error)});
    EXPECT_EQ(result.exitCode, EXIT_FAILURE);
    EXPECT_EQ(result.signal, 0);
}

struct PromptFailure {
    const char* label;
    Connection connection;
    const char* stream;
    int error;
};

std::ostream& operator<<(std::ostream& out, const PromptFailure& item)
{
    return out << item.label;
}

class QuestionUnwritable : public testing::TestWithParam<PromptFailure> {};

// Nobody saw the question, so the program must not wait for an answer: standard input stays
// open and empty, and a program that read it anyway would run past the harness's deadline.
TEST_P(QuestionUnwritable, EndsAtOnceWithTheError)
{
    const PromptFailure& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The hang-up of a terminal would end by SIGHUP whatever runs there before it could write.
    Extras extras = recordingErrors();
    extras.ignoreSignals = true;
    Child child(item.connection, extras);
    const Finished result = child.collect();
    EXPECT_EQ(result.out, "");
    expectFailure(result, item.stream, item.error);
}

INSTANTIATE_TEST_SUITE_P(
    Output, QuestionUnwritable,
    testing::Values(PromptFailure{"fullDisk", Connection::DevFull, "write", ENOSPC},
                    PromptFailure{"closed", Connection::ClosedOutput, "write", EBADF},
                    // As under nohup, once the terminal window has closed.
                    PromptFailure{"terminalHungUp", Connection::HungUpTerminal, "write", EIO}),
    testing::PrintToStringParamName());

class FailureInUserLocale : public testing::TestWithParam<std::tuple<Setting, PromptFailure>> {};

// The reason is the system's English one whatever the user's locale: the same line as in the
// C locale, for scripts and for a search on the web.
TEST_P(FailureInUserLocale, GivesTheReasonInEnglish)
{
    const auto& [setting, item] = GetParam();
    if (const std::string why = localeMissing(std::get<1>(setting)); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Extras extras = withSetting(setting);
    extras.errorRecords = true;
    Child child(item.connection, extras);
    expectFailure(child.collect(), item.stream, item.error);
}

std::string
failureInLocaleName(const testing::TestParamInfo<std::tuple<Setting, PromptFailure>>& info)
{
    const testing::TestParamInfo<Setting> setting(std::get<0>(info.param), info.index);
    return settingName(setting) + "_" + std::get<1>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(
    Environment, FailureInUserLocale,
    testing::Combine(
        testing::Combine(testing::Values("LANG", "LC_ALL", "LC_MESSAGES"),
                         testing::Values(COMMA_LOCALE)),
        testing::Values(PromptFailure{"writeError", Connection::DevFull, "write", ENOSPC},
                        PromptFailure{"readError", Connection::DirectoryInput, "read", EISDIR})),
    failureInLocaleName);

// A file of the test's own, removed when the test ends.
class TemporaryFile {
  public:
    TemporaryFile() : path_(std::filesystem::temp_directory_path() / "circle-area-XXXXXX")
    {
        const Fd created(mkstemp(path_.data()));
        if (!created.isOpen()) {
            throw std::system_error(errno, std::generic_category(), "mkstemp");
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile()
    {
        unlink(path_.c_str());
    }

    [[nodiscard]] const std::string& path() const
    {
        return path_;
    }
    [[nodiscard]] std::string contents() const
    {
        std::ifstream file(path_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

  private:
    std::string path_;
};

// SIGPIPE, SIGXFSZ and SIGHUP keep their default actions, as in other command-line programs: each
// ends the program, silently, where the test does not ignore it.
void expectEndedBy(const Finished& result, int signal)
{
    EXPECT_EQ(result.signal, signal) << "exit status " << result.exitCode;
    EXPECT_EQ(result.err, "");
}

// How the result line is lost once the question is out.
enum class Loss : std::uint8_t {
    ReaderGone,   // the reader of standard output goes away
    FileTooLarge, // standard output is a file the result line would take past its size limit
};

struct AnswerLoss {
    const char* label;
    Loss loss;
    bool ignoreSignals;
    int signal; // that ends the program, or 0 where it reports `error`
    int error;
};

std::ostream& operator<<(std::ostream& out, const AnswerLoss& item)
{
    return out << item.label;
}

class AnswerUnwritable : public testing::TestWithParam<AnswerLoss> {};

// Only the result line is lost: a signal ends the program as it ends other programs, or, where
// the signal is ignored, the failed write is reported.
TEST_P(AnswerUnwritable, EndsByTheSignalOrReportsTheError)
{
    const AnswerLoss& item = GetParam();
    const TemporaryFile file;
    Extras extras = recordingErrors();
    extras.ignoreSignals = item.ignoreSignals;
    Connection connection = Connection::Pipes;
    if (item.loss == Loss::FileTooLarge) {
        connection = Connection::File;
        extras.outputFile = file.path();
        extras.fileSizeLimit = question().size();
    }
    Child child(connection, extras);
    if (item.loss == Loss::ReaderGone) {
        EXPECT_EQ(child.readUntil(question()), question());
        child.stopReading();
    }
    child.send("1\n");
    const Finished result = child.finish();
    if (item.signal != 0) {
        expectEndedBy(result, item.signal);
    } else {
        expectFailure(result, "write", item.error);
    }
    if (item.loss == Loss::FileTooLarge) {
        EXPECT_EQ(file.contents(), question());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Output, AnswerUnwritable,
    testing::Values(AnswerLoss{"readerGone", Loss::ReaderGone, false, SIGPIPE, 0},
                    AnswerLoss{"readerGoneSigpipeIgnored", Loss::ReaderGone, true, 0, EPIPE},
                    AnswerLoss{"fileTooLarge", Loss::FileTooLarge, false, SIGXFSZ, 0},
                    AnswerLoss{"fileTooLargeSigxfszIgnored", Loss::FileTooLarge, true, 0, EFBIG}),
    testing::PrintToStringParamName());

// The kernel may wake the program's read before it sends SIGHUP: the program may then see the
// hang-up as a read error, and SIGHUP may end it before or after its line, or not at all before
// it exits. Its line, if any, is whole; nothing else is sound.
TEST(DefaultSignal, TerminalHangUpEndsTheProgramBySighup)
{
    if (const std::string why = unavailable(Connection::Terminal); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Child child(Connection::Terminal, recordingErrors());
    child.readUntil(questionOn(Connection::Terminal));
    if (const std::string why = child.waitUntilReading(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    child.stopReading();
    const Finished result = child.collect();
    const std::vector<std::string> line{failure("read", EIO)};
    if (result.signal == SIGHUP) {
        EXPECT_TRUE(result.errWrites.empty() || result.errWrites == line) << result.err;
    } else {
        EXPECT_EQ(result.exitCode, EXIT_FAILURE) << "signal " << result.signal;
        EXPECT_EQ(result.errWrites, line);
    }
}

// What becomes of standard input once the question is out.
enum class Then : std::uint8_t {
    EndInput, // end of input, as after a whole answer
    KeepOpen, // nothing more arrives, and input does not end either
    HangUp,   // the terminal hangs up while the program waits on it
};

struct ReadFailure {
    const char* label;
    Connection connection;
    std::string pending; // on standard input before the program starts
    std::string typed;   // sent once the question is out
    Then then;
    int error; // 0 where the reason cannot be known
    bool memoryLimited;
};

std::ostream& operator<<(std::ostream& out, const ReadFailure& item)
{
    return out << item.label;
}

class Unreadable : public testing::TestWithParam<ReadFailure> {};

// No radius was read, so there is no area to write: only the question, then the error.
TEST_P(Unreadable, ReportsTheErrorInsteadOfAnArea)
{
    const ReadFailure& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (item.memoryLimited && ADDRESS_SANITIZER) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and aborts where "
                        "an allocation fails";
    }
    Extras extras = recordingErrors();
    extras.ignoreSignals = true;
    extras.pendingInput = item.pending;
    Child child(item.connection, extras);
    const std::string asked = questionOn(item.connection);
    EXPECT_EQ(child.readUntil(asked), asked);
    if (item.memoryLimited) {
        // A few MiB more than it needs to ask, and a number several times larger than that.
        child.allowMoreMemory(std::size_t{4} << 20U);
    }
    child.send(item.typed);
    Finished result;
    switch (item.then) {
    case Then::EndInput:
        result = child.finish();
        break;
    case Then::KeepOpen:
        result = child.collect();
        break;
    case Then::HangUp:
        if (const std::string why = child.waitUntilReading(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        child.stopReading();
        result = child.collect();
        break;
    }
    EXPECT_EQ(result.out, asked);
    expectFailure(result, "read", item.error);
}

INSTANTIATE_TEST_SUITE_P(
    Input, Unreadable,
    testing::Values(
        ReadFailure{"directory", Connection::DirectoryInput, "", "", Then::EndInput, EISDIR, false},
        // Closed is not empty: reading a closed descriptor fails with EBADF, a read error, not
        // end of input.
        ReadFailure{"closed", Connection::ClosedInput, "", "", Then::EndInput, EBADF, false},
        // The input exists but has not arrived: no answer yet is not no answer.
        ReadFailure{"nonBlockingEmpty", Connection::NonBlockingInput, "", "", Then::KeepOpen,
                    EAGAIN, false},
        // The number may have been cut short by the failed read.
        ReadFailure{"numberThenNonBlockingEmpty", Connection::NonBlockingInput, "12", "",
                    Then::KeepOpen, EAGAIN, false},
        // Converting the number replaces the read's reason with its own range error.
        ReadFailure{"outOfRangeNumberThenNonBlockingEmpty", Connection::NonBlockingInput, "1e400",
                    "", Then::KeepOpen, 0, false},
        ReadFailure{"terminalHangsUp", Connection::Terminal, "", "", Then::HangUp, EIO, false},
        ReadFailure{"numberLargerThanMemory", Connection::Pipes, "",
                    std::string(std::size_t{32} << 20U, '7'), Then::EndInput, ENOMEM, true}),
    testing::PrintToStringParamName());

} // namespace
