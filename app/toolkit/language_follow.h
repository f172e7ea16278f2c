#pragma once

#include <functional>

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace toolkit {

// Sets a widget's texts now and again on every language change (Qt tells each widget with
// LanguageChange): for what is set once where the widget is made, an accessible name, a title,
// a caption, which would otherwise stay in the language the widget opened in.
inline void followLanguage(QWidget* widget, std::function<void()> apply) {
    class Follower : public QObject {
    public:
        Follower(QWidget* w, std::function<void()> f) : QObject(w), m_apply(std::move(f)) { w->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::LanguageChange && watched == parent())
                m_apply();
            return false;
        }

    private:
        std::function<void()> m_apply;
    };
    apply();
    new Follower(widget, std::move(apply));
}

}  // namespace toolkit
