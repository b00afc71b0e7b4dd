// SPDX-FileCopyrightText: 2026 The circle-area authors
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
#include <fcntl.h>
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
    const char* label; // names the test: letters and digits, unique in the table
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
    testing::Values(Case{.label = "one", .input = "1\n", .area = "3.14159"},
                    Case{.label = "minusOne", .input = "-1\n", .area = "3.14159"},
                    Case{.label = "zero", .input = "0\n", .area = "0"},
                    Case{.label = "minusZero", .input = "-0\n", .area = "0"},
                    Case{.label = "roundsToSixDigits", .input = "2\n", .area = "12.5664"},
                    // A full-precision pi would give 78.5398.
                    Case{.label = "fiveDecimalPi", .input = "5\n", .area = "78.5397"},
                    // PI * (radius * radius) would give 785398 and 7.85397e-07.
                    Case{.label = "leftToRightLarge", .input = "500\n", .area = "785397"},
                    Case{.label = "leftToRightSmall", .input = "0.0005\n", .area = "7.85398e-07"},
                    // PI * (radius * radius) would underflow to 0.
                    Case{.label = "subnormal", .input = "1e-162\n", .area = "4.94066e-324"},
                    Case{.label = "underflowsToZero", .input = "1e-400\n", .area = "0"}),
    testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    Format, Radius,
    testing::Values(
        Case{.label = "fixedAtExponentMinus4", .input = "0.01\n", .area = "0.000314159"},
        Case{.label = "scientificAtExponentMinus5", .input = "0.005\n", .area = "7.85397e-05"},
        Case{.label = "thousandth", .input = "0.001\n", .area = "3.14159e-06"},
        Case{.label = "fixedBelowAMillion", .input = "564.18\n", .area = "999965"},
        Case{.label = "thousand", .input = "1000\n", .area = "3.14159e+06"},
        // 999999.6 rounds up to a million: zeros and point dropped, exponent 6.
        Case{.label = "roundsUpToAMillion", .input = "564.19\n", .area = "1e+06"},
        Case{.label = "threeDigitExponent", .input = "7e153\n", .area = "1.53938e+308"},
        Case{.label = "areaOverflows", .input = "1e154\n", .area = "inf"},
        Case{.label = "radiusOverflows", .input = "1e400\n", .area = "inf"},
        Case{.label = "negativeRadiusOverflows", .input = "-1e400\n", .area = "inf"},
        Case{.label = "manyDigitsOverflow",
             // Appended: GCC 12 warns, wrongly, of an overlap (-Wrestrict) in "1" + a string.
             .input = std::string("1").append(400, '0').append("\n"),
             .area = "inf"}),
    testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(
    Reading, Radius,
    testing::Values(
        Case{.label = "leadingBlanksAndLines", .input = " \t\n\n\v\f\r 2\n", .area = "12.5664"},
        Case{.label = "plusSign", .input = "+2\n", .area = "12.5664"},
        Case{.label = "leadingZeros", .input = "0000000000000000000002\n", .area = "12.5664"},
        Case{.label = "pointFirst", .input = ".5\n", .area = "0.785397"},
        Case{.label = "pointLast", .input = "5.\n", .area = "78.5397"},
        Case{.label = "secondPointEnds", .input = "1.5.5\n", .area = "7.06858"},
        Case{.label = "exponent", .input = "2e1\n", .area = "1256.64"},
        Case{.label = "capitalExponentWithSign", .input = "2E+1\n", .area = "1256.64"},
        Case{.label = "negativeExponent", .input = "2e-1\n", .area = "0.125664"},
        Case{.label = "pointThenExponent", .input = "2.e1\n", .area = "1256.64"},
        Case{.label = "secondExponentEnds", .input = "2e1e1\n", .area = "1256.64"},
        Case{.label = "pointAfterExponentEnds", .input = "2e1.5\n", .area = "1256.64"},
        Case{.label = "unitAfterNumber", .input = "1 inch\nand more\n", .area = "3.14159"},
        Case{.label = "letterRightAfterNumber", .input = "1in\n", .area = "3.14159"},
        Case{.label = "noDigitGrouping", .input = "1,000\n", .area = "3.14159"},
        Case{.label = "noHexadecimal", .input = "0x10\n", .area = "0"},
        Case{.label = "noEndOfLine", .input = "2", .area = "12.5664"},
        Case{.label = "longFraction",
             .input = "1." + std::string(5000, '0') + "1\n",
             .area = "3.14159"}),
    testing::PrintToStringParamName());

