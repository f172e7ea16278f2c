/*
 * Declares a layout that keeps its items in insertion order, deletes them with itself and reports
 * a height that depends on the width it is given.
 */
#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows that wrap, spaced both ways; each row may be centred.
class WrapRowLayout : public QLayout {
public:
    WrapRowLayout(int horizontalSpacing, int verticalSpacing, bool centred, QWidget* parent = nullptr);
    ~WrapRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    // No direction is flagged, so the layout does not ask for more room than its size hint.
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Returns the height needed, margins included; with `apply` false no item is moved.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
    bool m_centred;
};
