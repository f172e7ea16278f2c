#pragma once

#include <algorithm>

#include <QString>

// What a text field holds during an edit: its text, the selection (base where it was started,
// extent where it ends; a caret when both are equal; -1 when the field has none) and the range an
// input method is still composing (-1 when none). Value formatters take the value before and
// after an edit and give the value the field shows.
struct TextEditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    static TextEditingValue withCaret(QString text, int offset)
    {
        TextEditingValue v;
        v.text = std::move(text);
        v.selectionBase = v.selectionExtent = offset;
        return v;
    }

    int selectionStart() const { return std::min(selectionBase, selectionExtent); }
    int selectionEnd() const { return std::max(selectionBase, selectionExtent); }
    bool isCollapsed() const { return selectionBase == selectionExtent; }
    bool isComposing() const { return composingStart >= 0 && composingEnd >= composingStart; }

    bool operator==(const TextEditingValue&) const = default;
};
