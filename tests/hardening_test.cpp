// SPDX-License-Identifier: MIT
// The built program's hardening, read from its ELF headers and its code with binutils. A
// property the build deliberately goes without is skipped with the reason, never passed.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view ARCHITECTURE = CIRCLE_AREA_ARCHITECTURE;

// What a hardened program shows of itself on each architecture the checks know, in binutils'
// words.
struct Patterns {
    std::string_view architecture;
    std::string_view machine; // in readelf's "Machine:" line
    // Read in main to load the canary; "" where no name shows: on aarch64 main loads
    // __stack_chk_guard through the GOT, which the disassembly gives only as an address.
    std::string_view canaryRead;
    std::vector<std::string_view> landingPads;  // main's first instruction is one of these
    std::vector<std::string_view> noteFeatures; // the GNU property note names all of these
};

// The patterns of the configured architecture, or nullptr where the checks know none.
const Patterns* patterns()
{
    // paciasp is a landing pad of its own where BTI is on.
    static const std::array<Patterns, 2> KNOWN{
        Patterns{"x86_64", "X86-64", "%fs:0x28", {"endbr64"}, {"IBT", "SHSTK"}},
        Patterns{"aarch64", "AArch64", "", {"bti\tc", "paciasp"}, {"BTI", "PAC"}}};
    const auto* found = std::find_if(KNOWN.begin(), KNOWN.end(), [](const Patterns& known) {
        return known.architecture == ARCHITECTURE;
    });
    return found != KNOWN.end() ? found : nullptr;
}

// Why the build goes without each property, "" where it has it.
constexpr const char* WITHOUT_PIE = CIRCLE_AREA_WITHOUT_PIE;
constexpr const char* WITHOUT_RELRO = CIRCLE_AREA_WITHOUT_RELRO;
constexpr const char* WITHOUT_BIND_NOW = CIRCLE_AREA_WITHOUT_BIND_NOW;
constexpr const char* WITHOUT_NOEXECSTACK = CIRCLE_AREA_WITHOUT_NOEXECSTACK;
constexpr const char* WITHOUT_CANARY = CIRCLE_AREA_WITHOUT_CANARY;
constexpr const char* WITHOUT_LANDING_PADS = CIRCLE_AREA_WITHOUT_LANDING_PADS;
constexpr const char* WITHOUT_CONTROL_FLOW_NOTE = CIRCLE_AREA_WITHOUT_CONTROL_FLOW_NOTE;
constexpr const char* WITHOUT_STATIC = CIRCLE_AREA_WITHOUT_STATIC;

bool goesWithout(const char* reason)
{
    return !std::string_view(reason).empty();
}

