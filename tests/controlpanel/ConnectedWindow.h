#pragma once

// A main window connected to the fake command server, and reading its console.

#include "FakeCommandServer.h"
#include "MainWindow.h"

#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

const QString SETTINGS_PARSED = "Settings parsed successfully. KOVA Tavrin's settings have been updated.";
const QString SETTINGS_PARTLY_PARSED = "KOVA Tavrin's other settings have been updated.";
const QString SETTINGS_NOT_PARSED = "Error parsing settings data: ";

inline QStringList consoleParagraphs(MainWindow& window)
{
    QStringList texts;
    const QTextDocument* document = window.findChild<QTextBrowser*>("outputBrowser")->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

inline QString lastConsoleParagraph(MainWindow& window)
{
    return consoleParagraphs(window).last();
}

// Whether the console's last line is one the settings reply handler ends with.
inline bool settingsReplyHandled(MainWindow& window)
{
    const QString last = lastConsoleParagraph(window);
    return last == SETTINGS_PARSED || last == SETTINGS_PARTLY_PARSED || last.startsWith(SETTINGS_NOT_PARSED);
}

// Starts the server and opens a window; returns it once the settings reply of its connection
// has been handled, or null.
inline std::unique_ptr<MainWindow> openConnectedWindow(FakeCommandServer& server)
{
    if (!server.listen())
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!window->isConnected() || !QTest::qWaitFor([&] { return settingsReplyHandled(*window); }))
        return nullptr;
    return window;
}

// Answers every command that has no scripted answer, as the mod does.
inline void answerEveryCommand(FakeCommandServer& server)
{
    QObject::connect(&server, &FakeCommandServer::commandReceived, &server, [&server](const QByteArray& command) {
        if (!server.hasAnswer(command))
            server.send(FakeCommandServer::frame("Received: " + command));
    });
}
