#pragma once

#include <QString>

// A path from a file dialog with the platform's own separators.
QString fixPathString(const QString& path);
