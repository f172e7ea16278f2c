// Keys as a keyboard user presses them: to the focused control, Tab or F6 until a control is
// reached. Every key pressed is counted, so a road can say how many keys a task took.
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

namespace road::keys {

// The accessible name of a control, as a screen reader reads it.
QString nameOf(QWidget* widget);
// The focused control or one of its holders carries the object name.
bool focusWithin(const QString& objectName);
// A key to the focused control (the active window when none has the focus).
void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Presses k until reached() holds, at most `steps` times; what was passed on the way is logged.
bool keyTo(Qt::Key k, const std::function<bool()>& reached, const QString& what, int steps = 150);
bool tabToName(const QString& name);
bool tabToObject(const QString& objectName);
// Text typed key by key into the focused control.
void typeKeys(const QString& text);
// Keys pressed since the last reset (a typed text counts a key a character).
int pressed();
void resetCount();

} // namespace road::keys
