#pragma once

#include <optional>

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRectF>
#include <QStringList>

#include "toolkit/material_icons.h"

namespace toolkit {

namespace icon_font {
inline constexpr const char* kFamily = "Material Icons";
// The icon font from the first of `files` that reads, else the system's copy found by fontconfig;
// invalid when there is neither.
QRawFont load(const QStringList& files);
} // namespace icon_font

// An icon that the kit can tint with its ink: an icon of the program's one icon set (Material
// Icons, drawn as vector outlines from the font), or any QIcon (drawn as a mask in the requested
// colour, so monochrome SVGs follow the theme). The Builtin names are the kit's own shorthands for
// icons of the set.
class Glyph {
public:
    enum Builtin {
        None, ChevronRight, ChevronLeft, Search, CancelCircle, Close, Check, Plus, Minus, Trash, Pin, PinOff,
        Archive, Sidebar, ArrowBack, Eye, EyeOff, Settings, Bell, Person, Heart, Star, Lock, Mail, Phone, Cart,
        Moon, Globe, Logout, Info, Refresh
    };

    Glyph() = default;
    Glyph(Builtin b);            // NOLINT: implicit for brevity at call sites
    Glyph(MaterialIcon icon);    // NOLINT: implicit for brevity at call sites
    explicit Glyph(const QIcon& icon, bool tint = true) : m_icon(icon), m_tint(tint) {}

    bool isNull() const { return m_code == 0 && m_icon.isNull(); }
    Builtin builtin() const { return m_builtin; }
    // The icon of the set this glyph draws, if it is one.
    std::optional<MaterialIcon> materialIcon() const;
    bool operator==(const Glyph& o) const {
        return m_code == o.m_code && m_struck == o.m_struck && m_icon.cacheKey() == o.m_icon.cacheKey();
    }

    // Paints the glyph to fill a square of `size` centred in r.
    void paint(QPainter& p, const QRectF& r, qreal size, const QColor& color) const;
    // The glyph drawn in white on a transparent square, for places that take a QIcon.
    QIcon toIcon(int size = 96) const;

    // The outline of an icon of the set in a square `size` wide with its top left at the origin;
    // empty when the icon font cannot be read.
    static QPainterPath outline(MaterialIcon icon, qreal size);
    // Whether the icon font was found: in the program's bundle (data/fonts/ beside the shared
    // libraries), else among the system's fonts.
    static bool iconFontAvailable();

private:
    Builtin m_builtin = None;
    char16_t m_code = 0;
    bool m_struck = false;   // drawn crossed out (the set has no "unpin")
    QIcon m_icon;
    bool m_tint = true;
};

} // namespace toolkit