// No number: the read fails, the radius is 0 and the dialogue ends as usual.
INSTANTIATE_TEST_SUITE_P(
    NoNumber, Radius,
    testing::Values(
        Case{.label = "letter", .input = "abc\n", .area = "0"},
        Case{.label = "infinityWord", .input = "inf\n", .area = "0"},
        Case{.label = "nanWord", .input = "nan\n", .area = "0"},
        Case{.label = "loneMinus", .input = "-\n", .area = "0"},
        Case{.label = "lonePlus", .input = "+\n", .area = "0"},
        Case{.label = "lonePoint", .input = ".\n", .area = "0"},
        Case{.label = "signAndPoint", .input = "-.\n", .area = "0"},
        Case{.label = "twoSigns", .input = "+-2\n", .area = "0"},
        Case{.label = "exponentFirst", .input = "e2\n", .area = "0"},
        Case{.label = "pointThenExponentOnly", .input = ".e2\n", .area = "0"},
        Case{.label = "exponentWithoutDigits", .input = "2e\n", .area = "0"},
        Case{.label = "exponentSignWithoutDigits", .input = "2e+\n", .area = "0"},
        Case{.label = "capitalExponentMinusWithoutDigits", .input = "2E-\n", .area = "0"},
        Case{.label = "exponentTwoSigns", .input = "1e+-5\n", .area = "0"},
        // A UTF-8 byte order mark is not white space: a file that starts with one holds no
        // number the program can read.
        Case{.label = "byteOrderMark",
             .input = "\xef\xbb\xbf"
                      "5\n",
             .area = "0"},
        Case{.label = "noBreakSpace",
             .input = "\xc2\xa0"
                      "5\n",
             .area = "0"},
        Case{.label = "emptyInput", .input = "", .area = "0"},
        Case{.label = "onlyWhiteSpace", .input = "  \n\n\t", .area = "0"}),
    testing::PrintToStringParamName());

// What the user does while the program waits for the answer: nothing, or stop it, with a
// signal (kill -STOP, as from another terminal) or with the terminal's stop character (Ctrl-Z),
// and continue it with SIGCONT, as the shell's fg does; or resize the terminal's window
// (SIGWINCH); or, having started it in the background, where reading its terminal stops it
// (SIGTTIN), bring it to the foreground with fg.
enum class Pause : std::uint8_t { None, StopSignal, StopCharacter, Resize, Background };

