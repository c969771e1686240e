#pragma once

#include <QTranslator>

#include <memory>

namespace app {

// Qt's own texts (the message boxes' buttons, the folder chooser) in Chinese, as every other text
// of the program is, whatever the locale says: Qt's translation as installed with Qt
// (qt6-translations-l10n). Installed into the application for as long as the answer lives;
// without the translation that is logged and Qt's English stays.
std::unique_ptr<QTranslator> InstallQtTranslation();

}  // namespace app
