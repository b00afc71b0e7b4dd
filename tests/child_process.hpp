// Runs the built program as a user would: a child process whose standard streams the test holds.
#pragma once

#include <string>
#include <sys/types.h>

// Where the child's standard input and output are connected.
enum class Connection {
    Pipes,    // standard input and output on two pipes
    Terminal, // standard input and output on one pseudo-terminal, which echoes what is typed
    DevFull,  // standard input on a pipe, standard output on /dev/full
    Closed,   // standard input on a pipe, standard output closed
    NoInput,  // standard input closed, standard output on a pipe
};

// How the child ended and what it wrote.
struct Finished {
    std::string out;
    std::string err;
    int exitCode = -1; // -1 when it was killed by a signal
    int signal = 0;    // 0 when it exited
};

// One running child. Standard error is always a pipe of its own.
class Child {
  public:
    explicit Child(Connection connection);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&&) = delete;
    Child& operator=(Child&&) = delete;
    ~Child();

    // Reads standard output until what it has read ends with `ending`; throws on end of output
    // or after a few seconds, so a program that never shows `ending` fails instead of hanging.
    std::string readUntil(const std::string& ending);
    // Types or pipes `text` to the child's standard input.
    void send(const std::string& text);
    // Closes the test's end of the child's standard output, as a reader that goes away does.
    void stopReading();
    // Ends standard input (Ctrl-D on the terminal), reads all that is left and waits for the exit.
    Finished finish();

  private:
    pid_t pid_ = -1;
    int in_ = -1;  // the test's end of standard input (the terminal's master side for Terminal)
    int out_ = -1; // the test's end of standard output (the same master for Terminal)
    int err_ = -1;
    bool terminal_ = false;
    std::string out_text_;
};

// Runs the program once with `input` on its standard input, which then ends.
Finished run(const std::string& input, Connection connection = Connection::Pipes);
