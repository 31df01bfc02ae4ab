/*
 * Writes nothing more and flushes the stream, returning it.
 */
#include "KOVAInstall/Util.h"

std::ostream& write(std::ostream& stream)
{
    return stream.flush();
}
