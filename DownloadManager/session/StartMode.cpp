#include "StartMode.h"

namespace session {

StartOptions ParseStartMode(const QString& commandLine) {
    StartOptions options;
    const qsizetype semicolon = commandLine.indexOf(u';');
    if (semicolon < 0) {
        return options;
    }
    const QStringView word = QStringView(commandLine).left(semicolon);
    if (word.endsWith(QLatin1String("bin_start"))) {
        options.mode = StartMode::SelfUpdate;
        const QString address = commandLine.mid(semicolon + 1);
        // Cut, it would name another file; left empty, the fetch fails and the old program returns.
        if (address.size() <= kUpdateAddressLength) {
            options.updateAddress = address;
        }
    } else if (word.endsWith(QLatin1String("updateFailed"))) {
        options.mode = StartMode::UpdateFailed;
    }
    return options;
}

QString CommandLineOf(const QStringList& arguments) {
    return arguments.join(u' ');
}

}  // namespace session
