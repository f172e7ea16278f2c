#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What a fingerprint check shows while it runs, in place of the system dialog fprintd does not
// have. The plug-in makes one per check once a reader with an enrolled finger is found, passes it
// the reader's progress, and destroys it when the check ends, which closes it. Without a prompt
// installed (the default) checks run with nothing on screen.
class LocalAuthPrompt {
public:
    virtual ~LocalAuthPrompt() = default;
    // One short line about the scan under way, e.g. "Not recognised – try again".
    virtual void showStatus(const QString& text) = 0;
};

struct LocalAuthPromptRequest {
    QString reason;                 // the caller's localised reason
    QString guidance;               // what to do with the reader
    QObject* view = nullptr;        // the program's view, when the plug-in knows it
    std::function<void()> cancel;   // stops the check and frees the reader; harmless once it ended
};

using LocalAuthPromptFactory = std::function<std::unique_ptr<LocalAuthPrompt>(const LocalAuthPromptRequest&)>;

// The prompt for every later check; an empty factory runs checks without one.
void LocalAuthUsePrompt(LocalAuthPromptFactory factory);

// The line for a reader status fprintd reports while a scan goes on; empty for one not worth telling.
QString LocalAuthStatusText(const QString& status);
