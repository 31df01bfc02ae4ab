/*
 * Runs the Qt event loop with the intro dialog shown.
 */
#include <QApplication>

#include "IntroDialog.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    IntroDialog introDialog(nullptr);
    introDialog.show();
    return application.exec();
}
