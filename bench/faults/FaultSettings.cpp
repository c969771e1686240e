// The settings-store row of bench/faults.sh: a writer process replaces one value again and
// again and is killed with SIGKILL at a random moment, TRIALS times. After each kill the value
// must read as the last write the writer finished or the one it was making, the value written
// once at the start must still be there, and after the next write no temporary file is left.
//
//   fault_settings [TRIALS]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "ScratchFolder.h"
#include "TrialTally.h"
#include "platform/RegistryKey.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryType;

const QString kKey = QStringLiteral("Software\\Fault\\Settings");
constexpr uint32_t kKeptValue = 0x5EEDF00D;

std::optional<RegistryKey> Key() {
    std::optional<RegistryKey> key;
    RegistryKey::Create(kKey, key);
    return key;
}

std::optional<uint32_t> ReadDword(const RegistryKey& key, const char* name) {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    RegistryType type{};
    if (key.Query(name, &type, &value, &size) || type != RegistryType::Dword || size != 4) {
        return std::nullopt;
    }
    return value;
}

bool WriteDword(RegistryKey& key, const char* name, uint32_t value) {
    return !key.Set(name, RegistryType::Dword, &value, sizeof value);
}

// The writer: counts on from `first`, telling the pipe each value once it is stored.
[[noreturn]] void Writer(int pipe, uint32_t first) {
    auto key = Key();
    for (uint32_t value = first;; ++value) {
        if (!key || !WriteDword(*key, "Counter", value)) {
            ::_exit(3);
        }
        if (::write(pipe, &value, sizeof value) != sizeof value) {
            ::_exit(4);
        }
    }
}

// The last value the writer said it stored; `before` when it said none.
uint32_t LastAcknowledged(int pipe, uint32_t before) {
    uint32_t value = before;
    for (uint32_t got; ::read(pipe, &got, sizeof got) == sizeof got;) {
        value = got;
    }
    return value;
}

std::string Trial(std::mt19937& random, uint32_t& current) {
    int pipes[2];
    if (::pipe2(pipes, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(pipes[0]);
        Writer(pipes[1], current + 1);
    }
    ::close(pipes[1]);
    // Somewhere inside one of the first few writes (each a write, two syncs and a rename).
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    const uint32_t acknowledged = LastAcknowledged(pipes[0], current);
    ::close(pipes[0]);
    if (!WIFSIGNALED(status)) {
        return "the writer ended by itself";
    }

    auto key = Key();
    if (!key) {
        return "the key cannot be opened";
    }
    const auto counter = ReadDword(*key, "Counter");
    std::string why;
    if (!counter || (*counter != acknowledged && *counter != acknowledged + 1)) {
        why = "read " + (counter ? std::to_string(*counter) : std::string("nothing")) +
              " after the write of " + std::to_string(acknowledged);
    }
    if (ReadDword(*key, "Kept") != kKeptValue) {
        why += (why.empty() ? "" : "; ") + std::string("the other value was lost");
    }
    current = counter.value_or(acknowledged);
    // The next write clears what the killed writer left.
    if (!WriteDword(*key, "Counter", ++current)) {
        return why + "; the next write failed";
    }
    for (const auto& entry : fs::directory_iterator(key->folder())) {
        if (entry.path().filename() != RegistryKey::kValuesFileName) {
            why += (why.empty() ? "" : "; ") + ("left " + entry.path().filename().string());
        }
    }
    return why;
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 1000;
    fixtures::ScratchFolder home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    TrialTally tally("settings");
    auto key = Key();
    if (!key || !WriteDword(*key, "Kept", kKeptValue) || !WriteDword(*key, "Counter", 0)) {
        tally.Record("setting up the key", false, "cannot write");
        return tally.Finish();
    }
    std::mt19937 random(20240601);
    uint32_t current = 0;
    for (int i = 1; i <= trials; ++i) {
        const std::string why = Trial(random, current);
        // Only the bad trials and every hundredth are printed.
        if (!why.empty() || i % 100 == 0) {
            tally.Record(
                "kill #" + std::to_string(i) + " (counter at " + std::to_string(current) + ")",
                why.empty(), why);
        } else {
            tally.Count(true);
        }
    }
    return tally.Finish();
}