struct Conversation {
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    Pause pause;
    std::string shown; // all that standard output shows, the echo of a terminal included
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
std::string pipeShows()
{
    return pipedOutput("78.5397");
}

std::string terminalShows()
{
    return onTerminal(question() + "5\n" + resultLine("78.5397"));
}

INSTANTIATE_TEST_SUITE_P(Input, Converses,
                         testing::Values(Conversation{.label = "pipe",
                                                      .connection = Connection::Pipes,
                                                      .pause = Pause::None,
                                                      .shown = pipeShows()},
                                         Conversation{.label = "terminal",
                                                      .connection = Connection::Terminal,
                                                      .pause = Pause::None,
                                                      .shown = terminalShows()},
                                         Conversation{.label = "terminalJob",
                                                      .connection = Connection::TerminalJob,
                                                      .pause = Pause::None,
                                                      .shown = terminalShows()},
                                         Conversation{.label = "pipeStopped",
                                                      .connection = Connection::Pipes,
                                                      .pause = Pause::StopSignal,
                                                      .shown = pipeShows()},
                                         Conversation{.label = "terminalJobStopped",
                                                      .connection = Connection::TerminalJob,
                                                      .pause = Pause::StopSignal,
                                                      .shown = terminalShows()},
                                         Conversation{.label = "terminalJobCtrlZ",
                                                      .connection = Connection::TerminalJob,
                                                      .pause = Pause::StopCharacter,
                                                      .shown = onTerminal(question() + "^Z5\n" +
                                                                          resultLine("78.5397"))},
                                         Conversation{.label = "terminalJobResized",
                                                      .connection = Connection::TerminalJob,
                                                      .pause = Pause::Resize,
                                                      .shown = terminalShows()},
                                         Conversation{.label = "backgroundJobBroughtForward",
                                                      .connection = Connection::BackgroundJob,
                                                      .pause = Pause::Background,
                                                      .shown = terminalShows()}),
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
    EXPECT_NE(std::ranges::find(mapped, programFile()), mapped.end())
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

// The C library's message for `error` in `locale` alone. LANGUAGE, which gettext reads before the
// locale (Ubuntu sets it to en_US:en), would otherwise answer in its own languages, and the
// messages would look missing where they are installed.
std::string messageWithoutLanguage(int error, locale_t locale)
{
    const char* const given = std::getenv("LANGUAGE");
    const std::string language = given != nullptr ? given : "";
    unsetenv("LANGUAGE");
    std::string message = strerror_l(error, locale);
    if (given != nullptr) {
        setenv("LANGUAGE", language.c_str(), 1);
    }
    return message;
}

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
    const std::string reason = messageWithoutLanguage(ENOSPC, locale);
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
    std::ranges::replace_if(name, notAlphanumeric, '_');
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
    const char* label; // names the test: letters and digits, unique in the table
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

INSTANTIATE_TEST_SUITE_P(Output, QuestionUnwritable,
                         testing::Values(PromptFailure{.label = "fullDisk",
                                                       .connection = Connection::DevFull,
                                                       .stream = "write",
                                                       .error = ENOSPC},
                                         PromptFailure{.label = "closed",
                                                       .connection = Connection::ClosedOutput,
                                                       .stream = "write",
                                                       .error = EBADF},
                                         // As under nohup, once the terminal window has closed.
                                         PromptFailure{.label = "terminalHungUp",
                                                       .connection = Connection::HungUpTerminal,
                                                       .stream = "write",
                                                       .error = EIO}),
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
    testing::Combine(testing::Combine(testing::Values("LANG", "LC_ALL", "LC_MESSAGES"),
                                      testing::Values(COMMA_LOCALE)),
                     testing::Values(PromptFailure{.label = "writeError",
                                                   .connection = Connection::DevFull,
                                                   .stream = "write",
                                                   .error = ENOSPC},
                                     PromptFailure{.label = "readError",
                                                   .connection = Connection::DirectoryInput,
                                                   .stream = "read",
                                                   .error = EISDIR})),
    failureInLocaleName);

// A file of the test's own, removed when the test ends.
class TemporaryFile {
  public:
    TemporaryFile() : path_(temporaryTemplate())
    {
        const Fd created(mkstemp(path_.data()));
        if (!created.isOpen()) {
            throw std::system_error(errno, std::generic_category(), "mkstemp " + path_);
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

// How the output is lost.
enum class Loss : std::uint8_t {
    ReaderGone,   // the reader of standard output goes away once the question is out
    FileTooLarge, // standard output is a file whose size limit lets `fits` bytes in
};

struct AnswerLoss {
    const char* label; // names the test: letters and digits, unique in the table
    Loss loss;
    std::size_t fits; // for FileTooLarge: the bytes the file may hold
    bool ignoreSignals;
    int signal; // that ends the program, or 0 where it reports `error`
    int error;
};

std::ostream& operator<<(std::ostream& out, const AnswerLoss& item)
{
    return out << item.label;
}

class AnswerUnwritable : public testing::TestWithParam<AnswerLoss> {};

// What cannot be written is lost, and what fits is kept: a signal ends the program as it ends
// other programs, or, where the signal is ignored, the failed write is reported. A question cut
// short ends the run before any read.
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
        extras.fileSizeLimit = item.fits;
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
        EXPECT_EQ(file.contents(), question().substr(0, item.fits));
    }
}

INSTANTIATE_TEST_SUITE_P(Output, AnswerUnwritable,
                         testing::Values(AnswerLoss{.label = "readerGone",
                                                    .loss = Loss::ReaderGone,
                                                    .fits = 0,
                                                    .ignoreSignals = false,
                                                    .signal = SIGPIPE,
                                                    .error = 0},
                                         AnswerLoss{.label = "readerGoneSigpipeIgnored",
                                                    .loss = Loss::ReaderGone,
                                                    .fits = 0,
                                                    .ignoreSignals = true,
                                                    .signal = 0,
                                                    .error = EPIPE},
                                         AnswerLoss{.label = "fileTooLarge",
                                                    .loss = Loss::FileTooLarge,
                                                    .fits = question().size(),
                                                    .ignoreSignals = false,
                                                    .signal = SIGXFSZ,
                                                    .error = 0},
                                         AnswerLoss{.label = "fileTooLargeSigxfszIgnored",
                                                    .loss = Loss::FileTooLarge,
                                                    .fits = question().size(),
                                                    .ignoreSignals = true,
                                                    .signal = 0,
                                                    .error = EFBIG},
                                         // The limit falls inside the prompt.
                                         AnswerLoss{.label = "questionCutShort",
                                                    .loss = Loss::FileTooLarge,
                                                    .fits = BANNER.size() + 7,
                                                    .ignoreSignals = false,
                                                    .signal = SIGXFSZ,
                                                    .error = 0},
                                         AnswerLoss{.label = "questionCutShortSigxfszIgnored",
                                                    .loss = Loss::FileTooLarge,
                                                    .fits = BANNER.size() + 7,
                                                    .ignoreSignals = true,
                                                    .signal = 0,
                                                    .error = EFBIG}),
                         testing::PrintToStringParamName());

// The user's TMPDIR, where set, is a directory the tests can make their files in; where it is
// not, this test alone fails, naming it, and the others use /tmp.
TEST(Environment, TemporaryDirectory)
{
    EXPECT_EQ(temporaryDirectoryProblem(), "");
    const TemporaryFile file;
    EXPECT_TRUE(std::filesystem::exists(file.path())) << file.path();
}

// One run whose standard output is a file that may hold `fits` bytes of the whole dialogue
// `whole`, with SIGXFSZ `ignored` or not: what fits is kept, and unless all of it fits the run
// ends by the signal or reports the error, never exits 0.
void expectLimitedRun(const std::string& whole, std::size_t fits, bool ignored)
{
    const TemporaryFile file;
    Extras extras = recordingErrors();
    extras.ignoreSignals = ignored;
    extras.outputFile = file.path();
    extras.fileSizeLimit = fits;
    Child child(Connection::File, extras);
    child.send("1\n");
    const Finished result = child.finish();
    EXPECT_EQ(file.contents(), whole.substr(0, fits));
    if (fits >= whole.size()) {
        EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
        EXPECT_EQ(result.signal, 0);
    } else if (ignored) {
        expectFailure(result, "write", EFBIG);
    } else {
        expectEndedBy(result, SIGXFSZ);
    }
}

// A write can be cut short anywhere: a size limit at every byte of the dialogue, inside and just
// after the banner, the prompt and the result line, leaves the program's last write short. It
// never takes that for success.
TEST(FileSizeLimit, AtEveryByteNeverPassesACutAnswer)
{
    const std::string whole = pipedOutput("3.14159");
    for (const bool ignored : {false, true}) {
        for (std::size_t fits = 1; fits <= whole.size(); ++fits) {
            SCOPED_TRACE("a file of at most " + std::to_string(fits) + " bytes, SIGXFSZ " +
                         (ignored ? "ignored" : "at its default"));
            expectLimitedRun(whole, fits, ignored);
        }
    }
}

// A non-blocking pipe with less room than the dialogue, read by nobody until the program has
// ended: a write that does not fit fails with EAGAIN, which the program reports rather than exit
// 0 with the answer cut short. A pipe takes a write of under a page whole or not at all, so what
// it keeps is the question where it fitted, else nothing.
TEST(NonBlockingOutput, WithLessRoomThanTheDialogueReportsTheError)
{
    const std::string whole = pipedOutput("3.14159");
    for (const std::size_t room : {std::size_t{10}, question().size(), whole.size() - 1}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        Extras extras = recordingErrors();
        extras.pendingInput = "1\n";
        extras.outputRoom = room;
        extras.givenFlags = {0, O_NONBLOCK, 0};
        Child child(Connection::Pipes, extras);
        child.waitUntilEnded();
        const Finished result = child.collect();
        // What the pipe held before the program, then what the program wrote.
        const std::size_t filled = std::min(result.out.find_first_not_of('x'), result.out.size());
        EXPECT_GT(filled, room) << "the pipe was not filled";
        EXPECT_EQ(result.out.substr(filled), room >= question().size() ? question() : "");
        expectFailure(result, "write", EAGAIN);
    }
}

// The kernel may wake the program's read before it sends SIGHUP: the program may then see the
// hang-up as a read error, and SIGHUP may end it before or after its line, or not at all before
// it exits. Its line, if any, is whole; nothing else is sound. That the program left SIGHUP's
// default action alone is seen directly while it waits (Signals/Inherited.*/terminalDefaults).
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
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    std::string pending; // on standard input before the program starts
    Text typed;          // sent once the question is out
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
    testing::Values(ReadFailure{.label = "directory",
                                .connection = Connection::DirectoryInput,
                                .pending = "",
                                .typed = "",
                                .then = Then::EndInput,
                                .error = EISDIR,
                                .memoryLimited = false},
                    // Closed is not empty: reading a closed descriptor fails with EBADF, a read
                    // error, not end of input.
                    ReadFailure{.label = "closed",
                                .connection = Connection::ClosedInput,
                                .pending = "",
                                .typed = "",
                                .then = Then::EndInput,
                                .error = EBADF,
                                .memoryLimited = false},
                    // The input exists but has not arrived: no answer yet is not no answer.
                    ReadFailure{.label = "nonBlockingEmpty",
                                .connection = Connection::NonBlockingInput,
                                .pending = "",
                                .typed = "",
                                .then = Then::KeepOpen,
                                .error = EAGAIN,
                                .memoryLimited = false},
                    // The number may have been cut short by the failed read.
                    ReadFailure{.label = "numberThenNonBlockingEmpty",
                                .connection = Connection::NonBlockingInput,
                                .pending = "12",
                                .typed = "",
                                .then = Then::KeepOpen,
                                .error = EAGAIN,
                                .memoryLimited = false},
                    // Converting the number replaces the read's reason with its own range error.
                    ReadFailure{.label = "outOfRangeNumberThenNonBlockingEmpty",
                                .connection = Connection::NonBlockingInput,
                                .pending = "1e400",
                                .typed = "",
                                .then = Then::KeepOpen,
                                .error = 0,
                                .memoryLimited = false},
                    // A radius too small for a double, then a failed read: the range error
                    // of the conversion replaces the read's reason, though the value is not 0.
                    ReadFailure{.label = "underflowingNumberThenNonBlockingEmpty",
                                .connection = Connection::NonBlockingInput,
                                .pending = "1e-310",
                                .typed = "",
                                .then = Then::KeepOpen,
                                .error = 0,
                                .memoryLimited = false},
                    ReadFailure{.label = "terminalHangsUp",
                                .connection = Connection::Terminal,
                                .pending = "",
                                .typed = "",
                                .then = Then::HangUp,
                                .error = EIO,
                                .memoryLimited = false},
                    ReadFailure{.label = "numberLargerThanMemory",
                                .connection = Connection::Pipes,
                                .pending = "",
                                .typed = Text("", '7', std::size_t{32} << 20U, ""),
                                .then = Then::EndInput,
                                .error = ENOMEM,
                                .memoryLimited = true}),
    testing::PrintToStringParamName());

} // namespace
