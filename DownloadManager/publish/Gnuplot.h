#pragma once

#include <QByteArray>
#include <QString>

namespace publish {

struct GnuplotOutput {
    QByteArray output;  // what the script wrote on standard output
    QString error;      // empty when gnuplot ran the script to its end
};

// Runs gnuplot (from PATH) on `script`, with no terminal but the script's own; gives up after
// `timeoutMs`.
GnuplotOutput RunGnuplot(const QByteArray& script, int timeoutMs = 30000);

}  // namespace publish