// What `tool` writes on standard output about the program; fails the test if it cannot run or
// does not succeed, so that a missing tool never passes a check.
std::string inspect(const std::string& tool, const std::vector<std::string>& options)
{
    if (tool.empty() || tool.find("NOTFOUND") != std::string::npos) {
        ADD_FAILURE() << "a binutils tool was not found when the project was configured";
        return "";
    }
    std::vector<std::string> words{tool};
    words.insert(words.end(), options.begin(), options.end());
    words.emplace_back(CIRCLE_AREA_PROGRAM);
    std::vector<char*> argv(words.size() + 1, nullptr); // ends with the null pointer
    const auto pointer = [](const std::string& word) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): posix_spawn only reads them
        return const_cast<char*>(word.c_str());
    };
    std::transform(words.begin(), words.end(), argv.begin(), pointer);

    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return "";
    }
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    // The C locale, so that the tools write the words the checks look for.
    std::array<std::string, 1> variables{"LC_ALL=C"};
    std::array<char*, 2> environment{variables[0].data(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while (spawned == 0 && (got = read(ends[0], buffer.data(), buffer.size())) != 0) {
        if (got > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(ends[0]);
    int status = 0;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << tool << ": " << std::strerror(spawned);
        return "";
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool << " failed";
    EXPECT_FALSE(text.empty()) << tool << " wrote nothing";
    return text;
}

// The lines of `text` that contain `word`.
std::vector<std::string> linesWith(const std::string& text, std::string_view word)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(word) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

std::string readelf(const std::string& option)
{
    return inspect(CIRCLE_AREA_READELF, {"--wide", option});
}

// The instructions of `main`, one a line after the symbol's header line.
std::vector<std::string> mainCode()
{
    const std::string code =
        inspect(CIRCLE_AREA_OBJDUMP, {"--disassemble=main", "--no-show-raw-insn"});
    std::vector<std::string> instructions;
    std::istringstream lines(code.substr(std::min(code.find("<main>:"), code.size())));
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line) && !line.empty()) {
        instructions.push_back(line);
    }
    return instructions;
}

TEST(Hardening, BuiltForTheConfiguredArchitecture)
{
    const Patterns* known = patterns();
    if (known == nullptr) {
        GTEST_SKIP() << "no patterns known for the architecture " << ARCHITECTURE;
    }
    const std::vector<std::string> machine = linesWith(readelf("--file-header"), "Machine:");
    ASSERT_EQ(machine.size(), 1U);
    EXPECT_NE(machine[0].find(known->machine), std::string::npos) << machine[0];
}

TEST(Hardening, PositionIndependent)
{
    if (goesWithout(WITHOUT_PIE)) {
        GTEST_SKIP() << WITHOUT_PIE;
    }
    const std::vector<std::string> type = linesWith(readelf("--file-header"), "Type:");
    ASSERT_EQ(type.size(), 1U);
    EXPECT_NE(type[0].find("DYN"), std::string::npos) << type[0];
}

TEST(Hardening, RelocationsReadOnlyAfterStart)
{
    if (goesWithout(WITHOUT_RELRO)) {
        GTEST_SKIP() << WITHOUT_RELRO;
    }
    EXPECT_EQ(linesWith(readelf("--program-headers"), "GNU_RELRO").size(), 1U);
}

TEST(Hardening, BoundNow)
{
    if (goesWithout(WITHOUT_BIND_NOW)) {
        GTEST_SKIP() << WITHOUT_BIND_NOW;
    }
    // Either FLAGS with BIND_NOW or FLAGS_1 with NOW says so.
    const std::string dynamic = readelf("--dynamic");
    bool now = false;
    for (const std::string& flags : linesWith(dynamic, "(FLAGS")) {
        now = now || flags.find("NOW") != std::string::npos;
    }
    EXPECT_TRUE(now) << dynamic;
}

TEST(Hardening, StackNotExecutable)
{
    if (goesWithout(WITHOUT_NOEXECSTACK)) {
        GTEST_SKIP() << WITHOUT_NOEXECSTACK;
    }
    const std::vector<std::string> stack = linesWith(readelf("--program-headers"), "GNU_STACK");
    ASSERT_EQ(stack.size(), 1U);
    EXPECT_NE(stack[0].find(" RW "), std::string::npos) << stack[0];
    EXPECT_EQ(stack[0].find("RWE"), std::string::npos) << stack[0];
}

TEST(Hardening, SelfContained)
{
    if (goesWithout(WITHOUT_STATIC)) {
        GTEST_SKIP() << WITHOUT_STATIC;
    }
    const std::string headers = readelf("--program-headers");
    EXPECT_NE(headers.find("LOAD"), std::string::npos) << headers;
    EXPECT_TRUE(linesWith(headers, "INTERP").empty()) << headers;
    EXPECT_TRUE(linesWith(readelf("--dynamic"), "(NEEDED)").empty());
}

bool anyHas(const std::vector<std::string>& lines, std::string_view word)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(word) != std::string::npos;
    });
}

TEST(Hardening, MainChecksAStackCanary)
{
    if (goesWithout(WITHOUT_CANARY)) {
        GTEST_SKIP() << WITHOUT_CANARY;
    }
    const Patterns* known = patterns();
    if (known == nullptr) {
        GTEST_SKIP() << "no patterns known for the architecture " << ARCHITECTURE;
    }
    const std::vector<std::string> code = mainCode();
    ASSERT_FALSE(code.empty()) << "no code of main found";
    if (!known->canaryRead.empty()) {
        EXPECT_TRUE(anyHas(code, known->canaryRead))
            << "main never reads the canary at " << known->canaryRead;
    }
    EXPECT_TRUE(anyHas(code, "<__stack_chk_fail")) << "main never calls __stack_chk_fail";
}

TEST(Hardening, MainStartsWithALandingPad)
{
    if (goesWithout(WITHOUT_LANDING_PADS)) {
        GTEST_SKIP() << WITHOUT_LANDING_PADS;
    }
    const Patterns* known = patterns();
    if (known == nullptr) {
        GTEST_SKIP() << "no patterns known for the architecture " << ARCHITECTURE;
    }
    const std::vector<std::string> code = mainCode();
    ASSERT_FALSE(code.empty()) << "no code of main found";
    const bool pad = std::any_of(
        known->landingPads.begin(), known->landingPads.end(),
        [&](std::string_view pattern) { return code[0].find(pattern) != std::string::npos; });
    EXPECT_TRUE(pad) << code[0];
}

// The kernel enforces the landing pads only for a program whose GNU property note asks for it.
TEST(Hardening, PropertyNoteAsksForControlFlowProtection)
{
    if (goesWithout(WITHOUT_CONTROL_FLOW_NOTE)) {
        GTEST_SKIP() << WITHOUT_CONTROL_FLOW_NOTE;
    }
    const Patterns* known = patterns();
    if (known == nullptr) {
        GTEST_SKIP() << "no patterns known for the architecture " << ARCHITECTURE;
    }
    const std::vector<std::string> features = linesWith(readelf("--notes"), "feature:");
    for (const std::string_view feature : known->noteFeatures) {
        EXPECT_TRUE(anyHas(features, feature))
            << "no feature " << feature << " in the GNU property note";
    }
}

} // namespace
