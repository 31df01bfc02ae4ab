#pragma once

#include <optional>
#include <string>

#include <QString>

class QWidget;

// Runs a directory guess of the install library. A guess that fails shows the
// library's message in a warning box and gives nothing.
std::optional<QString> guessPath(std::string (&guess)(), QWidget* parent, const QString& failureTitle);

// Whether the user takes a path: true when the check passes, otherwise the answer
// to a Yes/No critical box. A check that fails with an exception counts as not passed.
bool acceptPath(bool (&check)(const std::string&), const QString& path, QWidget* parent,
                const QString& title, const QString& text);
