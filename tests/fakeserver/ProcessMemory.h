#pragma once

// Memory of this process, for the tests and benchmarks that bound it.

#include <QByteArray>
#include <QFile>

// Linux's figures: under Wine a Windows program would read the wrong process's.
#ifndef _WIN32
// A value in kB from /proc/self/status, such as VmRSS or VmHWM; -1 when it cannot be read.
inline qint64 statusKilobytes(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts VmHWM anew from the current resident memory; false when the system does not allow it.
inline bool resetPeakMemory()
{
    QFile clearRefs("/proc/self/clear_refs");
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}
#else
inline qint64 statusKilobytes(const QByteArray&)
{
    return -1;
}

inline bool resetPeakMemory()
{
    return false;
}
#endif
