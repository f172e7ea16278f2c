#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace toolkit {

// An icon that the kit can tint with its ink: one of the built-in vector glyphs, or any QIcon
// (drawn as a mask in the requested colour, so monochrome SVGs follow the theme).
class Glyph {
public:
    enum Builtin {
        None, ChevronRight, ChevronLeft, Search, CancelCircle, Close, Check, Plus, Minus, Trash, Pin, PinOff,
        Archive, Sidebar, ArrowBack, Eye, EyeOff, Settings, Bell, Person, Heart, Star, Lock, Mail, Phone, Cart,
        Moon, Globe, Logout, Info, Refresh
    };

    Glyph() = default;
    Glyph(Builtin b) : m_builtin(b) {}   // NOLINT: implicit for brevity at call sites
    explicit Glyph(const QIcon& icon, bool tint = true) : m_icon(icon), m_tint(tint) {}

    bool isNull() const { return m_builtin == None && m_icon.isNull(); }
    Builtin builtin() const { return m_builtin; }
    bool operator==(const Glyph& o) const { return m_builtin == o.m_builtin && m_icon.cacheKey() == o.m_icon.cacheKey(); }

    // Paints the glyph to fill a square of `size` centred in r.
    void paint(QPainter& p, const QRectF& r, qreal size, const QColor& color) const;

private:
    Builtin m_builtin = None;
    QIcon m_icon;
    bool m_tint = true;
};

} // namespace toolkit
