#pragma once

#include "headless/HeadlessOptions.h"
#include "headless/HeadlessView.h"
#include "headless/Output.h"
#include "session/Session.h"
#include "session/StartUp.h"

namespace headless {

// Exit statuses of the headless program.
enum ExitStatus : int {
    EXIT_FINISHED = 0,
    EXIT_FILE_FAILED = 1,
    EXIT_NO_SPACE = 2,
    EXIT_NO_INFORMATION = 3,
    EXIT_KIT_FAILED = 4,
    EXIT_ANOTHER_COPY = 5,
    EXIT_STOPPED_BY_SIGNAL = 6,
    EXIT_BAD_USAGE = 64,
};

// One headless run of the session: set-up, a start as soon as the start button would be
// enabled, and the exit sequence once the session has ended.
class HeadlessRun {
  public:
    HeadlessRun(const session::StartUp& startUp, const HeadlessOptions& options);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // Runs the event loop until the session has ended and exited; returns the exit status.
    int Exec();
    // SIGTERM, SIGINT or SIGHUP: the exit sequence at once, and its own exit status unless the
    // session had already ended.
    void EndBySignal();

  private:
    void Start();
    void Ended(session::SessionOutcome outcome);

    const HeadlessOptions options_;
    const session::StartOptions start_;
    Output output_;
    HeadlessView view_;
    session::Session session_;
    QObject context_;
    bool started_ = false;
    bool ending_ = false;
    int status_ = EXIT_FINISHED;
};

}  // namespace headless
