// Fetches one address into one file with http_fetch, for the benchmarks.
//   http_fetch_driver <url> <target>
// Prints the result code; exits 0 on success.
#include <cstdio>

#include "net/HttpFetch.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <url> <target>\n", argv[0]);
        return 2;
    }
    const uint32_t result = http_fetch(argv[1], argv[2]);
    std::printf("%u\n", result);
    return result == 0 ? 0 : 1;
}
