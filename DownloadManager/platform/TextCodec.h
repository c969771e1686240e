#pragma once

#include <QString>

#include <filesystem>
#include <string>

// Narrow text (configuration, files, logs, URLs) meets wide text (the user interface) here.
// The system code page is the locale's encoding.

constexpr unsigned CP_ACP = 0;  // the system code page
constexpr unsigned CP_UTF8 = 65001;

// Converts NUL-terminated narrow text; null or text that converts to nothing gives "".
QString ansi_to_wide(const char* text, unsigned code_page = CP_ACP);

// Converts wide text to narrow text in the code page.
std::string wide_to_ansi(const QString& text, unsigned code_page = CP_ACP);

// The one way between a path and its text, for the widgets and the kit's wide-character entry
// points: file names on disk are in the system code page.
QString PathToText(const std::filesystem::path& path);
std::filesystem::path TextToPath(const QString& text);
