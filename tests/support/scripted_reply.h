#pragma once

#include <QNetworkReply>

// A reply whose end the test decides: it finishes when told, with no body.
class ScriptedReply : public QNetworkReply {
public:
    explicit ScriptedReply(QObject* parent = nullptr) : QNetworkReply(parent) { open(QIODevice::ReadOnly); }
    void finishNow() {
        setFinished(true);
        emit finished();
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};
