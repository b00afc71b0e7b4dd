// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// The suite's entry point: GoogleTest's, with nothing in the environment able to shrink it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

// Counts the tests that ran to their end, and those of them that skipped; GoogleTest's own
// counts include those that never ran.
class RunCounter : public testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const testing::TestInfo& test) override
    {
        ++ran_;
        if (test.result()->Skipped()) {
            ++skipped_;
        }
    }
    [[nodiscard]] int ran() const
    {
        return ran_;
    }
    [[nodiscard]] int skipped() const
    {
        return skipped_;
    }

  private:
    int ran_ = 0;
    int skipped_ = 0;
};

// The exit status of a run whose every test skipped. CTest tells a skip by this status alone
// (SKIP_RETURN_CODE), never by a pattern over the output, which quotes the program's own.
constexpr int SKIPPED = 77;

// Whether the variable `entry` ("NAME=value") can change what a run tests: GoogleTest's own, read
// before main (GTEST_FILTER, GTEST_REPEAT, GTEST_TOTAL_SHARDS..., and TESTBRIDGE_TEST_ONLY, its
// other filter), and the dynamic loader's, which can put code of its own into this process
// (LD_PRELOAD, LD_AUDIT, LD_LIBRARY_PATH...).
bool changesTheRun(const std::string& entry)
{
    return entry.starts_with("GTEST_") || entry.starts_with("TESTBRIDGE_") ||
           entry.starts_with("LD_");
}

int main(int argc, char** argv)
{
    // Each of those variables can make a run test less, or nothing, and pass. Only the arguments
    // count, which ctest gives: the suite starts itself again without them.
    std::vector<std::string> settings;
    std::ifstream environment("/proc/self/environ");
    std::string entry;
    while (std::getline(environment, entry, '\0')) {
        if (changesTheRun(entry)) {
            settings.push_back(entry.substr(0, entry.find('=')));
        }
    }
    if (!settings.empty()) {
        for (const std::string& name : settings) {
            unsetenv(name.c_str());
        }
        execv("/proc/self/exe", argv);
        std::perror(
            "circle-area-tests: starting again without GTEST_, TESTBRIDGE_ and LD_ variables");
        return EXIT_FAILURE;
    }
    // Whatever a program under test leaves running when it ends becomes this process's child,
    // where the harness finds it (child_process.cpp), instead of init's.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) { // NOLINT(cppcoreguidelines-pro-type-vararg)
        std::perror("circle-area-tests: prctl(PR_SET_CHILD_SUBREAPER)");
        return EXIT_FAILURE;
    }
    testing::InitGoogleTest(&argc, argv);
    auto* const counter = new RunCounter; // NOLINT(cppcoreguidelines-owning-memory): gtest owns it
    testing::UnitTest::GetInstance()->listeners().Append(counter);
    const int status = RUN_ALL_TESTS();
    // A run that ran no test has checked nothing: a filter that names no test, or any other
    // way of running none, fails.
    if (status == 0 && !GTEST_FLAG_GET(list_tests) && counter->ran() == 0) {
        std::cerr << "circle-area-tests: no test ran: nothing was checked\n";
        return EXIT_FAILURE;
    }
    if (status == 0 && counter->ran() > 0 && counter->skipped() == counter->ran()) {
        return SKIPPED;
    }
    return status;
}
