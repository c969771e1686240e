#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <initializer_list>
#include <optional>

namespace publish {

// Exit statuses of every sub-command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadUsage = 64;

// Parses a sub-command's arguments (its name first) with `parser`, which holds the command's
// options; "--help" is added here. Answers the exit status when the command ends here: 0 after
// printing `usage` for --help, 64 after the error and the usage on standard error.
std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                                    const QString& usage);

// "tw-publish <command>: <message>" on standard error; answers `status`.
int Fail(const QString& command, const QString& message, int status = kExitFailed);
// The same for bad usage, followed by the usage.
int BadUsage(const QString& command, const QString& message, const QString& usage);

// The first of `required` that was not given a value, as "--name is needed" after BadUsage;
// nothing when all were.
std::optional<int> MissingOption(const QCommandLineParser& parser,
                                 std::initializer_list<const QCommandLineOption*> required,
                                 const QString& command, const QString& usage);

// A path as the messages show it.
QString PathText(const std::filesystem::path& path);

// A line on standard output, at once.
void Print(const QString& line);

}  // namespace publish
