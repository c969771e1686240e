// tw-download-headless: the download session of the built product without a window.
#include <QCoreApplication>
#include <cstdio>

#include "config/ProductConfig.h"
#include "headless/HeadlessOptions.h"
#include "headless/HeadlessRun.h"
#include "platform/SingleInstanceLock.h"
#include "platform/TextCodec.h"
#include "session/SignalEnd.h"
#include "session/StartUp.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const headless::ParsedOptions parsed = headless::ParseOptions(application.arguments());
    if (!parsed.options) {
        // Without options there is only a message to print: bad usage goes to stderr with its own
        // exit code, anything else to stdout and counts as finished.
        std::fputs(parsed.message.toLocal8Bit().constData(), parsed.badUsage ? stderr : stdout);
        return parsed.badUsage ? headless::EXIT_BAD_USAGE : headless::EXIT_FINISHED;
    }
    // Always the normal start: this program checks the version but never replaces itself.
    const session::StartUp startUp =
        session::BeginStartUp(ProductConfigurationResource(), application.applicationFilePath());
    // A named local of main, so the lock is held until the process is about to return, past
    // EndOfRun.
    const platform::SingleInstanceLock lock(wide_to_ansi(startUp.product.singleApplicationMutex));
    if (lock.outcome() == platform::SingleInstanceLock::Outcome::HeldElsewhere) {
        std::fputs("another copy of the downloader is running\n", stderr);
        return headless::EXIT_ANOTHER_COPY;
    }
    int status = 0;
    {
        headless::HeadlessRun run(startUp, *parsed.options);
        // Declared after the run it refers to, so it is destroyed first and cannot call into a run
        // that is gone. The block ends both before EndOfRun.
        const session::SignalEnd signalEnd([&run](int) { run.EndBySignal(); });
        status = run.Exec();
    }
    session::EndOfRun();
    return status;
}
