#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects every log line while alive (and still prints it), so tests can check what was logged
// and, above all, what was not.
class LogCapture {
public:
    LogCapture() {
        s_active = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& text) const {
        for (const QString& line : m_lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QString joined() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (s_active) {
            s_active->m_lines << message;
            if (s_active->m_previous)
                s_active->m_previous(type, context, message);
        }
    }

    inline static LogCapture* s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
