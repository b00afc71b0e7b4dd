// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// What a shell and a person at a terminal see beyond one run on pipes: arguments and the
// program's name, signals, the terminal's settings and what is left on it, input that never
// ends, a user who takes their time, and the lines of runs that share one standard error.

#include "child_process.hpp"
#include "dialogue_text.hpp"
#include "program_under_test.hpp"
#include "timers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The answer to 5 as a terminal shows it.
std::string fiveGives()
{
    return onTerminal(resultLine("78.5397"));
}

// A directory of the test's own, removed with everything in it when the test ends.
class TemporaryDirectory {
  public:
    TemporaryDirectory()
    {
        std::string name = temporaryTemplate();
        if (mkdtemp(name.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
        }
        path_ = name;
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    TemporaryDirectory(TemporaryDirectory&&) = delete;
    TemporaryDirectory& operator=(TemporaryDirectory&&) = delete;
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const
    {
        return path_;
    }

  private:
    std::filesystem::path path_;
};

// How the program is started: its arguments, its argv[0], or a link to it under another name.
struct Invocation {
    const char* label; // names the test: letters and digits, unique in the table
    std::vector<std::string> arguments;
    std::optional<std::string> argv0; // argv[0], where it is not the path run
    const char* linkName;             // run through a symbolic link of this name, or nullptr
};

std::ostream& operator<<(std::ostream& out, const Invocation& item)
{
    return out << item.label;
}

class Started : public testing::TestWithParam<Invocation> {};

// The program reads no argument and names itself circle-area whatever it is called: the same
// answer, and the same diagnostic, byte for byte.
TEST_P(Started, ChangesNoByte)
{
    const Invocation& item = GetParam();
    const TemporaryDirectory directory;
    Extras extras;
    extras.arguments = item.arguments;
    extras.argv0 = item.argv0;
    if (item.linkName != nullptr) {
        extras.programPath = directory.path() / item.linkName;
        std::filesystem::create_symlink(programFile(), extras.programPath);
    }
    extras.errorRecords = true;

    Child answering(Connection::Pipes, extras);
    answering.send("5\n");
    const Finished answer = answering.finish();
    EXPECT_EQ(answer.out, pipedOutput("78.5397"));
    EXPECT_EQ(answer.err, "");
    EXPECT_EQ(answer.exitCode, EXIT_SUCCESS);

    Child failing(Connection::DevFull, extras);
    const Finished failed = failing.collect();
    EXPECT_EQ(failed.errWrites, std::vector<std::string>{failure("write", ENOSPC)});
    EXPECT_EQ(failed.exitCode, EXIT_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Started,
    testing::Values(
        Invocation{.label = "none", .arguments = {}, .argv0 = std::nullopt, .linkName = nullptr},
        Invocation{.label = "word", .arguments = {"x"}, .argv0 = std::nullopt, .linkName = nullptr},
        Invocation{
            .label = "help", .arguments = {"--help"}, .argv0 = std::nullopt, .linkName = nullptr},
        Invocation{.label = "version",
                   .arguments = {"--version"},
                   .argv0 = std::nullopt,
                   .linkName = nullptr},
        Invocation{.label = "dash", .arguments = {"-"}, .argv0 = std::nullopt, .linkName = nullptr},
        Invocation{.label = "empty", .arguments = {""}, .argv0 = std::nullopt, .linkName = nullptr},
        Invocation{.label = "several",
                   .arguments = {"1", "2", "-v"},
                   .argv0 = std::nullopt,
                   .linkName = nullptr},
        Invocation{
            .label = "linkNamedArea", .arguments = {}, .argv0 = std::nullopt, .linkName = "area"},
        Invocation{.label = "otherArgv0", .arguments = {}, .argv0 = "area", .linkName = nullptr},
        Invocation{.label = "emptyArgv0", .arguments = {}, .argv0 = "", .linkName = nullptr}),
    testing::PrintToStringParamName());

// A signal that ends the program while it waits for the answer, sent by kill or typed on the
// terminal (Ctrl-C, Ctrl-\).
struct Ending {
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    int signal;
    const char* typed; // the terminal's character for it, or nullptr to send it with kill
    const char* echo;  // what the terminal shows of it
};

std::ostream& operator<<(std::ostream& out, const Ending& item)
{
    return out << item.label;
}

class Interrupted : public testing::TestWithParam<Ending> {};

// qemu-user, a launcher, reports on standard error a signal that dumps core: the one line of
// that in `err`, or "".
std::string launcherNoteIn(const std::string& err)
{
    const std::string NOTE = "qemu: uncaught target signal ";
    const bool one = err.starts_with(NOTE) && err.find('\n') == err.size() - 1;
    return programCommand().size() > 1 && one ? err : "";
}

// Ends the program in `environment` as `item` says, and checks how it ended; returns why that
// cannot be seen here, or "".
std::string interrupt(const Ending& item, const Environment& environment)
{
    Extras extras;
    extras.environment = environment.variables;
    Child child(item.connection, extras);
    const std::string asked = questionOn(item.connection);
    EXPECT_EQ(child.readUntil(asked), asked);
    if (std::string why = child.waitUntilReading(); !why.empty()) {
        return why;
    }
    if (item.typed != nullptr) {
        child.send(item.typed);
    } else {
        child.signal(item.signal);
    }
    const Finished result = child.collect();
    EXPECT_EQ(result.signal, item.signal) << "exit status " << result.exitCode;
    EXPECT_EQ(result.out, asked + item.echo);
    EXPECT_EQ(result.err, launcherNoteIn(result.err));
    return "";
}

// The default action ends the program by the signal itself, which a shell's loop or make sees
// as an interruption, not as an exit status of its own; nothing more is written. So in every
// environment it may be started with.
TEST_P(Interrupted, EndsByTheSignalWritingNothingMore)
{
    const Ending& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const Environment& environment : startingEnvironments()) {
        SCOPED_TRACE("environment: " + std::string(environment.label));
        if (const std::string why = interrupt(item, environment); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(Ending{.label = "pipeSigint",
                                                .connection = Connection::Pipes,
                                                .signal = SIGINT,
                                                .typed = nullptr,
                                                .echo = ""},
                                         Ending{.label = "pipeSigquit",
                                                .connection = Connection::Pipes,
                                                .signal = SIGQUIT,
                                                .typed = nullptr,
                                                .echo = ""},
                                         Ending{.label = "pipeSigterm",
                                                .connection = Connection::Pipes,
                                                .signal = SIGTERM,
                                                .typed = nullptr,
                                                .echo = ""},
                                         Ending{.label = "terminalJobCtrlC",
                                                .connection = Connection::TerminalJob,
                                                .signal = SIGINT,
                                                .typed = "\x03",
                                                .echo = "^C"},
                                         Ending{.label = "terminalJobCtrlBackslash",
                                                .connection = Connection::TerminalJob,
                                                .signal = SIGQUIT,
                                                .typed = "\x1c",
                                                .echo = "^\\"},
                                         Ending{.label = "terminalJobSigterm",
                                                .connection = Connection::TerminalJob,
                                                .signal = SIGTERM,
                                                .typed = nullptr,
                                                .echo = ""}),
                         testing::PrintToStringParamName());

// SIGQUIT's default action dumps core, as for any program: where the core size limit allows
// one, the kernel writes it (here, where /proc/sys/kernel/core_pattern is "core", into the
// working directory), and the program ends by the signal all the same.
TEST(DefaultSignal, QuitDumpsCoreWhereCoresAreAllowed)
{
    if (programCommand().size() > 1) {
        GTEST_SKIP() << "under qemu-user, the emulator dumps its own core, not the kernel";
    }
    if (ADDRESS_SANITIZER) {
        GTEST_SKIP() << "AddressSanitizer's runtime turns core files off (disable_coredump)";
    }
    rlimit allowed{};
    if (getrlimit(RLIMIT_CORE, &allowed) != 0 || allowed.rlim_max < rlim_t{16} * 1024 * 1024) {
        GTEST_SKIP() << "this machine's hard core size limit allows no core";
    }
    std::ifstream patternFile("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(patternFile, pattern);
    const TemporaryDirectory directory;
    Extras extras;
    extras.workingDirectory = directory.path().string();
    extras.coreSize = allowed.rlim_max;
    Child child(Connection::Pipes, extras);
    EXPECT_EQ(child.readUntil(question()), question());
    if (const std::string why = child.waitUntilReading(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    child.signal(SIGQUIT);
    const Finished result = child.collect();
    EXPECT_EQ(std::tuple(result.signal, result.coreDumped, result.out, result.err),
              std::tuple(SIGQUIT, true, question(), std::string()));
    if (pattern == "core") {
        EXPECT_TRUE(std::filesystem::is_regular_file(directory.path() / "core"));
    }
}

// The terminal's settings, field by field, for a readable difference.
std::string describe(const termios& settings)
{
    std::ostringstream text;
    text << std::hex << "iflag " << settings.c_iflag << " oflag " << settings.c_oflag << " cflag "
         << settings.c_cflag << " lflag " << settings.c_lflag << " cc";
    for (const cc_t c : settings.c_cc) {
        text << ' ' << static_cast<unsigned>(c);
    }
    text << " speeds " << cfgetispeed(&settings) << ' ' << cfgetospeed(&settings);
    return text.str();
}

// What a user at a terminal does.
struct AtTerminal {
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    const char* typedAhead;    // before the question appears
    const char* typed;         // once the question is out
    bool endInput;             // Ctrl-D after that
    std::string shown;         // on standard output
    const char* terminalShows; // on the terminal, where standard output is redirected
};

std::ostream& operator<<(std::ostream& out, const AtTerminal& item)
{
    return out << item.label;
}

class Terminal : public testing::TestWithParam<AtTerminal> {};

// Types what the user types once the question is out, then Ctrl-D if they do.
void type(Child& child, const AtTerminal& item)
{
    if (*item.typed == '\0' && !item.endInput) {
        return;
    }
    child.readUntil(questionOn(item.connection));
    child.send(item.typed);
    if (item.endInput) {
        child.endInput();
    }
}

// The program leaves the terminal as it found it: its settings, what was typed ahead (which it
// answers without more typing), and nothing of the answer's line for the shell to read next.
TEST_P(Terminal, AnswersAndLeavesItAsItWas)
{
    const AtTerminal& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Extras extras;
    extras.pendingInput = item.typedAhead;
    Child child(item.connection, extras);
    const termios before = child.terminalSettings();
    type(child, item);
    const Finished result = child.collect(); // standard input stays open
    EXPECT_EQ(result.out, item.shown);
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(describe(child.terminalSettings()), describe(before));
    EXPECT_EQ(child.leftOnTerminal(), "");
    EXPECT_EQ(child.terminalShows(), item.terminalShows);
}

INSTANTIATE_TEST_SUITE_P(
    Input, Terminal,
    testing::Values(
        AtTerminal{.label = "typedAhead",
                   .connection = Connection::Terminal,
                   .typedAhead = "5\n",
                   .typed = "",
                   .endInput = false,
                   .shown = "5\r\n" + questionOn(Connection::Terminal) + fiveGives(),
                   .terminalShows = ""},
        AtTerminal{.label = "typedAheadAsJob",
                   .connection = Connection::TerminalJob,
                   .typedAhead = "5\n",
                   .typed = "",
                   .endInput = false,
                   .shown = "5\r\n" + questionOn(Connection::Terminal) + fiveGives(),
                   .terminalShows = ""},
        // End of input before a number: the area 0, and no newline of the program's own.
        AtTerminal{.label = "ctrlDAtThePrompt",
                   .connection = Connection::Terminal,
                   .typedAhead = "",
                   .typed = "",
                   .endInput = true,
                   .shown = questionOn(Connection::Terminal) + onTerminal(resultLine("0")),
                   .terminalShows = ""},
        // The rest of the line goes with the number, or the shell would run " inches".
        AtTerminal{.label = "restOfTheLine",
                   .connection = Connection::Terminal,
                   .typedAhead = "",
                   .typed = "5 inches\n",
                   .endInput = false,
                   .shown = questionOn(Connection::Terminal) + "5 inches\r\n" + fiveGives(),
                   .terminalShows = ""},
        AtTerminal{.label = "restOfTheLineAsJob",
                   .connection = Connection::TerminalJob,
                   .typedAhead = "",
                   .typed = "5 inches\n",
                   .endInput = false,
                   .shown = questionOn(Connection::Terminal) + "5 inches\r\n" + fiveGives(),
                   .terminalShows = ""},
        // Standard output redirected: the question goes there, and only the echo of
        // what is typed reaches the terminal.
        AtTerminal{.label = "outputRedirected",
                   .connection = Connection::TerminalInput,
                   .typedAhead = "",
                   .typed = "5\n",
                   .endInput = false,
                   .shown = pipedOutput("78.5397"),
                   .terminalShows = "5\r\n"}),
    testing::PrintToStringParamName());

// `circle-area < FILE &` at a terminal: a job in the background that only writes there.
struct Writer {
    const char* label; // names the test: letters and digits, unique in the table
    bool terminalStop; // `stty tostop`: a background job that writes is stopped by SIGTTOU
};

std::ostream& operator<<(std::ostream& out, const Writer& item)
{
    return out << item.label;
}

class BackgroundWriter : public testing::TestWithParam<Writer> {};

// The job writes its whole dialogue and ends, as any program does there; where the terminal
// stops background writers, SIGTTOU stops it until fg, and it goes on from where it was. It
// never sets the terminal's settings, which from the background would stop it too.
TEST_P(BackgroundWriter, RunsToItsEndAsAnyProgramDoes)
{
    const Writer& item = GetParam();
    if (const std::string why = unavailable(Connection::BackgroundJob); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TemporaryDirectory directory;
    Extras extras;
    extras.inputFile = (directory.path() / "radius").string();
    extras.terminalStop = item.terminalStop;
    writeFile(extras.inputFile, "5\n");
    Child child(Connection::BackgroundJob, extras);
    const termios before = child.terminalSettings();
    if (item.terminalStop) {
        EXPECT_EQ(child.jobStopSignal(), SIGTTOU);
        child.bringToForeground();
    }
    const Finished result = child.collect();
    EXPECT_EQ(result.out, onTerminal(pipedOutput("78.5397")));
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(describe(child.terminalSettings()), describe(before));
}

INSTANTIATE_TEST_SUITE_P(JobControl, BackgroundWriter,
                         testing::Values(Writer{.label = "noTostop", .terminalStop = false},
                                         Writer{.label = "tostop", .terminalStop = true}),
                         testing::PrintToStringParamName());

// Input after the number that the program must not wait for or read into memory.
struct Beyond {
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    std::string pending; // on standard input before the program starts
    Text typed;          // sent once the question is out
    std::string filler;  // then sent again and again for as long as the program reads
    rlim_t moreMemory;   // what the program may map beyond what it needs to ask, or 0
    const char* area;
};

std::ostream& operator<<(std::ostream& out, const Beyond& item)
{
    return out << item.label;
}

class ReadsNoMore : public testing::TestWithParam<Beyond> {};

// Once the number has ended the program answers: it neither waits for a newline nor reads the
// rest of the input, which may never end and may not fit in memory.
TEST_P(ReadsNoMore, AnswersOnceTheNumberHasEnded)
{
    const Beyond& item = GetParam();
    Extras extras;
    extras.pendingInput = item.pending;
    Child child(item.connection, extras);
    if (item.pending.empty()) {
        EXPECT_EQ(child.readUntil(question()), question());
    }
    // AddressSanitizer reserves terabytes of address space, and under a launcher (qemu) the
    // limit binds the emulator, whose needs are its own: there the input is not limited.
    if (item.moreMemory != 0 && !ADDRESS_SANITIZER && *underTest::LAUNCHER == '\0') {
        child.allowMoreMemory(item.moreMemory);
    }
    child.send(item.typed);
    const Finished result =
        item.filler.empty() ? child.collect() : child.collectFeeding(item.filler);
    EXPECT_EQ(result.out, pipedOutput(item.area));
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.err, "");
}

constexpr rlim_t MIB = rlim_t{1} << 20U;

INSTANTIATE_TEST_SUITE_P(
    Input, ReadsNoMore,
    testing::Values(
        // { printf 5; cat /dev/zero; } | circle-area
        Beyond{.label = "zerosForever",
               .connection = Connection::Pipes,
               .pending = "",
               .typed = "5",
               .filler = std::string(65536, '\0'),
               .moreMemory = 4 * MIB,
               .area = "78.5397"},
        Beyond{.label = "blanksForever",
               .connection = Connection::Pipes,
               .pending = "",
               .typed = "5 ",
               .filler = std::string(65536, ' '),
               .moreMemory = 4 * MIB,
               .area = "78.5397"},
        Beyond{.label = "lettersForever",
               .connection = Connection::Pipes,
               .pending = "",
               .typed = "5",
               .filler = std::string(65536, 'x'),
               .moreMemory = 4 * MIB,
               .area = "78.5397"},
        Beyond{.label = "linesForever",
               .connection = Connection::Pipes,
               .pending = "",
               .typed = "5\n",
               .filler = std::string(65536, '\n'),
               .moreMemory = 4 * MIB,
               .area = "78.5397"},
        // A blank ends the number, so the empty non-blocking input after it is never read.
        Beyond{.label = "blankThenNonBlockingEmpty",
               .connection = Connection::NonBlockingInput,
               .pending = "12 ",
               .typed = "",
               .filler = "",
               .moreMemory = 0,
               .area = "452.389"},
        // A number far longer than a line, within the memory it needs: too large for a double.
        Beyond{.label = "digitsWithinMemory",
               .connection = Connection::Pipes,
               .pending = "",
               .typed = Text("1", '0', std::size_t{40} << 20U, "\n"),
               .filler = "",
               .moreMemory = 160 * MIB,
               .area = "inf"}),
    testing::PrintToStringParamName());

// Standard input redirected from a file, as `circle-area < FILE` does.
struct FromFile {
    const char* label; // names the test: letters and digits, unique in the table
    const char* path;  // a file of the machine's, or nullptr for one holding `contents`
    Text contents;
    const char* area;
    off_t left; // where the program leaves the file's offset
};

std::ostream& operator<<(std::ostream& out, const FromFile& item)
{
    return out << item.label;
}

class Redirected : public testing::TestWithParam<FromFile> {};

// A file is read as a pipe is, and the program gives back what it read beyond the number: the
// offset is left just after it, so that in `{ circle-area; cat; } < FILE` cat reads the rest,
// however large the file.
TEST_P(Redirected, AnswersAndLeavesTheRestOfTheFile)
{
    const FromFile& item = GetParam();
    const TemporaryDirectory directory;
    Extras extras;
    extras.inputFile = item.path != nullptr ? item.path : (directory.path() / "radius").string();
    if (item.path == nullptr) {
        writeFile(extras.inputFile, item.contents);
    }
    Child child(Connection::FileInput, extras);
    const Finished result = child.collect();
    EXPECT_EQ(result.out, pipedOutput(item.area));
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(child.inputOffset(), item.left);
}

INSTANTIATE_TEST_SUITE_P(
    Input, Redirected,
    testing::Values(
        FromFile{.label = "numberThenUnit",
                 .path = nullptr,
                 .contents = "5 inches\nmore\n",
                 .area = "78.5397",
                 .left = 1},
        FromFile{.label = "blanksThenNumber",
                 .path = nullptr,
                 .contents = "  \n 12.5e1x\n",
                 .area = "49087.3",
                 .left = 10},
        FromFile{.label = "emptyFile", .path = nullptr, .contents = "", .area = "0", .left = 0},
        FromFile{.label = "devNull", .path = "/dev/null", .contents = "", .area = "0", .left = 0},
        FromFile{.label = "largeFile",
                 .path = nullptr,
                 .contents = Text("5 ", 'x', std::size_t{64} << 20U, ""),
                 .area = "78.5397",
                 .left = 1}),
    testing::PrintToStringParamName());

// The program as a user's shell starts it: found by its bare name on PATH, in a user's
// environment, its standard input shared with what runs after it in `{ circle-area; cat; }`.
// stdio reads a pipe in blocks: what the pipe held past the number went with it, and cat gets
// nothing; a file is given back from just after the number, and cat gets the rest.
struct FromShell {
    const char* label;     // names the test: letters and digits, unique in the table
    Connection connection; // Pipes, the input already in the pipe, or FileInput
    Text input;
    std::string shown; // all that the shell's command wrote
};

std::ostream& operator<<(std::ostream& out, const FromShell& item)
{
    return out << item.label;
}

class ShellStarted : public testing::TestWithParam<FromShell> {};

TEST_P(ShellStarted, FindsItByNameAndSharesItsInput)
{
    const FromShell& item = GetParam();
    if (programCommand().size() > 1) {
        GTEST_SKIP() << "a shell finds by name a program of this machine, not one that an "
                        "emulator runs";
    }
    const TemporaryDirectory directory;
    std::filesystem::create_symlink(programFile(), directory.path() / "circle-area");
    Extras extras;
    extras.programPath = "/bin/sh";
    extras.argv0 = "sh";
    extras.arguments = {"-c", "{ circle-area; cat; }"};
    extras.environment = startingEnvironments().at(1).variables;
    extras.environment.at(0) = "PATH=" + directory.path().string() + ":/usr/bin:/bin";
    if (item.connection == Connection::FileInput) {
        extras.inputFile = (directory.path() / "radius").string();
        writeFile(extras.inputFile, item.input);
    } else {
        item.input.eachPiece([&extras](const std::string& piece) { extras.pendingInput += piece; });
    }
    Child child(item.connection, extras);
    const Finished result =
        item.connection == Connection::FileInput ? child.collect() : child.finish();
    EXPECT_EQ(std::tuple(result.out, result.exitCode, result.signal, result.err),
              std::tuple(item.shown, EXIT_SUCCESS, 0, std::string()));
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellStarted,
                         testing::Values(FromShell{.label = "pipeGoesWithTheNumber",
                                                   .connection = Connection::Pipes,
                                                   .input = "5 rest\nline2\n",
                                                   .shown = pipedOutput("78.5397")},
                                         FromShell{.label = "fileRestLeftForTheNext",
                                                   .connection = Connection::FileInput,
                                                   .input = "5 rest\nline2\n",
                                                   .shown = pipedOutput("78.5397") +
                                                            " rest\nline2\n"}),
                         testing::PrintToStringParamName());

// What a parent gives the program of its signals, and sends it while it waits.
struct Inheritance {
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    std::vector<int> ignored;
    std::vector<int> blocked;
    std::vector<int> sent; // while it waits for the answer
};

std::ostream& operator<<(std::ostream& out, const Inheritance& item)
{
    return out << item.label;
}

class Inherited : public testing::TestWithParam<Inheritance> {};

// Starts the program in `environment` with the signals `item` gives it, sends it those `item`
// sends, and checks that it kept what it was given and answered; returns why that cannot be
// seen here, or "".
std::string giveAndSend(const Inheritance& item, const Environment& environment)
{
    Extras extras;
    extras.ignored = item.ignored;
    extras.blocked = item.blocked;
    extras.environment = environment.variables;
    Child child(item.connection, extras);
    const std::string asked = questionOn(item.connection);
    EXPECT_EQ(child.readUntil(asked), asked);
    if (std::string why = child.waitUntilReading(); !why.empty()) {
        return why;
    }
    const std::string given = child.signalsNotAsGiven(item.ignored, item.blocked);
    for (const int signal : item.sent) {
        child.signal(signal);
    }
    const unsigned long long held = signalBits(item.sent) & signalBits(item.blocked);
    const unsigned long long pending = child.pendingSignals(held);
    child.send("5\n");
    const Finished result = child.finish();
    EXPECT_EQ(std::pair(given, pending), std::pair(std::string(), held));
    const bool echoed = item.connection == Connection::Terminal;
    const std::string answer = echoed ? "5\r\n" + fiveGives() : resultLine("78.5397");
    EXPECT_EQ(std::tuple(result.out, result.exitCode, result.signal, result.err),
              std::tuple(asked + answer, EXIT_SUCCESS, 0, std::string()));
    return "";
}

// The program keeps every signal's disposition and the mask as its parent gave them, as other
// filters do: an ignored signal sent changes nothing, and a blocked one stays pending, so that
// the program neither dies of it nor unblocks it before it exits.
TEST_P(Inherited, KeepsTheSignalsItsParentGave)
{
    const Inheritance& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (programCommand().size() > 1) {
        GTEST_SKIP() << "under qemu-user, whose own handlers take every signal, one the program "
                        "ignores or blocks can still interrupt its read (EINTR), which on its "
                        "machine cannot happen; and /proc shows the emulator's signals";
    }
    for (const Environment& environment : startingEnvironments()) {
        SCOPED_TRACE("environment: " + std::string(environment.label));
        if (const std::string why = giveAndSend(item, environment); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Inherited,
    testing::Values(
        // `circle-area &` in a script
        Inheritance{.label = "scriptBackgroundJob",
                    .connection = Connection::Pipes,
                    .ignored = {SIGINT, SIGQUIT},
                    .blocked = {},
                    .sent = {SIGINT, SIGQUIT}},
        Inheritance{.label = "nohup",
                    .connection = Connection::Pipes,
                    .ignored = {SIGHUP},
                    .blocked = {},
                    .sent = {SIGHUP}},
        Inheritance{.label = "supervisorBlocksSigterm",
                    .connection = Connection::Pipes,
                    .ignored = {},
                    .blocked = {SIGTERM},
                    .sent = {SIGTERM}},
        Inheritance{.label = "ignoredAndBlocked",
                    .connection = Connection::Pipes,
                    .ignored = {SIGINT, SIGPIPE, SIGUSR2},
                    .blocked = {SIGTERM, SIGHUP, SIGUSR1, SIGALRM},
                    .sent = {SIGINT, SIGUSR2, SIGTERM, SIGHUP, SIGUSR1, SIGALRM}},
        // Nothing given: every signal keeps its default action, SIGHUP at a terminal too.
        Inheritance{.label = "terminalDefaults",
                    .connection = Connection::Terminal,
                    .ignored = {},
                    .blocked = {},
                    .sent = {}},
        Inheritance{.label = "onTerminal",
                    .connection = Connection::Terminal,
                    .ignored = {SIGINT, SIGQUIT},
                    .blocked = {SIGTERM},
                    .sent = {SIGINT, SIGQUIT, SIGTERM}}),
    testing::PrintToStringParamName());

// Where the program's standard streams are, for a run that must leave them as it found them.
struct SharedStreams {
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    std::string shown;
    std::array<int, 3> given{}; // flags added to standard input, output and error
};

std::ostream& operator<<(std::ostream& out, const SharedStreams& item)
{
    return out << item.label;
}

class Shared : public testing::TestWithParam<SharedStreams> {};

// The flags a row gives are there before the program starts, so that "as found" is checked with
// them set.
void expectGiven(const StreamFlags& flags, const std::array<int, 3>& given)
{
    for (std::size_t fd = 0; fd < given.size(); ++fd) {
        EXPECT_EQ(flags.before.at(fd) & given.at(fd), given.at(fd)) << "stream " << fd;
    }
}

// Standard input, output and error are open file descriptions the program shares with the shell
// and whatever runs next, as in `{ circle-area; cat; } < FILE`: it leaves their file status
// flags as it found them (a non-blocking input left so would make the next reader fail with
// EAGAIN, and one it was given must stay so).
TEST_P(Shared, LeavesTheStreamsFlagsAsFound)
{
    const SharedStreams& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TemporaryDirectory directory;
    Extras extras;
    extras.watchStreams = true;
    extras.givenFlags = item.given;
    extras.inputFile = (directory.path() / "radius").string();
    extras.outputFile = (directory.path() / "area").string();
    writeFile(extras.inputFile, "5\n");
    writeFile(extras.outputFile, "");
    // On a terminal the answer is typed once the question is out: the echo of what is typed
    // ahead may come before or after the banner.
    const bool typed = item.connection == Connection::Terminal;
    if (item.connection != Connection::FileInput && !typed) {
        extras.pendingInput = "5\n";
    }
    Child child(item.connection, extras);
    if (typed) {
        child.readUntil(questionOn(item.connection));
        child.send("5\n");
    }
    const Finished result = child.collect();
    EXPECT_EQ(result.out, item.shown);
    EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
    EXPECT_EQ(result.err, "");
    const StreamFlags flags = child.streamFlags();
    EXPECT_EQ(flags.after, flags.before);
    EXPECT_NE(flags.before[STDERR_FILENO], -1);
    expectGiven(flags, item.given);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Shared,
    testing::Values(
        SharedStreams{
            .label = "pipes", .connection = Connection::Pipes, .shown = pipedOutput("78.5397")},
        // Given non-blocking, the input stays so.
        SharedStreams{.label = "nonBlockingInput",
                      .connection = Connection::NonBlockingInput,
                      .shown = pipedOutput("78.5397")},
        SharedStreams{.label = "fileInput",
                      .connection = Connection::FileInput,
                      .shown = pipedOutput("78.5397")},
        SharedStreams{.label = "fileOutput", .connection = Connection::File, .shown = ""},
        SharedStreams{.label = "terminal",
                      .connection = Connection::Terminal,
                      .shown = questionOn(Connection::Terminal) + "5\r\n" + fiveGives()},
        // Each stream given non-blocking and appending, as a shell or a supervisor may give them.
        SharedStreams{
            .label = "everyStreamGivenFlags",
            .connection = Connection::Pipes,
            .shown = pipedOutput("78.5397"),
            .given = {O_NONBLOCK | O_APPEND, O_NONBLOCK | O_APPEND, O_NONBLOCK | O_APPEND}},
        SharedStreams{.label = "outputGivenFlagsToAFile",
                      .connection = Connection::File,
                      .shown = "",
                      .given = {0, O_NONBLOCK | O_APPEND, O_NONBLOCK}}),
    testing::PrintToStringParamName());

// A user may take as long as they like. While it waits, the program is blocked in a read of
// standard input with no timeout; it catches no signal (so no alarm can wake it), runs one
// thread, holds no descriptor beyond the three streams (no timerfd) and no POSIX timer. A
// program that gave up after a while would need one of these.
// What the waiting program `child` holds that could wake it: no signal caught, one thread, no
// descriptor beyond the three, no POSIX timer. Returns the reason the machine cannot show it, or
// "".
std::string expectNothingToWakeIt(Child& child)
{
    child.readUntil(question());
    if (std::string why = child.waitUntilReading(); !why.empty()) {
        return why;
    }
    const pid_t pid = child.running().pid;
    const unsigned long long caught = signalsOf(pid).caught;
    EXPECT_EQ(caught & ~sanitizerCatches(), 0ULL)
        << "signals caught (bit N-1 for signal N): " << std::hex << caught;
    EXPECT_EQ(statusField(pid, "Threads"), "1");
    std::vector<std::string> descriptors;
    const std::filesystem::directory_iterator open("/proc/" + std::to_string(pid) + "/fd");
    std::transform(begin(open), end(open), std::back_inserter(descriptors),
                   [](const auto& entry) { return entry.path().filename().string(); });
    std::ranges::sort(descriptors);
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}));
    std::ifstream timers("/proc/" + std::to_string(pid) + "/timers");
    std::string timer;
    EXPECT_FALSE(std::getline(timers, timer)) << "a POSIX timer: " << timer;
    // alarm() and setitimer() show nowhere in /proc: the program is made to say, while it waits
    // and can time nothing, so that it cannot tell it is watched.
    EXPECT_EQ(armedIntervalTimers(pid), "") << "interval timers armed while it waits";
    child.send("5\n");
    EXPECT_EQ(child.finish().out, pipedOutput("78.5397"));
    return "";
}

TEST(Waiting, ArmsNoTimer)
{
    if (programCommand().size() > 1) {
        GTEST_SKIP() << "under its launcher, /proc shows the emulator's signals, threads and "
                        "descriptors, not the program's";
    }
#if !defined(__x86_64__)
    GTEST_SKIP() << "the harness reads a waiting program's interval timers on x86-64 alone";
#endif
    // In each environment a user gives: a program that armed something only where it finds TERM,
    // say, shows it.
    for (const Environment& environment : startingEnvironments()) {
        SCOPED_TRACE("in the environment " + std::string(environment.label));
        Extras extras;
        extras.environment = environment.variables;
        Child child(Connection::Pipes, extras);
        if (const std::string why = expectNothingToWakeIt(child); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
}

// A run, for what it does beyond its dialogue.
struct Quiet {
    const char* label; // names the test: letters and digits, unique in the table
    Connection connection;
    std::string input; // then input ends
    std::string out;
    int exitCode;
    std::string err;
};

std::ostream& operator<<(std::ostream& out, const Quiet& item)
{
    return out << item.label;
}

class Calls : public testing::TestWithParam<Quiet> {};

// Collects the run of `item`: its dialogue as the row says, and `home` still empty.
void runQuietly(Child& child, const Quiet& item, const std::filesystem::path& home)
{
    const Finished result = child.finish();
    EXPECT_EQ(result.out, item.out);
    EXPECT_EQ(result.exitCode, item.exitCode);
    EXPECT_EQ(result.err, item.err);
    EXPECT_TRUE(std::filesystem::is_empty(home)) << "the program left files in " << home;
}

// The run of `item` with the empty directory `home` as its working directory, $HOME and $TMPDIR.
Extras quietExtras(const Quiet& item, const std::filesystem::path& home)
{
    Extras extras;
    extras.environment = {"HOME=" + home.string(), "TMPDIR=" + home.string()};
    extras.workingDirectory = home.string();
    extras.pendingInput = item.input;
    return extras;
}

// The program creates nothing: no history, no log, no temporary file, in its working
// directory, $HOME or $TMPDIR.
TEST_P(Calls, CreatesNoFile)
{
    const Quiet& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TemporaryDirectory home;
    Child child(item.connection, quietExtras(item, home.path()));
    runQuietly(child, item, home.path());
}

// The program opens no path, arms no timer, changes no signal's disposition or the mask and sets
// no descriptor's flags: each system call it makes is one its dialogue needs, or the dynamic
// loader's, as tracing it shows.
TEST_P(Calls, MakesOnlyTheCallsOfItsDialogue)
{
    const Quiet& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (programCommand().size() > 1 || ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the calls traced would be those of the emulator or of the sanitizer's "
                        "runtime, not the program's";
    }
    // In each environment a user gives (none, a user's, an odd one), a program that armed a timer
    // or opened a file only where it finds TERM, say, shows it.
    for (const Environment& environment : startingEnvironments()) {
        SCOPED_TRACE("in the environment " + std::string(environment.label));
        const TemporaryDirectory home;
        Extras extras = quietExtras(item, home.path());
        for (const std::string& variable : environment.variables) {
            if (!variable.starts_with("HOME=") && !variable.starts_with("TMPDIR=")) {
                extras.environment.push_back(variable);
            }
        }
        extras.traceCalls = true;
        Child child(item.connection, extras);
        runQuietly(child, item, home.path());
        const std::string calls = child.forbiddenCalls();
        if (calls.starts_with("cannot trace")) {
            GTEST_SKIP() << calls;
        }
        EXPECT_EQ(calls, "");
    }
}

// Runs of each kind: an answer, end of input, a write error and a read error.
const std::vector<Quiet>& quietRuns()
{
    static const std::vector<Quiet> RUNS{Quiet{.label = "answer",
                                               .connection = Connection::Pipes,
                                               .input = "5\n",
                                               .out = pipedOutput("78.5397"),
                                               .exitCode = EXIT_SUCCESS,
                                               .err = ""},
                                         Quiet{.label = "endOfInput",
                                               .connection = Connection::Pipes,
                                               .input = "",
                                               .out = pipedOutput("0"),
                                               .exitCode = EXIT_SUCCESS,
                                               .err = ""},
                                         Quiet{.label = "writeError",
                                               .connection = Connection::DevFull,
                                               .input = "5\n",
                                               .out = "",
                                               .exitCode = EXIT_FAILURE,
                                               .err = failure("write", ENOSPC)},
                                         Quiet{.label = "readError",
                                               .connection = Connection::DirectoryInput,
                                               .input = "",
                                               .out = question(),
                                               .exitCode = EXIT_FAILURE,
                                               .err = failure("read", EISDIR)}};
    return RUNS;
}

INSTANTIATE_TEST_SUITE_P(SystemCalls, Calls, testing::ValuesIn(quietRuns()),
                         testing::PrintToStringParamName());

// A run at a terminal, as a foreground job of a login shell, for the calls it makes there.
struct TracedJob {
    const char* label; // names the test: letters and digits, unique in the table
    const char* typed; // once the program waits for its input
    std::string shown; // all the terminal shows
    int exitCode;      // -1 where it ends by `signal`
    int signal;
};

std::ostream& operator<<(std::ostream& out, const TracedJob& item)
{
    return out << item.label;
}

class CallsAtTerminal : public testing::TestWithParam<TracedJob> {};

// What the terminal showed of `item`'s run, and how it ended.
void expectShownAndEnded(const Finished& result, const TracedJob& item)
{
    EXPECT_EQ(result.out, item.shown);
    EXPECT_EQ(result.exitCode, item.exitCode);
    EXPECT_EQ(result.signal, item.signal);
    EXPECT_EQ(result.err, "");
}

// Runs `item` at a terminal, traced, and checks what it showed, how it ended and that it made
// no call outside its dialogue's; returns why that cannot be seen here, or "".
std::string traceAtTerminal(const TracedJob& item)
{
    Extras extras;
    extras.traceCalls = true;
    Child child(Connection::TerminalJob, extras);
    const std::string asked = questionOn(Connection::TerminalJob);
    EXPECT_EQ(child.readUntil(asked), asked);
    if (std::string why = child.waitUntilReading(); !why.empty()) {
        return why;
    }
    child.send(item.typed);
    expectShownAndEnded(child.collect(), item);
    std::string calls = child.forbiddenCalls();
    if (calls.starts_with("cannot trace")) {
        return calls;
    }
    EXPECT_EQ(calls, "");
    return "";
}

// At a terminal too, answering or ended by Ctrl-C, the program makes only the calls of its
// dialogue: it sets no terminal mode, arms no timer, changes no signal's disposition.
TEST_P(CallsAtTerminal, MakesOnlyTheCallsOfItsDialogue)
{
    if (const std::string why = unavailable(Connection::TerminalJob); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (programCommand().size() > 1 || ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the calls traced would be those of the emulator or of the sanitizer's "
                        "runtime, not the program's";
    }
    if (const std::string why = traceAtTerminal(GetParam()); !why.empty()) {
        GTEST_SKIP() << why;
    }
}

INSTANTIATE_TEST_SUITE_P(SystemCalls, CallsAtTerminal,
                         testing::Values(TracedJob{.label = "answering",
                                                   .typed = "5\n",
                                                   .shown = onTerminal(question() + "5\n" +
                                                                       resultLine("78.5397")),
                                                   .exitCode = EXIT_SUCCESS,
                                                   .signal = 0},
                                         TracedJob{.label = "ctrlC",
                                                   .typed = "\x03",
                                                   .shown = onTerminal(question()) + "^C",
                                                   .exitCode = -1,
                                                   .signal = SIGINT}),
                         testing::PrintToStringParamName());

class AtItsLimits : public testing::TestWithParam<Quiet> {};

// The least address space and stack the manual page promises the program runs in: there, each
// of its paths still answers or says its one line, never dies by SIGSEGV. The limits bind the
// program only where it runs without a launcher (an emulator maps its own memory and stack for
// it) and without AddressSanitizer (which reserves terabytes of address space).
TEST_P(AtItsLimits, RunsEachPathInThePagesLimits)
{
    const Quiet& item = GetParam();
    if (const std::string why = unavailable(item.connection); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (programCommand().size() > 1 || ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the limits bind an emulator or a sanitizer's runtime, not the program";
    }
    constexpr rlim_t ADDRESS_SPACE = rlim_t{8} << 20U; // "ulimit -v 8192"
    constexpr rlim_t STACK = rlim_t{64} << 10U;        // "ulimit -s 64"
    Extras extras;
    extras.pendingInput = item.input;
    extras.addressSpace = ADDRESS_SPACE;
    extras.stackSize = STACK;
    Child child(item.connection, extras);
    const Finished result = child.finish();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, item.out);
    EXPECT_EQ(result.exitCode, item.exitCode);
    EXPECT_EQ(result.err, item.err);
}

INSTANTIATE_TEST_SUITE_P(Limits, AtItsLimits, testing::ValuesIn(quietRuns()),
                         testing::PrintToStringParamName());

// The same, the long way: an answer after more than a minute, longer than any timeout a
// program might set for a user, in each environment a program may be started with (a timer armed
// only where TERM is set is one a user's session meets). The runs wait side by side. Run by
// `ctest -L slow` in a tree configured with CIRCLE_AREA_SLOW_TESTS=ON, as CI does.
TEST(Waiting, AnswersAfterMoreThanAMinute)
{
    const std::vector<Environment> environments = startingEnvironments();
    std::vector<std::unique_ptr<Child>> children;
    for (const Environment& environment : environments) {
        Extras extras;
        extras.environment = environment.variables;
        children.push_back(std::make_unique<Child>(Connection::Pipes, extras));
        children.back()->readUntil(question());
    }
    std::this_thread::sleep_for(std::chrono::seconds(75));
    for (std::size_t each = 0; each < children.size(); ++each) {
        SCOPED_TRACE(std::string("environment: ") + environments.at(each).label);
        children.at(each)->send("5\n");
        const Finished result = children.at(each)->finish();
        EXPECT_EQ(result.out, pipedOutput("78.5397"));
        EXPECT_EQ(result.exitCode, EXIT_SUCCESS);
        EXPECT_EQ(result.err, "");
    }
}

// Runs that share one standard error, as the jobs of a script or of make do, each failing at
// about the same moment: every line comes out whole, none mixed with another.
TEST(Diagnostics, LinesOfRunsSharingStandardErrorNeverMix)
{
    constexpr std::size_t RUNS = 120;
    // Each run holds a few descriptors of the test's at once: the soft limit is raised as far as
    // the hard limit allows, and a hard limit below that is the machine's, named.
    constexpr rlim_t DESCRIPTORS = (RUNS * 4) + 64;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < DESCRIPTORS) {
        files.rlim_cur = std::min(files.rlim_max, DESCRIPTORS);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < DESCRIPTORS) {
        GTEST_SKIP() << "this machine's hard limit on open files (" << files.rlim_max
                     << ", ulimit -Hn) is below the " << DESCRIPTORS << " this test holds";
    }
    std::array<int, 2> shared{};
    if (pipe2(shared.data(), O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    const Fd reader(shared[0]);
    Fd writer(shared[1]);
    Extras extras;
    extras.ignoreSignals = true; // each reports its lost answer instead of dying by SIGPIPE
    extras.sharedError = writer.get();
    std::vector<std::unique_ptr<Child>> children;
    for (std::size_t each = 0; each < RUNS; ++each) {
        children.push_back(std::make_unique<Child>(Connection::Pipes, extras));
        children.back()->readUntil(question());
        children.back()->stopReading();
    }
    writer.reset();
    for (const auto& child : children) {
        child->send("1\n");
    }
    for (const auto& child : children) {
        EXPECT_EQ(child->collect().exitCode, EXIT_FAILURE);
    }
    children.clear();
    std::string all;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(reader.get(), buffer.data(), buffer.size())) > 0) {
        all.append(buffer.data(), static_cast<std::size_t>(got));
    }
    std::string expected;
    for (std::size_t each = 0; each < RUNS; ++each) {
        expected += failure("write", EPIPE);
    }
    EXPECT_EQ(all, expected);
}

} // namespace
