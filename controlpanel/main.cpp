/*
 * Runs the control panel's window in Qt's event loop. A std::exception escaping construction or
 * the loop is logged, and the process exits with 1.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QDebug>

#include <exception>

int main(int argc, char* argv[])
{
    try {
        QApplication application(argc, argv);
        MainWindow window;
        window.show();
        return application.exec();
    } catch (const std::exception& exception) {
        qDebug() << "Caught an uncaught exception:" << exception.what();
        return 1;
    }
}
