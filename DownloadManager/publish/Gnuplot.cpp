/*
 * Runs gnuplot as a child process that takes the script on its standard input and hands back what
 * it writes on standard output. A failed start, a timeout or a failing exit leaves a message in
 * the error field. That field decides success, since output may be filled even when the script
 * failed halfway.
 */
#include "Gnuplot.h"

#include <QProcess>

namespace publish {

GnuplotOutput RunGnuplot(const QByteArray& script, int timeoutMs) {
    GnuplotOutput result;
    QProcess gnuplot;
    // Only the script decides what gnuplot reads: no start-up file of the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GNUPLOT_LIB"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    gnuplot.setProcessEnvironment(environment);
    gnuplot.start(QStringLiteral("gnuplot"), {QStringLiteral("-")});
    if (!gnuplot.waitForStarted(timeoutMs)) {
        result.error = QStringLiteral("gnuplot did not start (%1); it is Debian's gnuplot-nox")
                           .arg(gnuplot.errorString());
        return result;
    }
    gnuplot.write(script);
    // Given "-", gnuplot reads commands until its input ends, so without this it would wait for
    // more until the timeout.
    gnuplot.closeWriteChannel();
    if (!gnuplot.waitForFinished(timeoutMs)) {
        gnuplot.kill();
        gnuplot.waitForFinished(1000);
        result.error = QStringLiteral("gnuplot did not finish within %1 s").arg(timeoutMs / 1000);
        return result;
    }
    result.output = gnuplot.readAllStandardOutput();
    if (gnuplot.exitStatus() != QProcess::NormalExit || gnuplot.exitCode() != 0) {
        result.error = QStringLiteral("gnuplot failed: ") +
                       QString::fromLocal8Bit(gnuplot.readAllStandardError()).trimmed();
    }
    return result;
}

}  // namespace publish
