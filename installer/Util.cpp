/*
 * Stream flush helper and conversion of paths to native separators.
 */
#include "Util.h"

#include <QDir>

#include "KOVAInstall/Util.h"

std::ostream& write(std::ostream& stream)
{
    return stream.flush();
}

QString fixPathString(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
