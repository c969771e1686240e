/*
 * Runs other programs without a shell and passes on what they print. The output goes through a
 * file: Run fills it, RunAndRelay prints it once the program has ended, and OutputRelay prints it
 * piece by piece while a program still writes.
 */
#include "Commands.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <cstdio>
#include <fstream>

namespace demo {

void Say(const std::string& text) {
    std::printf("demo: %s\n", text.c_str());
    std::fflush(stdout);
}

int Run(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    // argv points into `words`, so these strings must not change before the exec.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit ends the child without flushing the stdio buffers it inherited, whose text would
        // otherwise appear twice.
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAndRelay(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                const std::string& prefix) {
    const int status = Run(arguments, output);
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::printf("%s%s\n", prefix.c_str(), line.c_str());
    }
    std::fflush(stdout);
    return status;
}

std::string Sha256(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in)) {
        return {};
    }
    return hash.result().toHex().toStdString();
}

void OutputRelay::Pump(const std::string& prefix) {
    std::ifstream in(file_, std::ios::binary);
    // With "ab\ncd" in the file, "ab" is printed and the offset becomes 3; "cd" has no line end
    // yet, so the next call reads it again from 3.
    in.seekg(offset_);
    // A last line without its end yet waits for the next call.
    for (std::string line; in && std::getline(in, line) && !in.eof();) {
        std::printf("%s%s\n", prefix.c_str(), line.c_str());
        offset_ = in.tellg();
    }
    std::fflush(stdout);
}

}  // namespace demo
