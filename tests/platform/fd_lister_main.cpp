// Writes the numbers of the descriptors open in this process, one a line, to the file named by
// its argument (the descriptor of that file and of the listing itself left out).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    DIR* listing = ::opendir("/proc/self/fd");
    if (out < 0 || listing == nullptr) {
        return 1;
    }
    std::string text;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::atoi(name.c_str()) == out ||
            std::atoi(name.c_str()) == ::dirfd(listing)) {
            continue;
        }
        text += name + "\n";
    }
    ::closedir(listing);
    const bool written =
        ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(out) == 0 && written ? 0 : 1;
}
